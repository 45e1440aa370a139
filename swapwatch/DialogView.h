#pragma once
// The port through which the monitor's dialogs drive their view (the Qt dialog, a test). Every
// call is made on the window thread; what a worker shows is marshalled there first.
#include "platform/MessageBox.h"

#include <string>

namespace kov::swapwatch {

class DialogView {
public:
    virtual ~DialogView() = default;
    virtual void setText(int control, const std::string& text) = 0;
    virtual void setProgress(int control, int position) = 0;
    virtual void enableButton(int control, bool enabled) = 0;
    virtual MsgAnswer showMessage(const MessageBoxRequest& request) = 0;
    // Ends the dialog; its owner destroys the logic afterwards.
    virtual void endDialog() = 0;
    // The owner the dialog's own boxes carry.
    virtual MsgOwner owner() const { return this; }
};

// The dialog's boxes as a MessageBox, for the operations that take one.
class DialogBoxes final : public MessageBox {
public:
    explicit DialogBoxes(DialogView& view) : view_(view) {}
    MsgAnswer show(const MessageBoxRequest& request) override { return view_.showMessage(request); }

private:
    DialogView& view_;
};

} // namespace kov::swapwatch
