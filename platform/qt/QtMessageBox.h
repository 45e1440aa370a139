#pragma once
// MessageBox over QMessageBox: the exact caption, text, buttons and icon of the request. A box
// asked for on another thread is shown by the window thread while the asking thread waits for
// the answer; the window thread itself never waits on anyone.
#include "platform/MessageBox.h"

#include <QObject>

class QWidget;

namespace kov {

class QtMessageBox final : public MessageBox {
public:
    // Construct on the window thread.
    QtMessageBox() = default;
    MsgAnswer show(const MessageBoxRequest& request) override;

    // The widget a request's owner names: Qt views pass their own QWidget's address as the
    // owner. nullptr when no such widget exists (any more).
    static QWidget* ownerWidget(MsgOwner owner);

private:
    static MsgAnswer showHere(const MessageBoxRequest& request);
    QObject context_;
};

} // namespace kov
