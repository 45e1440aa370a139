#pragma once
// "Non-Synchronized 'Mirror(RAID 1)' / 'RAID 0+1' Rebuild ": the view of MirrorRebuild, which
// runs the copy and decides every text, button and the end of the dialog.
#include "swapwatch/MirrorRebuild.h"

#include <QDialog>

#include <memory>

class QProgressBar;

namespace kov::swapwatch {

class ResyncDialog final : public QDialog, public DialogView {
public:
    ResyncDialog(MonitorContext& context, int selectedSet, QWidget* parent, MessageBox& boxes,
                 MirrorRebuild::JobFactory makeJob = {});
    ~ResyncDialog() override;

    void run();
    MirrorRebuild& logic() { return *logic_; }

    // DialogView
    void setText(int control, const std::string& text) override;
    void setProgress(int control, int position) override;
    void enableButton(int control, bool enabled) override;
    MsgAnswer showMessage(const MessageBoxRequest& request) override;
    void endDialog() override;

    void done(int result) override; // any way out stops the copy first

private:
    MessageBox& boxes_;
    std::unique_ptr<MirrorRebuild> logic_;
    QProgressBar* progress_ = nullptr;
    bool ending_ = false;
};

} // namespace kov::swapwatch
