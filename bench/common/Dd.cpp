#include "bench/common/Dd.h"

#include "bench/common/WallTime.h"

#include <cstdlib>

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

} // namespace kov::bench
