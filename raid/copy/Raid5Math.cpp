#include "raid/copy/Raid5Math.h"

#include "platform/driver/Endian.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kov {

void XorInto(std::span<std::uint8_t> target, std::span<const std::uint8_t> source) {
    const std::size_t n = std::min(target.size(), source.size());
    std::size_t i = 0;
    // Eight bytes at a time through memcpy: no aliasing or alignment assumptions.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, target.data() + i, 8);
        std::memcpy(&b, source.data() + i, 8);
        a ^= b;
        std::memcpy(target.data() + i, &a, 8);
    }
    for (; i < n; ++i)
        target[i] = static_cast<std::uint8_t>(target[i] ^ source[i]);
}

void BuildRaid5LogSector(std::span<std::uint8_t, 512> sector) {
    std::fill(sector.begin(), sector.end(), std::uint8_t{0});
    storeLe32(sector.data(), kRaid5LogMagic);
    std::fill_n(sector.begin() + kRaid5LogBitmapOffset, kRaid5LogBitmapBytes, std::uint8_t{0xFF});
}

void FillRaid5LogBuffer(std::span<std::uint8_t> buffer) {
    std::array<std::uint8_t, 512> sector;
    BuildRaid5LogSector(sector);
    for (std::size_t off = 0; off + 512 <= buffer.size(); off += 512)
        std::memcpy(buffer.data() + off, sector.data(), 512);
}

} // namespace kov
