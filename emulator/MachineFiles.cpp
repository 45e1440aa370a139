/*
 * Decides whether the disk images named in a machine description may be used, and takes the
 * machine folder away from other users. The check flattens the configuration into a list of disks,
 * records the device and inode of existing files that must stay untouched, then takes each image
 * through tests on the text of its path, on the resolved path and on the file itself. The first
 * failure ends it with the reason in error. The check only reads the file system;
 * makeFolderPrivate changes it.
 */
#include "emulator/MachineFiles.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace kov::emu {
namespace {

namespace fs = std::filesystem;

// Files of the machine folder that are not images: the machine's own, the temporary file each
// durable rewrite goes through, the daemon's socket (named in platform/emulated) and the log
// ./run keeps.
const char* const kReservedNames[] = {
    kMachineFile,   "machine.json.tmp", kRegistryFile, "registry.json.tmp",
    kSystemLogFile, "driver.sock",      "serve.log",
};

// disk points into the MachineConfig the list was made from, so the list is valid only while that
// configuration lives and its vectors stay unchanged.
struct ImageOf {
    std::string where; // "slot 1 port 0 subport 0"
    const DiskConfig* disk;
};

std::vector<ImageOf> disksOf(const MachineConfig& config) {
    std::vector<ImageOf> out;
    for (const ControllerConfig& c : config.controllers)
        for (std::size_t p = 0; p < c.ports.size(); ++p) {
            const PortConfig& port = c.ports[p];
            auto add = [&](const std::optional<DiskConfig>& d, std::size_t s) {
                if (d)
                    out.push_back({"slot " + std::to_string(c.slot) + " port " + std::to_string(p) +
                                       " subport " + std::to_string(s),
                                   &*d});
            };
            // A disk directly on the port is reported as subport 0, and the subports are walked
            // whether or not portMultiplier is set.
            add(port.disk, 0);
            for (std::size_t s = 0; s < port.subports.size(); ++s)
                add(port.subports[s], s);
        }
    return out;
}

// Why the text of an image path is not a file inside the folder; empty when it is.
std::string nameProblem(const std::string& image) {
    const fs::path path(image);
    if (path.has_root_path())
        return "must be a path relative to the machine folder";
    // Going part by part also catches a ".." in the middle; a trailing slash, as in "a/", yields
    // an empty last part and is refused too.
    for (const fs::path& part : path)
        if (part.empty() || part == "." || part == "..")
            return "must name a file inside the machine folder, without \".\" or \"..\"";
    // Comparing the text matters for a reserved file that does not exist yet: it has no inode for
    // keptFiles to record.
    for (const char* reserved : kReservedNames)
        if (image == reserved)
            return "names one of the machine's own files";
    return {};
}

using FileId = std::pair<dev_t, ino_t>;

// Device and inode identify a file whatever name leads to it, and stat follows symbolic links. On
// failure errno is left for the caller to read.
bool fileId(const fs::path& path, FileId& id, struct stat& st) {
    if (::stat(path.c_str(), &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Compares whole path parts, so /m/ab/x is not inside /m/a though the text begins the same. The
// folder itself does not count: resolved must have a part left over.
bool inside(const fs::path& resolved, const fs::path& folder) {
    auto f = folder.begin();
    auto r = resolved.begin();
    for (; f != folder.end(); ++f, ++r)
        if (r == resolved.end() || *r != *f)
            return false;
    return r != resolved.end();
}

// Files no image may be, by what they are: the machine's own and the IDENTIFY files the disks
// are read from.
std::map<FileId, std::string> keptFiles(const fs::path& dir, const fs::path& folder,
                                        const std::vector<ImageOf>& disks) {
    std::map<FileId, std::string> kept;
    for (const char* name : kReservedNames) {
        FileId id;
        struct stat st {};
        if (fileId(folder / name, id, st))
            kept.emplace(id, name);
    }
    for (const ImageOf& d : disks) {
        FileId id;
        struct stat st {};
        if (!d.disk->identify.empty() && fileId(dir / d.disk->identify, id, st))
            kept.emplace(id, "the IDENTIFY file " + d.disk->identify);
    }
    return kept;
}

} // namespace

bool checkImagePaths(const fs::path& dir, const MachineConfig& config, std::string& error) {
    std::error_code ec;
    const fs::path folder = fs::canonical(dir, ec);
    if (ec) {
        error = "cannot resolve the machine folder " + dir.string() + ": " + ec.message();
        return false;
    }
    const std::vector<ImageOf> disks = disksOf(config);
    const std::map<FileId, std::string> kept = keptFiles(dir, folder, disks);
    std::map<fs::path, std::string> byPath;
    std::map<FileId, std::string> byFile;
    for (const ImageOf& d : disks) {
        const std::string& image = d.disk->image;
        if (image.empty())
            continue;
        const std::string at = d.where + ": image \"" + image + "\" ";
        if (const std::string problem = nameProblem(image); !problem.empty()) {
            error = at + problem;
            return false;
        }
        // Resolves links in the part of the path that exists and accepts a missing rest, which a
        // new image needs.
        const fs::path resolved = fs::weakly_canonical(folder / image, ec);
        if (ec || !inside(resolved, folder)) {
            error = at + "leads outside the machine folder";
            return false;
        }
        // A link still there after resolving points nowhere: opening it would create its
        // target, wherever that is.
        if (fs::is_symlink(fs::symlink_status(resolved, ec))) {
            error = at + "is a symbolic link to no file";
            return false;
        }
        // Catches two disks sharing an image that is still to be created. byFile below sees only
        // existing files, but also recognises hard links with different names.
        if (const auto [it, added] = byPath.emplace(resolved, d.where); !added) {
            error = at + "is also the image of " + it->second;
            return false;
        }
        FileId id;
        struct stat st {};
        if (!fileId(resolved, id, st)) {
            // errno still comes from the stat in fileId, so no other call may come between.
            if (errno == ENOENT)
                continue; // created when the machine is loaded
            error = at + "cannot be examined: " + std::strerror(errno);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = at + "is not a regular file";
            return false;
        }
        if (const auto it = kept.find(id); it != kept.end()) {
            error = at + "is the same file as " + it->second;
            return false;
        }
        if (const auto [it, added] = byFile.emplace(id, d.where); !added) {
            error = at + "is the same file as the image of " + it->second;
            return false;
        }
    }
    return true;
}

bool makeFolderPrivate(const fs::path& dir, bool create, std::string& error) {
    std::error_code ec;
    if (create)
        fs::create_directories(dir, ec);
    // Removing bits leaves the owner's as they are: 0755 becomes 0700. After a failed creation
    // this is skipped, so ec keeps the first error.
    if (!ec)
        fs::permissions(dir, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove,
                        ec);
    if (ec) {
        error = "cannot make " + dir.string() + " private to its owner: " + ec.message();
        return false;
    }
    return true;
}

} // namespace kov::emu
