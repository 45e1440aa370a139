#pragma once
// Finishing a copy that a killed process or a restarted machine cut short. Its journal is
// checked against the machine before anything is touched; then the engine that wrote it
// carries on from the journaled position, without its questions and without declaring the
// members again (their configuration is on the disks already).
#include "library/RaidInventory.h"
#include "raid/copy/CopyDialog.h"
#include "raid/copy/CopyJournal.h"
#include "raid/pages/CreateRequest.h"

#include <memory>
#include <optional>
#include <string>

namespace kov {

// Where the copy of a journal is on this machine.
struct ResumeTarget {
    int controller = -1; // index in the inventory
    int array = -1;      // the array the copy builds or synchronises
};

// The journal still describes this machine: its controller is there, each disk is the one
// recorded (port, subport, capacity, serial), and the disks' configuration is the state the
// copy left (one array holding all of them, of the engine's kind: a mirror of the two disks,
// the stripe of the split in member order with its block size, the rebuilt array complete,
// the synchronised array still marked non-sync). nullopt and the reason otherwise.
std::optional<ResumeTarget> CheckJournal(const RaidInventory& inventory, const CopyJournal& journal,
                                         std::string& why);

// "split of Scsi0: port 1 onto ports 2, 3, block 17" and the like, for lists and questions.
std::string DescribeJournal(const CopyJournal& journal);

// A resumed copy: its engine, and what the engine reads while it runs.
struct ResumedCopy {
    CreateRequest request; // the duplicate's and the split's view of the array
    std::unique_ptr<CopyDialog> engine;
    CopyEngine kind = CopyEngine::Duplicate;
};

// The progress bar and the progress label of the engine's dialog.
struct ProgressControls {
    int bar = 0;
    int label = 0;
};
ProgressControls ResumeProgressControls(CopyEngine engine);

// Builds the engine of `journal` on `target` (selected controller = target.controller) and
// starts it from the journaled position. The engine runs as its dialog does: the owner drives
// its timers until it ends, then checks succeeded(). A synchronisation that succeeded leaves
// the array's non-sync mark to the caller (ClearNonSync), as the option dialog does.
std::unique_ptr<ResumedCopy> StartResumedCopy(const EngineContext& context,
                                              const CopyJournal& journal, ResumeTarget target);

} // namespace kov
