#pragma once
// Files that must come through a crash or a power cut whole: the copy journals and the emulated
// machine's stores. A replacement is written to a temporary file beside the file (its name and
// ".tmp"), flushed to the disk, moved over the file, and the move itself made durable, so that a
// crash at any moment leaves either the old or the new contents. One implementation per
// platform (platform/posix, platform/win32).
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

namespace kov {

// Replaces `file` (or creates it, private to the user) with `contents`. False and the reason
// (the step that failed and the system's words) when the new contents could not be made
// durable; the old contents are then as they were and no temporary file is left.
bool replaceFileDurably(const std::filesystem::path& file, std::span<const char> contents,
                        std::string& reason);

// Reads back such a file: at most `limit` bytes of it into `contents`. Only a regular file is
// read, and opened without waiting on anything else that sits under its name (a FIFO nobody
// writes to would block an open for ever): that is refused with "not a regular file". False
// and the reason when it cannot be read.
bool readDurableFile(const std::filesystem::path& file, std::size_t limit, std::string& contents,
                     std::string& reason);

// Removes `file` and makes the removal durable as far as the platform can. True when no such
// file is left, also when there was none; false and the reason otherwise.
bool removeFileDurably(const std::filesystem::path& file, std::string& reason);

} // namespace kov
