#pragma once
// What a machine folder holds besides the images: the machine's own files, the rules a disk's
// image path must follow so that no disk ever writes over one of them, over another disk's
// image or over anything outside the folder, and the folder's privacy (the images are the
// owner's disks: the folder is 0700, the images 0600).
#include "emulator/MachineConfig.h"

#include <filesystem>
#include <string>

namespace kov::emu {

inline constexpr const char* kMachineFile = "machine.json";
inline constexpr const char* kRegistryFile = "registry.json";
inline constexpr const char* kSystemLogFile = "System.evt";

// Checks every disk's `image` of `config` against the folder `dir` before any image is opened
// or sized: a relative path without "." or ".." parts, not one of the machine's own files, not
// leading outside the folder through a symbolic link, not a file other than a regular one, not
// the same file as another disk's image, machine.json, the registry, the log or an IDENTIFY
// file. False with the disk's position and the reason otherwise.
bool checkImagePaths(const std::filesystem::path& dir, const MachineConfig& config,
                     std::string& error);

// Takes every right of group and others away from the machine folder (creating it first when
// `create` is set); false with the reason when that fails.
bool makeFolderPrivate(const std::filesystem::path& dir, bool create, std::string& error);

} // namespace kov::emu
