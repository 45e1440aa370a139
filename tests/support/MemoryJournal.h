#pragma once
// A copy journal kept in memory: every save and removal recorded, and saves or removals made
// to fail on demand.
#include "raid/copy/CopyJournalPort.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace kov::test {

class MemoryJournal final : public CopyJournalPort {
public:
    bool save(const CopyJournal& journal, std::string& error) override {
        if (beforeSave)
            beforeSave(journal);
        std::lock_guard lock(mutex_);
        if (failSave && failSave(journal)) {
            error = "injected: disk full";
            return false;
        }
        saved.push_back(journal.position);
        current = journal;
        return true;
    }
    bool remove(const CopyJournal&, std::string& error) override {
        std::lock_guard lock(mutex_);
        if (failRemove) {
            error = "injected: read-only";
            return false;
        }
        ++removals;
        current.reset();
        return true;
    }
    std::chrono::milliseconds pace() const override { return every; }

    std::vector<std::uint32_t> positions() const {
        std::lock_guard lock(mutex_);
        return saved;
    }
    std::optional<CopyJournal> journal() const {
        std::lock_guard lock(mutex_);
        return current;
    }

    std::chrono::milliseconds every{std::chrono::hours(1)}; // no update that is not forced
    std::function<bool(const CopyJournal&)> failSave;
    std::function<void(const CopyJournal&)> beforeSave; // may hold the save up
    bool failRemove = false;
    int removals = 0;

private:
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> saved;
    std::optional<CopyJournal> current;
};

} // namespace kov::test
