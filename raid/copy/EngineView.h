#pragma once
// The port through which a copy engine drives its view (the Qt dialog, the terminal, a test),
// and everything an engine is built with. Every call of EngineView is made on the window
// thread; text that the worker produces is marshalled there first.
#include "library/PageHooks.h"
#include "library/RaidInventory.h"
#include "platform/MachineWaits.h"
#include "platform/MessageBox.h"
#include "platform/WindowPorts.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kov {

struct CopyJob;

class CopyJournalPort;

class EngineView {
public:
    virtual ~EngineView() = default;
    // Text of a label or read-only edit, by control id (1025, 1028, ...).
    virtual void setText(int control, const std::string& text) = 0;
    // Position of the progress bar `control` (range 0..kProgressRange).
    virtual void setProgress(int control, int position) = 0;
    virtual void enableButton(int control, bool enabled) = 0;
    // A message box. Boxes owned by the dialog carry `owner()` in the request; boxes the
    // worker raises carry no owner.
    virtual MsgAnswer showMessage(const MessageBoxRequest& request) = 0;
    // Ends the dialog. The owner destroys the engine afterwards.
    virtual void endDialog() = 0;
    // The owner value the engine puts into the boxes the dialog itself raises.
    virtual MsgOwner owner() const { return this; }
};

// Creates the window timers bound to one target (EventLoop::timersFor, or a QTimer set).
using TimersFactory = std::function<std::unique_ptr<WindowTimers>(TimerTarget&)>;

// RefreshAfterChange of one controller (the one the dialog changed, whichever the pages show):
// true when it could be reloaded.
using ControllerReload = std::function<bool(int controller)>;

// What a copy engine is built with. References must outlive the engine.
struct EngineContext {
    RaidInventory& inventory;
    EngineView& view;
    WindowThread& window;
    TimersFactory makeTimers;
    ControllerReload refreshAfterChange;
    // The creation page that opened the dialog (ResetCreatePage); nullptr when there is none.
    CreatePageHooks* createPage = nullptr;
    // Allocates the job; empty: the heap. Tests make it return nullptr.
    std::function<std::unique_ptr<CopyJob>()> makeJob;
    // Where the copy keeps its journal (must outlive the engine); nullptr: no journal.
    CopyJournalPort* journal = nullptr;
    // How long a hand-off waits for the driver to re-read the disks before it gives up.
    std::chrono::milliseconds reloadBound = kov::reloadBound();
};

} // namespace kov
