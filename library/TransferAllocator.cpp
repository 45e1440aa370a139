/*
 * Serves a transfer buffer from memory the device lends if it can, else from a mutex-guarded list
 * of 64 KiB blocks, else from the heap. Buffers of the last two kinds return through giveBack,
 * which refills the list or frees the block.
 */
#include "library/TransferAllocator.h"

#include <new>

namespace kov {

namespace {
constexpr std::size_t kBlockBytes = 65536;
} // namespace

TransferAllocator::~TransferAllocator() {
    for (std::uint8_t* block : free_)
        delete[] block;
}

std::unique_ptr<std::uint8_t[]> TransferAllocator::allocate(std::size_t bytes) {
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]());
}

TransferBuffer TransferAllocator::transferBuffer(DeviceIo& io, std::size_t bytes) {
    if (bytes > kBlockBytes)
        return {};
    if (TransferBuffer lent = io.lendTransferBuffer(bytes))
        return lent;
    std::uint8_t* block = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            block = free_.back();
            free_.pop_back();
        }
    }
    // A new block has the full size whatever was asked, so one first taken for 512 bytes can later
    // serve 65536.
    if (!block)
        block = new (std::nothrow) std::uint8_t[kBlockBytes]; // filled by its user, not cleared
    if (!block)
        return {};
    return TransferBuffer(block, bytes, &TransferAllocator::giveBack, this);
}

void TransferAllocator::giveBack(void* self, std::uint8_t* bytes) {
    auto* allocator = static_cast<TransferAllocator*>(self);
    {
        std::lock_guard lock(allocator->mutex_);
        if (allocator->free_.size() < kPoolBlocks) {
            // Stays within the capacity the constructor reserved, so returning a buffer never
            // reallocates the list.
            allocator->free_.push_back(bytes);
            return;
        }
    }
    delete[] bytes;
}

} // namespace kov
