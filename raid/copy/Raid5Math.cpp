/*
 * Xors byte ranges and builds the sector pattern for a RAID 5 log. XorInto() is XorOf() with the
 * target as its own first operand, and XorOf() works in 64-byte blocks with a byte loop for the
 * rest.
 */
#include "raid/copy/Raid5Math.h"

#include "platform/driver/Endian.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kov {

namespace {

// 64 bytes at a time through local words: no aliasing or alignment assumptions, and a block
// the compiler turns into vector instructions.
constexpr std::size_t kXorBlock = 64;
using XorWords = std::array<std::uint64_t, kXorBlock / 8>;

// Both inputs are copied to locals before target is written, which is why target may be the same
// memory as a or b.
void xorBlock(std::uint8_t* target, const std::uint8_t* a, const std::uint8_t* b) {
    XorWords x;
    XorWords y;
    std::memcpy(x.data(), a, kXorBlock);
    std::memcpy(y.data(), b, kXorBlock);
    for (std::size_t k = 0; k < x.size(); ++k)
        x[k] ^= y[k];
    std::memcpy(target, x.data(), kXorBlock);
}

} // namespace

void XorInto(std::span<std::uint8_t> target, std::span<const std::uint8_t> source) {
    XorOf(target, target, source);
}

void XorOf(std::span<std::uint8_t> target, std::span<const std::uint8_t> a,
           std::span<const std::uint8_t> b) {
    const std::size_t n = std::min({target.size(), a.size(), b.size()});
    std::size_t i = 0;
    // With n = 150 this loop covers bytes 0 to 127 and the byte loop 128 to 149.
    for (; i + kXorBlock <= n; i += kXorBlock)
        xorBlock(target.data() + i, a.data() + i, b.data() + i);
    for (; i < n; ++i)
        target[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
}

void BuildRaid5LogSector(std::span<std::uint8_t, 512> sector) {
    std::fill(sector.begin(), sector.end(), std::uint8_t{0});
    storeLe32(sector.data(), kRaid5LogMagic);
    std::fill_n(sector.begin() + kRaid5LogBitmapOffset, kRaid5LogBitmapBytes, std::uint8_t{0xFF});
}

void FillRaid5LogBuffer(std::span<std::uint8_t> buffer) {
    std::array<std::uint8_t, 512> sector;
    BuildRaid5LogSector(sector);
    // A tail shorter than 512 bytes is left untouched.
    for (std::size_t off = 0; off + 512 <= buffer.size(); off += 512)
        std::memcpy(buffer.data() + off, sector.data(), 512);
}

} // namespace kov
