#pragma once
// The job record every copy dialog owns, and the constants all copy engines share.
//
// The window thread fills the job before the copy starts. During the copy the worker thread
// and the window thread share only the atomic fields; each of them has one writer at a time:
// `running` is written by the window side, `finished`, `currentLba` and `doneSectors` by the
// worker, `workerAlive` is raised by the window side before the worker starts and lowered by
// the worker when it leaves.
#include "library/InventoryRecords.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace kov {

class EngineView;
class CopyDialog;

// Sectors per transfer: at most 128 (65536 bytes), one buffer of that size per copy stream.
inline constexpr std::uint32_t kChunkSectors = 128;
inline constexpr std::uint32_t kSectorBytes = 512;
inline constexpr std::uint32_t kChunkBytes = kChunkSectors * kSectorBytes;
// Range of every copy dialog's progress bar.
inline constexpr int kProgressRange = 1000;
// Sectors at the end of a copy range that are never copied (the configuration sector area).
inline constexpr std::uint32_t kUncopiedTail = 16;
// Period of every progress timer.
inline constexpr int kProgressPeriodMs = 500;

// One disk of a job: where it is and where its configuration sector lies.
struct MemberSlot {
    std::uint8_t port = kUnset8;      // 0-based
    std::uint8_t subport = 0;         // 0-based, 0 without port multiplier
    std::uint8_t diskIndex = kUnset8; // port * 4 + subport; kUnset8 = empty slot
    std::uint8_t slot = kUnset8;      // position of the member in a RAID 0+1 array, 0..3
    std::uint8_t needsRebuild = 0;    // RAID 0+1 targets: 1 = a new disk that must be written
    std::uint8_t pmAttached = 0;      // PortRecord.pmAttached of the slot's port
    std::uint32_t configLba = kUnset32;
    std::uint32_t capacity = kUnset32;

    bool empty() const { return diskIndex == kUnset8; }
};

// The job of one copy dialog. Created when the dialog initialises, freed when it is destroyed
// (after the worker has left).
struct CopyJob {
    std::uint8_t controllerIndex = kUnset8;
    std::uint8_t family = kUnset8; // 2 (R2) or 4 (R4: ports may carry a port multiplier)
    std::uint8_t setId = kUnset8;
    std::uint8_t memberCount = 0;
    std::uint32_t arrayType = 0; // 3 RAID 1, 4 RAID 0+1, 5 RAID 5 (rebuild, synchronise)
    std::uint32_t blockSize = 0;
    std::uint32_t arrayCapacity = 0;
    std::uint32_t raid5LogStart = 0;
    std::uint32_t raid5LogLength = 0;
    std::array<MemberSlot, kMembersPerArray> sources{}; // position k pairs with targets[k]
    std::array<MemberSlot, kMembersPerArray> targets{};
    // Copy of ControllerRecord.physicalDrivePath, refreshed after every successful reload.
    // Written by the window thread only while no worker runs; a worker keeps its own copy.
    std::array<char, 260> physicalDrivePath{};

    std::atomic<std::uint32_t> totalSectors{0}; // progress denominator
    std::atomic<std::uint32_t> currentLba{0};   // sector address of the next chunk
    std::atomic<std::uint32_t> doneSectors{0};  // copied, or skipped by Ignore
    std::atomic<std::uint8_t> finished{0};      // set by the worker after a complete pass
    std::atomic<std::uint8_t> running{0};       // cleared by the window side to stop the worker
    std::atomic<std::uint8_t> workerAlive{0};   // 0 or 1

    EngineView* dialogWindow = nullptr; // target of the worker's text updates
    CopyDialog* dialog = nullptr;       // target of the worker's Abort request

    std::string pathText() const { return std::string(physicalDrivePath.data()); }
};

// A slot filled from the disk record `diskIndex` of `controller` (and its port's pmAttached).
MemberSlot MakeMemberSlot(const ControllerRecord& controller, std::uint8_t diskIndex);

// Copies the controller's physicalDrivePath into the job.
void CopyPhysicalDrivePath(CopyJob& job, const ControllerRecord& controller);

} // namespace kov
