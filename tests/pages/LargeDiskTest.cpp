// Disks of 2^32 sectors or more: the configuration's counts are 32-bit, so such a disk is
// shown with its true size and kept out of every array, and nothing is ever written where a
// cut-down count would put its configuration sector.
#include "library/DriverMessages.h"
#include "raid/pages/CreateArray.h"
#include "raid/pages/CreateMessages.h"
#include "raid/pages/CreateOperation.h"
#include "tests/pages/CreateHelpers.h"
#include "tests/pages/PagesFixture.h"

#include <sys/stat.h>

namespace kov::test {
namespace {

// 2 TiB and 4 MiB: cut to 32 bits the count would read 8192 sectors.
constexpr std::uint64_t kLarge = (std::uint64_t{1} << 32) + 8192;
constexpr std::uint64_t kCutConfigLba = 8192 - 16;

const std::string kMachine = R"({"controllers": [{"slot": 0, "family": 2, "ports": [
    {"disk": {"image": "big0.img", "sectors": 4294975488, "model": "KOV BIG 0"}},
    {"disk": {"image": "big1.img", "sectors": 4294975488, "model": "KOV BIG 1"}},
    {"disk": {"image": "small2.img", "sectors": 8000, "model": "KOV SMALL 2"}},
    {"disk": {"image": "small3.img", "sectors": 8000, "model": "KOV SMALL 3"}}]}]})";

struct LargeDisks : PagesFixture {
    LargeDisks() : PagesFixture(kMachine) {}

    // Allocated bytes of a disk's image: 0 while nothing was ever written to it.
    std::int64_t allocated(int port) {
        struct stat st {};
        const std::string name =
            port < 2 ? "big" + std::to_string(port) : "small" + std::to_string(port);
        EXPECT_EQ(::stat((machine.dir() / (name + ".img")).c_str(), &st), 0);
        return st.st_blocks;
    }
};

TEST_F(LargeDisks, AreShownWithTheirSizeAsSingleDisksWithoutAConfigurationPlace) {
    for (int d : {0, 4}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(disk(d).present, 1);
        EXPECT_EQ(disk(d).capacityOverflow, 1);
        EXPECT_EQ(disk(d).capacity, 0xFFFFFFFFu);
        EXPECT_EQ(disk(d).configLba, kUnset32);
        EXPECT_EQ(recordText(disk(d).capacityText), "2048.00 GB");
        EXPECT_EQ(disk(d).hasConfig, 0);
    }
    EXPECT_EQ(disk(8).capacityOverflow, 0);
    EXPECT_EQ(disk(8).configLba, 8000u - 16);
    EXPECT_EQ(controller().singleDiskCount, 4);
}

TEST_F(LargeDisks, EveryArrayWithOneIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::uint32_t type;
        std::vector<std::uint8_t> disks;
    };
    const Case cases[] = {
        {"mirror of two large disks", kTypeRaid1, {0, 4}},
        {"mirror from a small disk onto a large one", kTypeRaid1, {8, 4}},
        {"stripe", kTypeRaid0, {8, 12, 0}},
        {"span", kTypeJbod, {12, 0}},
        {"RAID 5", kTypeRaid5, {8, 12, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box.clear();
        CreateRequest r = pageRequest(*inventory, c.type, c.disks);
        EXPECT_FALSE(PrepareCreateRequest(*inventory, r));
        ASSERT_EQ(box.count(), 1u);
        EXPECT_NE(box.shown()[0].text.find("too large for an array"), std::string::npos)
            << box.shown()[0].text;
        EXPECT_NE(box.shown()[0].text.find("2048.00 GB"), std::string::npos);
    }
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(allocated(p), 0) << "port " << p;
    EXPECT_EQ(controller().arrayCount, 0);
}

TEST_F(LargeDisks, TheConfigurationWriteItselfRefusesThem) {
    // A request that went round the rule: the write must not land at a cut-down place.
    CreateRequest r = pageRequest(*inventory, kTypeRaid1, {0, 4});
    EXPECT_EQ(CreateArray(*inventory, r), CreateResult::WriteFailed);
    const auto cut = rawSector(0, kCutConfigLba);
    EXPECT_EQ(cut, (std::array<std::uint8_t, 512>{}));
    const auto last = rawSector(0, kLarge - 16);
    EXPECT_EQ(last, (std::array<std::uint8_t, 512>{}));
}

TEST_F(LargeDisks, TheDriverReadsNoConfigurationFromThem) {
    // Sectors a writer with cut-down counts would have left: a mirror of the two large disks.
    RaidConfigSector s;
    s.descriptor = 0x32120010;
    s.magic = kConfigMagic;
    s.magic2 = kConfigMagic2;
    s.setId = 0x30;
    s.capacity = 8192 - 16;
    for (int p : {0, 1}) {
        s.memberPort = static_cast<std::uint8_t>(p + 1);
        std::array<std::uint8_t, 512> raw{};
        writeRecord(std::span(raw), 0, s);
        ASSERT_TRUE(emu().writeDisk({0, p, 0}, kCutConfigLba, raw).ok);
        ASSERT_TRUE(emu().writeDisk({0, p, 0}, kLarge - 16, raw).ok);
    }
    emu().restart();
    EXPECT_TRUE(emu().status().controllers[0].arrays.empty());
    inventory->refreshController(0, false);
    EXPECT_EQ(controller().arrayCount, 0);
    EXPECT_EQ(disk(0).hasConfig, 0);

    // IDENTIFY still tells the whole count.
    const DeviceHandle h = machine.io().open("\\\\.\\Scsi0:", Access::ReadWrite);
    IdentifyReply reply;
    ASSERT_EQ(IdentifyDevice(machine.io(), h, 0, 0, reply), kCtlSuccess);
    EXPECT_TRUE(reply.capacityOverflow);
    EXPECT_EQ(reply.sectorCount, 0xFFFFFFFFu);
}

} // namespace
} // namespace kov::test
