#pragma once
// The journal of one running copy, as its engine keeps it: created before the first byte of a
// target is written, moved on at the port's pace (or when a restart rule forces it), removed
// when the copy has finished or was stopped cleanly. Without a port it does nothing, which is
// how the engines run where no journal is wanted.
#include "library/InventoryRecords.h"
#include "raid/copy/CopyJob.h"
#include "raid/copy/CopyJournalPort.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace kov {

// The journal of a copy on `controller` from `sources` to `targets` (empty slots skipped),
// each disk described by its record (capacity, serial).
CopyJournal DescribeCopy(const ControllerRecord& controller, CopyEngine engine,
                         std::span<const MemberSlot> sources, std::span<const MemberSlot> targets,
                         std::uint32_t blockSize);

// The disk's serial as journals carry it: blanks removed, "-" when it reports none.
std::string JournalSerial(const DiskRecord& disk);

// "Scsi1:": the controller's name as journals carry it.
std::string ControllerName(const ControllerRecord& controller);

class JournalKeeper {
public:
    explicit JournalKeeper(CopyJournalPort* port) : port_(port) {}

    bool enabled() const { return port_ != nullptr; }
    // Window thread: marks the journal as this program's (CopyJournalPort::mark), then saves
    // it. False and a message when it could not be marked or saved.
    bool begin(const CopyJournal& journal, std::string& error);
    // Takes over a journal found on disk (a resumed copy) without writing it again, once it is
    // marked as this program's. False and a message when another program's copy still holds
    // it (or it cannot be marked): nothing may be written then.
    bool adopt(const CopyJournal& journal, std::string& error);
    // Worker: the copy is about to move the unit at `position`. Saves the position when
    // `forced`, before it returns; or, when the last save is older than the port's pace, on a
    // thread of its own while the copy goes on (a save's fsync can take a tenth of a second
    // while the kernel writes the copied data back). Saves reach the port one at a time, in
    // order. False and a message when a save failed (the previous journal is then still on
    // disk): a forced save's own failure, or a failure of the save before this one.
    bool reach(std::uint32_t position, bool forced, std::string& error);
    // The position on disk (what a restart would use), once its save has ended.
    std::uint32_t journaled() const;
    // Whether a journal of this copy is on disk: begun or adopted, and not finished.
    bool kept() const;
    // Window thread, with no worker running: removes the journal, then lets its mark go.
    // False and a message when it could not be removed. Idempotent.
    bool finish(std::string& error);

private:
    // The thread that saves what reach() queued.
    void saveQueued(std::stop_token stop);

    CopyJournalPort* port_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_; // queued_ or saving_ changed
    std::optional<CopyJournal> journal_;  // as it is on disk
    std::optional<CopyJournal> queued_;   // for the saver, not taken yet
    bool saving_ = false;                 // a save queued or under way
    std::optional<std::string> failed_;   // why the saver's last save failed, not yet told
    std::chrono::steady_clock::time_point lastSave_{};
    std::uint32_t units_ = 0;
    std::uint32_t lastPosition_ = 0;
    bool reached_ = false;
    std::unique_ptr<OwnerLock> mark_; // held from begin or adopt until finish or the end
    std::jthread saver_;              // last: stopped and joined first, after any save under way
};

} // namespace kov
