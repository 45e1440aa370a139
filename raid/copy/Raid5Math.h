#pragma once
// The arithmetic of a RAID 5 rebuild: the exclusive-or that recovers a lost member and the
// log sector written over every member's log region afterwards.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kov {

inline constexpr std::uint32_t kRaid5LogMagic = 0x5E2B0D47;
inline constexpr std::size_t kRaid5LogBitmapOffset = 8;
inline constexpr std::size_t kRaid5LogBitmapBytes = 250; // 2000 bits, one per stripe block

// target[i] ^= source[i] over the shorter of the two.
void XorInto(std::span<std::uint8_t> target, std::span<const std::uint8_t> source);
// target[i] = a[i] ^ b[i] over the shortest of the three; `target` may be `a` or `b`.
void XorOf(std::span<std::uint8_t> target, std::span<const std::uint8_t> a,
           std::span<const std::uint8_t> b);

// One log sector (512 bytes): the magic, then a bitmap with every bit set; the rest zero.
void BuildRaid5LogSector(std::span<std::uint8_t, 512> sector);

// The log sector repeated over the whole of `buffer` (a multiple of 512 bytes).
void FillRaid5LogBuffer(std::span<std::uint8_t> buffer);

} // namespace kov
