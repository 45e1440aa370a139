#pragma once
// The NonSyncRaidOption dialog (resource 160) over the NonSyncOption logic, and the port
// through which CheckNonSync opens it.
#include "raid/copy/NonSyncOption.h"
#include "raid/copy/qt/CopyDialogView.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QRadioButton;

namespace kov {

class NonSyncRaidOptionDialog final : public QDialog, public NonSyncOptionView {
public:
    NonSyncRaidOptionDialog(const CopyDialogEnv& env, int controller, const NonSyncArrays& found);
    ~NonSyncRaidOptionDialog() override;
    // Modal; the pop-up warning follows when arrays remain listed.
    void runDialog();
    NonSyncOption& logic() { return *logic_; }

    // --- NonSyncOptionView ---
    void fillCombo(const std::vector<ListItem>& items) override;
    void setText(int control, const std::string& text) override;
    void clearRadios() override;
    MsgAnswer showMessage(const MessageBoxRequest& request) override;
    MsgOwner owner() const override { return static_cast<const QWidget*>(this); }
    bool runSynchronize(int array, const SyncPairs& pairs) override;
    void endDialog() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    CopyDialogEnv env_;
    QComboBox* combo_ = nullptr;
    QRadioButton* radios_[3] = {};
    std::unique_ptr<NonSyncOption> logic_;
    bool filling_ = false;
    bool ended_ = false;
};

// CheckNonSync's way to the option dialog in the utility.
class QtNonSyncOptionPort final : public NonSyncOptionPort {
public:
    explicit QtNonSyncOptionPort(CopyDialogEnv env) : env_(std::move(env)) {}
    void ShowNonSyncOption(int controller, const NonSyncArrays& found) override;
    // The dialog's owner (the main window), once it exists.
    void setOwner(QWidget* owner) { env_.parent = owner; }

private:
    CopyDialogEnv env_;
};

} // namespace kov
