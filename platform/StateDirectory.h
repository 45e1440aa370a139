#pragma once
// Where a user's state lives between runs (the copy journals): $XDG_STATE_HOME when it is an
// absolute path, else ~/.local/state; on Windows the user's local application data folder.
#include <filesystem>

namespace kov {

std::filesystem::path userStateDirectory();

} // namespace kov
