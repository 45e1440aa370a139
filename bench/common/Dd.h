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

// Rewrites the first `blocks` 64 KiB blocks of `image` with their own contents (untimed): holes
// become allocated zeros in the page cache. A blank target prepared so for both timed sides
// makes them write into the same kind of page; otherwise the first to write into a hole pays
// for fresh page-cache memory, which on this virtual machine costs more than the copy itself.
bool allocateInPlace(const std::string& image, std::uint64_t blocks);

// Before each timed side (untimed): writes back the dirty pages of the file system that holds
// the folder `dir`, so that neither side pays for writing back what the other left in the
// page cache; then reads the data of every file in it (holes skipped), so that both start with
// the images in the page cache. The write-back of several GiB takes long enough for a host
// that reclaims pages unused for a while (this machine's DAMON does, 128 MiB a second) to take
// back what the warm-up read, which then the first side read from disk and the second did not.
void settleBeforeTiming(const std::string& dir);

} // namespace kov::bench
