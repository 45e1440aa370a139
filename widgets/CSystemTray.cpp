/*
 * Puts an icon in the notification area and turns mouse actions on it into command numbers for a
 * handler. create() builds the menu from a resource number and connects the icon's activation
 * signal to onTrayNotification, which raises the target window and then opens the menu or posts
 * the default command. Menu choices and double clicks both end in postCommand, which calls the
 * handler later from the event loop. setTargetWnd must have run before a command is posted, or the
 * command has no receiver.
 */
#include "widgets/CSystemTray.h"

#include "widgets/MenuResources.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace kov {

CSystemTray::CSystemTray(Availability available) : available_(std::move(available)) {
    // An empty function is replaced by the real check, so create() can call available_ without
    // testing it.
    if (!available_)
        available_ = [] {
            return QSystemTrayIcon::isSystemTrayAvailable();
        };
}

CSystemTray::~CSystemTray() {
    destroy();
}

void CSystemTray::setTargetWnd(QWidget* target, std::function<void(int)> command) {
    target_ = target;
    command_ = std::move(command);
}

bool CSystemTray::create(QWidget* /*parent*/, unsigned /*callbackMessage*/, const QString& tip,
                         const QIcon& icon, int id) {
    // A repeated call replaces the icon. The old one is gone even if this call then returns false.
    destroy();
    if (!available_())
        return false;
    id_ = id;

    const auto items = menuResource(id);
    // A number without a menu still gets an icon; right clicks then do nothing.
    if (!items.empty()) {
        menu_ = std::make_unique<QMenu>();
        for (const MenuItem& item : items) {
            if (item.commandId == 0) {
                menu_->addSeparator();
                continue;
            }
            QAction* action = menu_->addAction(QString::fromLatin1(item.text));
            // Kept on the action so that defaultCommand() can read it back.
            action->setData(item.commandId);
            connect(action, &QAction::triggered, this,
                    [this, command = item.commandId] { postCommand(command); });
        }
        menu_->setDefaultAction(menu_->actions().front());
    }

    icon_ = std::make_unique<QSystemTrayIcon>(icon);
    icon_->setToolTip(tip);
    // Desktops that draw the menu themselves need it attached; on the others the icon shows it
    // at the right-button press and onTrayNotification finds it already open.
    icon_->setContextMenu(menu_.get());
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                switch (reason) {
                case QSystemTrayIcon::Context:
                    onTrayNotification(id_, Notification::RightButtonUp);
                    break;
                case QSystemTrayIcon::DoubleClick:
                    onTrayNotification(id_, Notification::LeftDoubleClick);
                    break;
                default:
                    onTrayNotification(id_, Notification::Other);
                    break;
                }
            });
    icon_->show();
    return true;
}

// The icon goes before the menu because it refers to the menu without owning it. Calling this with
// nothing shown does no harm.
void CSystemTray::destroy() {
    if (icon_)
        icon_->hide();
    icon_.reset();
    menu_.reset();
}

int CSystemTray::defaultCommand() const {
    if (!menu_ || menu_->actions().isEmpty())
        return 0;
    return menu_->actions().front()->data().toInt();
}

// The handler is copied when the command is posted, so a later setTargetWnd does not redirect it.
// With this object as context, Qt drops the pending call if the object is destroyed first.
void CSystemTray::postCommand(int commandId) {
    // Posted, as a menu command is: the handler may destroy this icon and its menu.
    QMetaObject::invokeMethod(
        this,
        [command = command_, commandId] {
            if (command)
                command(commandId);
        },
        Qt::QueuedConnection);
}

void CSystemTray::bringTargetForward() {
    // target_ is a QPointer and turns null when the window is destroyed. A hidden window is left
    // hidden.
    if (target_ && target_->isVisible()) {
        target_->raise();
        target_->activateWindow();
    }
}

void CSystemTray::onTrayNotification(int id, Notification what) {
    if (!icon_ || id != id_)
        return;
    switch (what) {
    case Notification::RightButtonUp:
        if (!menu_)
            return;
        bringTargetForward();
        if (!menu_->isVisible())
            menu_->popup(QCursor::pos());
        return;
    case Notification::LeftDoubleClick:
        bringTargetForward();
        if (defaultCommand() != 0)
            postCommand(defaultCommand());
        return;
    case Notification::Other:
        return;
    }
}

} // namespace kov
