#pragma once
// Memory for one pass-through data buffer, owned by whoever holds it and given back (to the
// heap, or to the device that lent it) when it goes out of scope. Move-only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace kov {

class TransferBuffer {
public:
    // Hands `bytes` back to `owner`; called once, when the holder lets the buffer go.
    using Release = void (*)(void* owner, std::uint8_t* bytes);

    TransferBuffer() = default;
    TransferBuffer(std::uint8_t* bytes, std::size_t size, Release release, void* owner)
        : bytes_(bytes), size_(size), release_(release), owner_(owner) {}
    // Heap memory, freed with delete[].
    TransferBuffer(std::unique_ptr<std::uint8_t[]> heap, std::size_t size)
        : bytes_(heap.release()), size_(bytes_ ? size : 0), release_(&freeHeap) {}
    ~TransferBuffer() { reset(); }

    TransferBuffer(TransferBuffer&& other) noexcept { *this = std::move(other); }
    TransferBuffer& operator=(TransferBuffer&& other) noexcept {
        if (this != &other) {
            reset();
            bytes_ = std::exchange(other.bytes_, nullptr);
            size_ = std::exchange(other.size_, 0);
            release_ = std::exchange(other.release_, nullptr);
            owner_ = std::exchange(other.owner_, nullptr);
        }
        return *this;
    }
    TransferBuffer(const TransferBuffer&) = delete;
    TransferBuffer& operator=(const TransferBuffer&) = delete;

    std::uint8_t* get() const { return bytes_; }
    std::size_t size() const { return size_; }
    std::span<std::uint8_t> bytes() const { return {bytes_, size_}; }
    explicit operator bool() const { return bytes_ != nullptr; }

    void reset() {
        if (bytes_ && release_)
            release_(owner_, bytes_);
        bytes_ = nullptr;
        size_ = 0;
        release_ = nullptr;
        owner_ = nullptr;
    }

private:
    static void freeHeap(void*, std::uint8_t* bytes) { delete[] bytes; }

    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    Release release_ = nullptr;
    void* owner_ = nullptr;
};

} // namespace kov
