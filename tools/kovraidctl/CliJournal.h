#pragma once
// The copy journal of kovraidctl: the user's state directory (or --dir), with hooks for the
// tests that cut a copy short: KOVRAIDCTL_TEST_KILL_AT=N makes the process kill itself (SIGKILL;
// TerminateProcess on Windows) before it moves unit N (chunk, or the split's block) of a copy,
// KOVRAIDCTL_TEST_STOP_AT=N stops it there (SIGSTOP, not on Windows: the test acts on the
// machine meanwhile, then continues it), and KOVRAIDCTL_TEST_JOURNAL_PACE_MS sets how often the
// position is saved (default 500 ms).
#include "raid/copy/CopyJournalPort.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kov::cli {

class CliJournal final : public StoreJournalPort {
public:
    explicit CliJournal(std::filesystem::path dir = JournalStore::defaultDir());
    std::chrono::milliseconds pace() const override;
    void beforeUnit(std::uint32_t unit) override;

private:
    std::optional<std::uint32_t> killAt_;
    std::optional<std::uint32_t> stopAt_;
    std::optional<std::chrono::milliseconds> pace_;
};

} // namespace kov::cli
