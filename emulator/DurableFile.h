#pragma once
// Replaces a file so that a crash at any moment leaves either the old or the new contents:
// the text goes to a temporary file beside it, which is flushed to the disk, renamed over the
// file, and the directory entry is flushed too.
#include <filesystem>
#include <span>
#include <string>

namespace kov::emu {

bool replaceFileDurably(const std::filesystem::path& file, std::span<const char> contents,
                        std::string& error);

} // namespace kov::emu
