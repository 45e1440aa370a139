// The main window's texts decided by the core: tree tags and device texts, and the values of
// the information list for adapters, channels and devices.
#include "swapwatch/DeviceInfo.h"
#include "tests/swapwatch/MonitorRig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kov::test {
namespace {

using namespace kov::swapwatch;

// The tests fill tags and DeviceRecords by hand for the small text functions, and use a MonitorRig
// for the information list. In the rig tests the array layout is written first, then initialise()
// is called, and deviceInfoValues() reads rig.inventory by adapter, channel and position, with -1
// for a level that is not selected. It returns the rows by fixed index, so moving a row breaks the
// numbers used here.
TEST(DeviceInfo, TagsRoundTrip) {
    for (TreeTag t : {TreeTag{0, -1, -1}, TreeTag{0, 1, -1}, TreeTag{6, 1, 3}, TreeTag{2, 0, 0}}) {
        const TreeTag back = decodeTag(encodeTag(t));
        EXPECT_EQ(back.adapter, t.adapter);
        EXPECT_EQ(back.channel, t.channel);
        EXPECT_EQ(back.position, t.position);
    }
    // 292 fits (0+1)*256 + (1+1)*16 + (3+1): the fields go in one higher than their value, which
    // leaves zero for -1.
    EXPECT_EQ(encodeTag({0, 1, 3}), 256u + 32u + 4u);
}

TEST(DeviceInfo, ModelLosesEveryBlankFollowedByABlank) {
    DeviceRecord d;
    const char* model = "KOV  DISK   X1  ";
    // Copies 16 characters without the terminator. The runs of two, three and two blanks shrink to
    // one each, so one blank stays at the end.
    std::memcpy(d.model.data(), model, std::strlen(model));
    EXPECT_EQ(squeezeModel(d), "KOV DISK X1 ");
    EXPECT_EQ(d.modelText(), "KOV DISK X1 ");
}

TEST(DeviceInfo, ModeTexts) {
    struct Case {
        std::uint16_t code;
        const char* text;
    };
    // The digit in the text can be found in the code: 5 in 0x0055, 2 in 0x0203, 4 in 0x4001. An 8
    // in the UDMA place or a 2 in the PIO place gives "_".
    const Case supported[] = {
        {0x0055, "UDMA mode 5 and below is supported"},
        {0x0005, "UDMA mode 0 is supported"},
        {0x0085, "_"},
        {0x0203, "Multiword DMA mode 2 and below is supported"},
        {0x0002, "Multiword DMA mode 0 is supported"},
        {0x4001, "Device supports PIO mode 4"},
        {0x2001, "_"},
        {0x0000, "_"},
    };
    for (const Case& c : supported)
        EXPECT_EQ(supportedModeText(c.code), c.text) << std::hex << c.code;

    DeviceRecord d;
    d.kind = 0;
    d.configType = 0;
    d.currentModeCode = 0x0055;
    EXPECT_EQ(currentModeText(d), "UDMA mode 5");
    d.configType = 2; // an array member follows the array's DMA choice
    d.arrayDmaSelect = 0;
    // 0x4055 holds both a PIO and a UDMA mode, so the text changes with arrayDmaSelect alone.
    d.currentModeCode = 0x4055;
    EXPECT_EQ(currentModeText(d), "PIO mode 4");
    d.arrayDmaSelect = 1;
    EXPECT_EQ(currentModeText(d), "UDMA mode 5");
    d.arrayDmaSelect = 7;
    EXPECT_EQ(currentModeText(d), "_");
}

TEST(DeviceInfo, AdapterChannelAndNothingSelected) {
    MonitorRig rig;
    rig.initialise();
    auto none = deviceInfoValues(rig.inventory, -1, -1, -1);
    EXPECT_EQ(none[0], "_");
    EXPECT_EQ(none[1], "_");
    EXPECT_EQ(none[2], "");
    EXPECT_EQ(none[13], "_");
    EXPECT_EQ(deviceInfoValues(rig.inventory, 0, -1, -1)[0], "SCSI and RAID controller");
    const auto channel = deviceInfoValues(rig.inventory, 0, 0, -1);
    EXPECT_EQ(channel[0], " ");
    EXPECT_EQ(channel[1], "Adapter 1 , Primary Channel ");
    EXPECT_EQ(deviceInfoValues(rig.inventory, 0, 1, 3)[1],
              "Adapter 1 , Secondary Channel , Slave  [4]");
}

TEST(DeviceInfo, ArrayRowsOfARaid01Member) {
    MonitorRig rig;
    rig.raid01({}, 128);
    rig.initialise();
    const auto v = deviceInfoValues(rig.inventory, 0, 0, 0);
    EXPECT_EQ(v[0], "ATA device");
    EXPECT_EQ(v[3], "Hard Disk");
    EXPECT_EQ(v[9], "Normal");
    EXPECT_EQ(v[10], "Raid 0+1 (Stripe-Mirror)");
    // The other members counted from 1, highest first; device 0 itself would be [ 1 ] and is left
    // out.
    EXPECT_EQ(v[11], " [ 4 ]  [ 3 ]  [ 2 ] ");
    EXPECT_EQ(v[12], "64 K");
    EXPECT_EQ(v[13], rig.inventory.adapter(0).devices[0].arrayCapacityText);
}

TEST(DeviceInfo, OutOfStepAndBrokenSets) {
    MonitorRig rig;
    rig.raid1(1);
    rig.writeConfig(2, kTypeRaid1, {3, 4}, 4000, 0, 0x50); // its partner says otherwise
    rig.initialise();
    EXPECT_EQ(deviceInfoValues(rig.inventory, 0, 0, 0)[9], "Non-synchronized");
    // Set on the record after initialise(): the values are built from the inventory at the call,
    // so the suffix shows without another scan.
    rig.inventory.adapter(0).devices[0].onRebuilding = 1;
    EXPECT_EQ(deviceInfoValues(rig.inventory, 0, 0, 0)[9], "Non-synchronized [ On Rebuilding ]");
    const auto broken = deviceInfoValues(rig.inventory, 0, 1, 2);
    EXPECT_EQ(broken[9], "Broken");
    EXPECT_EQ(broken[11], "_");
    EXPECT_EQ(broken[13], "_");
}

} // namespace
} // namespace kov::test
