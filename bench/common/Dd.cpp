/*
 * Times dd through the shell and evens out the page cache between timed runs. Copying and
 * allocating are both runDd with other operands; conv=notrunc keeps the target image at its full
 * length. Settling flushes the file system first, then reads the data of each regular file
 * directly in the folder, without descending into subfolders.
 */
#include "bench/common/Dd.h"

#include "bench/common/WallTime.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace kov::bench {

double runDd(const std::string& operands, std::uint64_t blocks) {
    const auto t = WallClock::now();
    const std::string cmd =
        "dd " + operands + " bs=64K count=" + std::to_string(blocks) + " status=none";
    if (std::system(cmd.c_str()) != 0)
        return -1;
    return seconds(t);
}

double ddCopy(const std::string& from, const std::string& to, std::uint64_t blocks) {
    return runDd("if=" + from + " of=" + to + " conv=notrunc", blocks);
}

bool allocateInPlace(const std::string& image, std::uint64_t blocks) {
    return runDd("if=" + image + " of=" + image + " conv=notrunc", blocks) >= 0;
}

namespace {

void readData(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::vector<char> buffer(1 << 20);
    off_t at = 0;
    for (;;) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0)
            break;
        // The end of the file counts as a hole, so data that runs up to it still gets an end.
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        for (at = data; at < hole;) {
            const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
            if (n <= 0)
                break;
            at += n;
        }
        // A failed or short read left data behind; seeking again would find the same spot forever.
        if (at < hole)
            break;
    }
    ::close(fd);
}

} // namespace

void settleBeforeTiming(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.is_regular_file(ec))
            readData(entry.path());
}

} // namespace kov::bench
