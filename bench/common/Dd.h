#pragma once
// dd, the yardstick the benchmarks measure themselves against.
#include <cstdint>
#include <string>

namespace kov::bench {

// Runs `dd <operands> bs=64K count=<blocks> status=none`; the wall time in seconds, or -1 when
// dd failed.
double runDd(const std::string& operands, std::uint64_t blocks);

// dd copying `blocks` 64 KiB blocks from `from` into `to` in place (conv=notrunc).
double ddCopy(const std::string& from, const std::string& to, std::uint64_t blocks);

} // namespace kov::bench
