#pragma once
// A BufferAllocator for tests that fails chosen allocations: by their number (0-based, in the
// order they are asked for), by size, or all of them. Counts every request. Thread-safe.
#include "library/PlatformServices.h"

#include <mutex>
#include <optional>
#include <set>

namespace kov::test {

class FailingAllocator final : public BufferAllocator {
public:
    std::unique_ptr<std::uint8_t[]> allocate(std::size_t bytes) override {
        std::lock_guard lock(mutex_);
        const std::size_t number = requests_++;
        if (failAll_ || failNumbers_.count(number) || (failBytes_ && *failBytes_ == bytes)) {
            ++failures_;
            return nullptr;
        }
        return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]());
    }

    void failAll(bool fail = true) {
        std::lock_guard lock(mutex_);
        failAll_ = fail;
    }
    // Fails the allocation with this number (counted from 0 over the allocator's life).
    void failRequest(std::size_t number) {
        std::lock_guard lock(mutex_);
        failNumbers_.insert(number);
    }
    // Fails the next allocation, counted from now.
    void failNext() {
        std::lock_guard lock(mutex_);
        failNumbers_.insert(requests_);
    }
    void failSize(std::optional<std::size_t> bytes) {
        std::lock_guard lock(mutex_);
        failBytes_ = bytes;
    }
    void reset() {
        std::lock_guard lock(mutex_);
        failAll_ = false;
        failNumbers_.clear();
        failBytes_.reset();
    }
    std::size_t requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t failures() const {
        std::lock_guard lock(mutex_);
        return failures_;
    }

private:
    mutable std::mutex mutex_;
    std::size_t requests_ = 0;
    std::size_t failures_ = 0;
    bool failAll_ = false;
    std::set<std::size_t> failNumbers_;
    std::optional<std::size_t> failBytes_;
};

} // namespace kov::test
