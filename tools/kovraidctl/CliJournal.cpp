#include "tools/kovraidctl/CliJournal.h"

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#include "platform/win32/WindowsApi.h"
#endif

namespace kov::cli {
namespace {

std::optional<std::uint32_t> envNumber(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text)
        return std::nullopt;
    std::uint32_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    // The whole text must be a decimal number that fits 32 bits; "12x", "-1" and "4294967296" all
    // count as not set.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// Ends the process at once, as a power cut or a kill would: no destructor, no flush.
[[noreturn]] void killSelf() {
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), 137);
#else
    std::raise(SIGKILL);
#endif
    std::_Exit(137);
}

// Stops the process until it is continued (the tests that do this run the emulated machine,
// which Windows does not have).
void stopSelf() {
#ifndef _WIN32
    std::raise(SIGSTOP);
#endif
}

} // namespace

CliJournal::CliJournal(std::filesystem::path dir) : StoreJournalPort(std::move(dir)) {
    killAt_ = envNumber("KOVRAIDCTL_TEST_KILL_AT");
    stopAt_ = envNumber("KOVRAIDCTL_TEST_STOP_AT");
    if (const auto ms = envNumber("KOVRAIDCTL_TEST_JOURNAL_PACE_MS"))
        pace_ = std::chrono::milliseconds(*ms);
}

std::chrono::milliseconds CliJournal::pace() const {
    return pace_ ? *pace_ : StoreJournalPort::pace();
}

void CliJournal::beforeUnit(std::uint32_t unit) {
    if (killAt_ && unit == *killAt_)
        killSelf();
    if (stopAt_ && unit == *stopAt_)
        stopSelf();
}

} // namespace kov::cli
