/*
 * Keeps the journal of one copy in step with its position while costing the worker little time.
 * begin or adopt takes the mark and sets journal_, reach moves the position on, and finish removes
 * journal and mark. The window thread, the worker and the saver thread share this state under
 * mutex_, and saving_ lets one save at a time through to the port. The position in journal_
 * advances only after a save succeeded.
 */
#include "raid/copy/JournalKeeper.h"

#include "library/RecordText.h"

#include <utility>

namespace kov {

std::string JournalSerial(const DiskRecord& disk) {
    std::string serial;
    // Keeps printable ASCII without blanks: "AB 12" becomes "AB12".
    for (char c : recordText(disk.serial))
        if (static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7F)
            serial += c;
    // The journal holds the serial as one token; a disk that reports none is "-".
    return serial.empty() ? "-" : serial;
}

std::string ControllerName(const ControllerRecord& controller) {
    return "Scsi" + std::to_string(controller.scsiPort) + ":";
}

CopyJournal DescribeCopy(const ControllerRecord& controller, CopyEngine engine,
                         std::span<const MemberSlot> sources, std::span<const MemberSlot> targets,
                         std::uint32_t blockSize) {
    CopyJournal journal;
    journal.engine = engine;
    journal.controller = ControllerName(controller);
    journal.blockSize = blockSize;
    const auto add = [&](const MemberSlot& slot) {
        if (slot.empty())
            return false;
        const DiskRecord& disk = controller.disks[slot.diskIndex];
        JournalDisk d;
        d.port = slot.port;
        d.subport = slot.subport;
        d.capacity = disk.capacity;
        d.serial = JournalSerial(disk);
        journal.disks.push_back(d);
        return true;
    };
    // Sources go in before targets, so sourceCount is also the index of the first target in disks.
    // An empty slot adds neither an entry nor a count.
    for (const MemberSlot& s : sources)
        journal.sourceCount = static_cast<std::uint8_t>(journal.sourceCount + (add(s) ? 1 : 0));
    for (const MemberSlot& t : targets)
        add(t);
    return journal;
}

bool JournalKeeper::begin(const CopyJournal& journal, std::string& error) {
    if (!port_)
        return true;
    std::lock_guard lock(mutex_);
    // Marked before it exists: a journal without its mark would look like one cut short.
    mark_ = port_->mark(journal, error);
    if (!mark_)
        return false;
    if (!port_->save(journal, error)) {
        mark_.reset();
        return false;
    }
    journal_ = journal;
    lastSave_ = std::chrono::steady_clock::now();
    return true;
}

bool JournalKeeper::adopt(const CopyJournal& journal, std::string& error) {
    if (!port_)
        return true;
    std::lock_guard lock(mutex_);
    mark_ = port_->mark(journal, error);
    if (!mark_)
        return false;
    journal_ = journal;
    lastSave_ = std::chrono::steady_clock::now();
    return true;
}

bool JournalKeeper::reach(std::uint32_t position, bool forced, std::string& error) {
    if (!port_)
        return true;
    std::unique_lock lock(mutex_);
    if (!journal_)
        return true;
    // A retried unit is the same unit: the hook counts units, not attempts.
    if (!reached_ || position != lastPosition_) {
        port_->beforeUnit(units_++);
        lastPosition_ = position;
        reached_ = true;
    }
    const auto now = std::chrono::steady_clock::now();
    // With a pace of 5 seconds, a unit 3 seconds after the last save returns here. A failed
    // background save resets lastSave_, so the next unit gets past this test and reports it.
    if (!forced && now - lastSave_ < port_->pace())
        return true;
    // The wait releases mutex_, which the saver needs to record its result. A forced save waits
    // too, else an older queued position could reach the disk after the newer one.
    changed_.wait(lock, [this] { return !saving_; });
    const bool lastFailed = failed_.has_value();
    if (lastFailed)
        error = *std::exchange(failed_, std::nullopt);
    if (position == journal_->position)
        return !lastFailed;
    CopyJournal next = *journal_;
    next.position = position;
    // A forced save runs on the caller's thread, so the unit is not moved before its position is
    // on disk. On failure journal_ keeps the old position.
    if (forced) {
        if (!port_->save(next, error))
            return false;
        journal_ = next;
        lastSave_ = now;
        return true;
    }
    queued_ = std::move(next);
    saving_ = true;
    lastSave_ = now;
    if (!saver_.joinable())
        saver_ = std::jthread([this](std::stop_token stop) { saveQueued(stop); });
    changed_.notify_all();
    return !lastFailed;
}

void JournalKeeper::saveQueued(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // A save queued when the keeper goes is still made: the journal must not fall further back.
    while (changed_.wait(lock, stop, [this] { return queued_.has_value(); })) {
        const CopyJournal next = *std::exchange(queued_, std::nullopt);
        std::string error;
        // Released during the save so that a slow disk does not hold up the worker or journaled();
        // saving_ stays true and keeps a second save out.
        lock.unlock();
        const bool saved = port_->save(next, error);
        lock.lock();
        if (saved) {
            journal_ = next;
        } else {
            failed_ = std::move(error);
            lastSave_ = {}; // tried again at the next unit, as a save that failed in place
        }
        saving_ = false;
        changed_.notify_all();
    }
}

std::uint32_t JournalKeeper::journaled() const {
    std::lock_guard lock(mutex_);
    return journal_ ? journal_->position : 0;
}

bool JournalKeeper::kept() const {
    std::lock_guard lock(mutex_);
    return journal_.has_value();
}

bool JournalKeeper::finish(std::string& error) {
    if (!port_)
        return true;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !saving_; });
    failed_.reset(); // the journal goes: a lag no longer matters
    if (!journal_)
        return true;
    // On failure journal_ and mark_ stay set, so finish can be called again. The mark goes last,
    // so the journal does not lie there unmarked in between.
    if (!port_->remove(*journal_, error))
        return false;
    journal_.reset();
    mark_.reset();
    return true;
}

} // namespace kov
