#pragma once
// The Qt side of every copy dialog: a modal QDialog whose controls carry their control ids as
// objectName and which implements the engine's port. The engine decides everything; this
// class shows what it is told and forwards clicks. Builders for the controls the copy dialogs
// share (read-only edits, the progress bar with its scale) live here too.
#include "platform/MessageBox.h"
#include "raid/copy/EngineView.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace kov {

class StyledLabel;

// What a Qt copy dialog is built with (the EngineContext without the view).
struct CopyDialogEnv {
    RaidInventory& inventory;
    WindowThread& window;
    TimersFactory makeTimers;
    ControllerReload refreshAfterChange;
    QWidget* parent = nullptr;
    // Allocates the job; empty: the heap.
    std::function<std::unique_ptr<CopyJob>()> makeJob;
    // Where the copies keep their journal; nullptr: none.
    CopyJournalPort* journal = nullptr;

    EngineContext context(EngineView& view, CreatePageHooks* createPage = nullptr) const {
        return EngineContext{inventory,          view,       window,  makeTimers,
                             refreshAfterChange, createPage, makeJob, journal};
    }
};

class CopyDialogView : public QDialog, public EngineView {
public:
    CopyDialogView(MessageBox& boxes, const char* caption, QWidget* parent);

    // --- EngineView ---
    void setText(int control, const std::string& text) override;
    void setProgress(int control, int position) override;
    void enableButton(int control, bool enabled) override;
    // Shown on the window thread (the engine marshals the worker's boxes here first); a box
    // the worker asked for blocks the worker, while this thread runs the box's event loop.
    MsgAnswer showMessage(const MessageBoxRequest& request) override;
    void endDialog() override;
    MsgOwner owner() const override { return static_cast<const QWidget*>(this); }

    // Runs the dialog modally; returns at once when the engine has already ended it.
    void run();
    bool hasEnded() const { return ended_; }
    // What the title-bar close command runs (the engine's close()).
    void setCloseHandler(std::function<void()> handler) { onClose_ = std::move(handler); }

    // --- builders (the control's id becomes its objectName) ---
    QLineEdit* readOnlyEdit(int id);
    QPlainTextEdit* readOnlyMultiLine(int id);
    QPushButton* button(int id, const char* text);
    QLabel* label(int id, const char* text);
    // A title label: blue, bold, "Comic Sans MS" at `points`, centred.
    StyledLabel* titleLabel(int id, const char* text, int points);
    // A note label: red (221, 53, 49), bold, "Comic Sans MS" 8 points, word-wrapped.
    StyledLabel* noteLabel(int id, const char* text);
    // The progress bar (range 0..1000) above its scale "0%" .. "100%", then the worker's label.
    void addProgress(QBoxLayout* layout, int barId, int labelId, const char* labelText);
    // The START button centred on its own row, with the focus (a read-only edit would show a
    // caret).
    QPushButton* addStartButton(QBoxLayout* layout, int id);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Return and Escape do nothing in this program's windows.
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override {}

private:
    MessageBox& boxes_;
    std::function<void()> onClose_;
    bool ended_ = false;
};

} // namespace kov
