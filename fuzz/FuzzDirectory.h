#pragma once
// A directory of the fuzz process's own for the files a target loads (in TMPDIR, made on first
// use and removed when the process ends normally).
#include <filesystem>
#include <span>
#include <string>

namespace kov::fuzz {

const std::filesystem::path& processDirectory();

// Replaces `file` with `bytes`; aborts when it cannot, since the target would test nothing.
void writeFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
std::string readFile(const std::filesystem::path& file);

} // namespace kov::fuzz
