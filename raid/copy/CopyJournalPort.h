#pragma once
// Where a copy engine keeps its journal. The engines see only this port, so the programs pass
// the user's state directory, and tests a temporary one or a store that fails on demand.
#include "platform/OwnerLock.h"
#include "raid/copy/CopyJournal.h"
#include "raid/copy/JournalMark.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace kov {

class CopyJournalPort {
public:
    virtual ~CopyJournalPort() = default;
    // Makes the journal durable, replacing the copy's previous one; false and a message when
    // it could not be (the previous one, if any, is then still intact).
    virtual bool save(const CopyJournal& journal, std::string& error) = 0;
    // Removes the copy's journal; true when none is left.
    virtual bool remove(const CopyJournal& journal, std::string& error) = 0;
    // Marks the copy's journal as this program's while the copy runs (JournalMark.h); nullptr
    // and a message when another program's copy holds it. A port without files marks nothing.
    virtual std::unique_ptr<OwnerLock> mark(const CopyJournal& journal, std::string& error) {
        (void)journal;
        (void)error;
        return std::make_unique<OwnerLock>();
    }
    // How far a journaled position may lag behind the copy in time. Updates that no restart
    // rule forces come at most this often, so the fsync does not slow the copy.
    virtual std::chrono::milliseconds pace() const { return std::chrono::milliseconds(500); }
    // Called by the worker before it moves unit `unit` (chunk, or the split's block) counted
    // from 0 since it started; lets a test end the process at a chosen point.
    virtual void beforeUnit(std::uint32_t unit) { (void)unit; }
};

// The port over a JournalStore (the programs' journal in a directory).
class StoreJournalPort : public CopyJournalPort {
public:
    explicit StoreJournalPort(std::filesystem::path dir) : store_(std::move(dir)) {}
    bool save(const CopyJournal& journal, std::string& error) override {
        return store_.save(journal, error);
    }
    bool remove(const CopyJournal& journal, std::string& error) override {
        if (!store_.remove(journal, error))
            return false;
        removeJournalMark(store_.pathFor(journal));
        return true;
    }
    std::unique_ptr<OwnerLock> mark(const CopyJournal& journal, std::string& error) override {
        bool running = false;
        return markJournal(store_.pathFor(journal), running, error);
    }
    const JournalStore& store() const { return store_; }

private:
    JournalStore store_;
};

} // namespace kov
