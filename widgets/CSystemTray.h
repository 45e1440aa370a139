#pragma once
// The notification-area icon of both programs. Right button: the pop-up of the menu resource
// named by the identifier, its first item marked as default; double click: the default item's
// command. Commands go to the target window's command handler. Where the desktop has no
// notification area, create() fails and the caller keeps its window on screen.
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace kov {

class CSystemTray final : public QObject {
public:
    // What the icon reports about the mouse (the callback of the platform's icon).
    enum class Notification { RightButtonUp, LeftDoubleClick, Other };
    // Whether the desktop has a notification area (replaceable for tests).
    using Availability = std::function<bool()>;

    explicit CSystemTray(Availability available = {});
    ~CSystemTray() override; // destroy()

    // The window brought to the front for the menu, and what receives the commands.
    void setTargetWnd(QWidget* target, std::function<void(int commandId)> command);
    // Shows the icon with its tip. `parent` and `callbackMessage` are what the callers pass;
    // the component receives its notifications from QSystemTrayIcon itself. False (and no
    // icon) when the desktop has no notification area.
    bool create(QWidget* parent, unsigned callbackMessage, const QString& tip, const QIcon& icon,
                int id);
    // Removes the icon at once.
    void destroy();

    // The notification of icon `id`; one for another icon is ignored.
    void onTrayNotification(int id, Notification what);

    bool exists() const { return icon_ != nullptr; }
    int id() const { return id_; }
    // The command of the menu's default item (position 0); 0 without menu.
    int defaultCommand() const;
    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* icon() const { return icon_.get(); }

private:
    void bringTargetForward();
    void postCommand(int commandId);

    Availability available_;
    QPointer<QWidget> target_;
    std::function<void(int)> command_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    int id_ = 0;
};

} // namespace kov
