#pragma once
// "NonSync Raid Sets": the view of NonSyncRaidSet, which decides everything it shows; "Sync"
// runs the resync dialog inside it.
#include "swapwatch/NonSyncRaidSet.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;

namespace kov::swapwatch {

class SetDialog final : public QDialog, public SetDialogView {
public:
    SetDialog(MonitorContext& context, MonitorWindowPort& window, QWidget* parent,
              MessageBox& boxes);
    ~SetDialog() override;

    // Opens the logic and runs the dialog modally.
    void run();
    NonSyncRaidSet& logic() { return *logic_; }

    // SetDialogView
    void setText(int control, const std::string& text) override;
    void setProgress(int, int) override {}
    void enableButton(int control, bool enabled) override;
    MsgAnswer showMessage(const MessageBoxRequest& request) override;
    void endDialog() override;
    void clearRows() override;
    void addRow(const std::string& text) override;
    void selectRow(int row) override;
    void runResync(int set) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MonitorContext& context_;
    MonitorWindowPort& window_;
    MessageBox& boxes_;
    std::unique_ptr<NonSyncRaidSet> logic_;
    QComboBox* sets_ = nullptr;
    QLabel* members_ = nullptr;
    bool painted_ = false;
    bool filling_ = false;
};

} // namespace kov::swapwatch
