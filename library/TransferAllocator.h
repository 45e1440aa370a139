#pragma once
// The programs' BufferAllocator: zero-filled heap buffers for allocate(); transfer buffers in
// memory the device lends (the driver then reads and fills them in place), else from a small
// pool of 64 KiB blocks kept for reuse, so that a sector transfer neither allocates nor clears.
#include "library/PlatformServices.h"

#include <mutex>
#include <vector>

namespace kov {

class TransferAllocator final : public BufferAllocator {
public:
    TransferAllocator() { free_.reserve(kPoolBlocks); }
    // Every transfer buffer handed out goes back before the allocator is destroyed.
    ~TransferAllocator() override;
    TransferAllocator(const TransferAllocator&) = delete;
    TransferAllocator& operator=(const TransferAllocator&) = delete;

    std::unique_ptr<std::uint8_t[]> allocate(std::size_t bytes) override;
    TransferBuffer transferBuffer(DeviceIo& io, std::size_t bytes) override;

private:
    // Blocks kept for reuse beyond this many are freed: a few copy streams and the window
    // thread.
    static constexpr std::size_t kPoolBlocks = 8;
    static void giveBack(void* self, std::uint8_t* bytes);

    std::mutex mutex_;
    std::vector<std::uint8_t*> free_; // 64 KiB blocks ready for reuse
};

} // namespace kov
