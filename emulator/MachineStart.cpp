/*
 * Composes, as text, the shell commands that start the emulator for a machine folder; nothing here
 * runs them. machineStartHint joins the list from machineStartCommands, which holds at least one
 * command and puts the preferred one first.
 */
#include "emulator/MachineStart.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace kov::emu {

namespace {

// `text` as one shell word: as it is when it holds nothing the shell would take apart.
std::string shellWord(const std::string& text) {
    // Empty text must be quoted, or the argument would vanish from the command.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':';
    });
    if (plain)
        return text;
    // Within single quotes only the quote itself needs care: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool sameDirectory(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ea, eb;
    // Accepts a folder that does not exist yet; a path that cannot be resolved counts as
    // different.
    const auto ca = std::filesystem::weakly_canonical(a, ea);
    const auto cb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

} // namespace

std::filesystem::path serviceMachineDir() {
    const char* home = std::getenv("HOME");
    // An empty result means there is no service folder; machineStartCommands tests for it before
    // comparing.
    if (home == nullptr || *home != '/')
        return {};
    return std::filesystem::path(home) / ".local" / "share" / "kovraid" / "machine";
}

std::vector<std::string> machineStartCommands(const std::filesystem::path& dir) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(dir / "machine.json", ec);
    std::string serve =
        "kovraid-emu serve " + shellWord(dir.string()) + (exists ? "" : " --create default");
    const std::filesystem::path served = serviceMachineDir();
    if (!served.empty() && sameDirectory(dir, served))
        return {"systemctl --user start kovraid-emu.socket", std::move(serve)};
    return {std::move(serve)};
}

std::string machineStartHint(const std::filesystem::path& dir) {
    const std::vector<std::string> commands = machineStartCommands(dir);
    std::string hint = "start it with: " + commands.front();
    for (std::size_t i = 1; i < commands.size(); ++i)
        hint += " (or: " + commands[i] + ")";
    return hint;
}

} // namespace kov::emu
