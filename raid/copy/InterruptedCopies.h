#pragma once
// The copies a killed program or a restarted machine cut short, as Raid offers them at
// start-up: each journal that can be used is named in a question, and the copies the operator
// wants finished are run; a journal that cannot be used is named in a message and kept.
#include "library/RaidInventory.h"
#include "platform/MessageBox.h"
#include "raid/copy/CopyJournal.h"
#include "raid/copy/CopyResume.h"

#include <filesystem>
#include <functional>

namespace kov {

struct InterruptedCopy {
    std::filesystem::path file;
    CopyJournal journal;
    ResumeTarget target;
};

// For every journal in `store`, in name order, whose copy does not still run in another
// program (journalRunning): a damaged or stale one gets a message (OK) and stays; a usable one
// gets a question (Yes, No); Yes calls `finish`. No leaves the journal.
// Returns the number of copies handed to `finish`.
int OfferInterruptedCopies(const RaidInventory& inventory, const JournalStore& store,
                           MessageBox& box,
                           const std::function<void(const InterruptedCopy&)>& finish);

} // namespace kov
