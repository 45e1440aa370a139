#pragma once
// The engine rig for the duplicate and split tests: allocations fail by number or size, and
// the window thread runs until the dialog ends.
#include "raid/copy/CopyJob.h"
#include "raid/pages/CreateRequest.h"
#include "tests/support/EngineRig.h"
#include "tests/support/FailingAllocator.h"

#include <string>
#include <vector>

namespace kov::test {

struct CopyRig : EngineRig<FailingAllocator> {
    explicit CopyRig(const std::string& preset = "r2-small") : EngineRig(preset) {}

    emu::DiskAddress disk(int port) const { return at(port); }

    // Runs the window thread until the dialog ended (virtual time; a day at most).
    bool runToEnd() {
        return loop.runUntil([this] { return view.ended; }, std::chrono::hours(24));
    }

    // The configuration sector of the disk on `port` as the disk holds it.
    std::vector<std::uint8_t> configSector(int port) {
        const auto& d = inventory->controllers[0].disks[static_cast<std::size_t>(port * 4)];
        return readDisk(port, d.configLba, 1);
    }
    std::vector<std::string> boxTexts() const { return boxes.texts(); }
    // The disk on `port` still holds what fillDisk(`seed`) wrote where a copy writes first: its
    // first sectors and the place of its configuration sector.
    void expectSeededStill(int port, std::uint64_t seed) {
        const std::uint32_t config = inventory->controllers[0].disks[port * 4].configLba;
        EXPECT_EQ(readDisk(port, 0, 64), seeded(seed, 0, 64)) << "port " << port;
        EXPECT_EQ(readDisk(port, config, 1), seeded(seed, config, 1)) << "port " << port;
    }
};

} // namespace kov::test
