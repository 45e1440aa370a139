#pragma once
// How every benchmark prints an engine's figures: its speed and dd's, then "ratio: X" (dd's
// time over ours, above 1 when we are faster) as the block's last line.
#include <string>

namespace kov::bench {

// `megabytes` moved (MiB of the new disk, or of the copy) in `ours` and `dd` seconds.
void printEngine(const std::string& name, double megabytes, double ours, double dd);

} // namespace kov::bench
