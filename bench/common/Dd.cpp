#include "bench/common/Dd.h"

#include "bench/common/WallTime.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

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

void settleWrites(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
}

} // namespace kov::bench
