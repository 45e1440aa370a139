#pragma once
// Endian-typed fields for wire records. Each field is a byte array of alignment 1, so a record
// built from them has exactly the size and offsets of the wire layout and is copied in and out
// of buffers with memcpy, never by casting a buffer pointer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kov {

inline std::uint16_t loadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t loadLe32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
inline std::uint32_t loadBe32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}
inline void storeLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void storeLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void storeBe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

struct Le16 {
    std::array<std::uint8_t, 2> bytes{};
    Le16() = default;
    Le16(std::uint16_t v) { storeLe16(bytes.data(), v); } // NOLINT: implicit by design
    operator std::uint16_t() const { return loadLe16(bytes.data()); }
};

struct Le32 {
    std::array<std::uint8_t, 4> bytes{};
    Le32() = default;
    Le32(std::uint32_t v) { storeLe32(bytes.data(), v); } // NOLINT: implicit by design
    operator std::uint32_t() const { return loadLe32(bytes.data()); }
};

struct Be32 {
    std::array<std::uint8_t, 4> bytes{};
    Be32() = default;
    Be32(std::uint32_t v) { storeBe32(bytes.data(), v); } // NOLINT: implicit by design
    operator std::uint32_t() const { return loadBe32(bytes.data()); }
};

static_assert(sizeof(Le16) == 2 && alignof(Le16) == 1);
static_assert(sizeof(Le32) == 4 && alignof(Le32) == 1);
static_assert(sizeof(Be32) == 4 && alignof(Be32) == 1);

// Copies a wire record out of / into a byte buffer at an offset. The caller guarantees the
// buffer is large enough; both sizes are compile-time facts at every call site.
template <class Record> Record readRecord(std::span<const std::uint8_t> buf, std::size_t offset) {
    Record r;
    std::memcpy(&r, buf.data() + offset, sizeof(Record));
    return r;
}
template <class Record>
void writeRecord(std::span<std::uint8_t> buf, std::size_t offset, const Record& r) {
    std::memcpy(buf.data() + offset, &r, sizeof(Record));
}

} // namespace kov
