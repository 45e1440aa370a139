#pragma once
// What the controller access library needs from the platform, injected as one bundle.
#include "platform/DeviceIo.h"
#include "platform/MessageBox.h"
#include "platform/System.h"
#include "platform/TransferBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kov {

// Source of sector-transfer buffers; tests make it fail to exercise the allocation paths.
class BufferAllocator {
public:
    virtual ~BufferAllocator() = default;
    // A zero-filled buffer of `bytes` bytes, aligned on at least 4 bytes; nullptr on failure.
    virtual std::unique_ptr<std::uint8_t[]> allocate(std::size_t bytes) = 0;
    // A pass-through data buffer of `bytes` bytes (at most 65536) for transfers through `io`,
    // aligned on at least 4 bytes, its contents undefined; empty on failure. By default it is
    // a buffer from allocate(); an allocator may take it from memory `io` lends or from a pool.
    virtual TransferBuffer transferBuffer(DeviceIo& io, std::size_t bytes) {
        (void)io;
        return TransferBuffer(allocate(bytes), bytes);
    }
};

class HeapAllocator final : public BufferAllocator {
public:
    std::unique_ptr<std::uint8_t[]> allocate(std::size_t bytes) override {
        return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]());
    }
};

struct PlatformServices {
    DeviceIo& io;
    MessageBox& messageBox;
    Clock& clock; // creation times and the 500 ms retry waits
    System& system;
    BufferAllocator& allocator;
};

} // namespace kov
