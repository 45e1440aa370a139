// The value rules of the device information lists and the delete page's details, on records
// made by hand; and what a controller lets the information page offer.
#include "raid/pages/InfoViewRules.h"
#include "raid/pages/DeletePageText.h"
#include "raid/pages/InfoTree.h"

#include "platform/driver/RaidConfigSector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace kov::test {
namespace {

// Texts are written into records whose bytes are all 0xFF, so the field is zeroed first. The copy
// stops at N - 1 characters, which leaves the last byte zero: a text that is too long is cut but
// still terminated.
template <std::size_t N> void setText(std::array<char, N>& field, const char* text) {
    field.fill(0);
    std::strncpy(field.data(), text, N - 1);
}

// A controller as the inventory leaves it: everything unset, one present SATA disk at port 1.
ControllerRecord controllerWithDisk() {
    ControllerRecord c;
    // A field that a test does not set reads as all ones, not as zero. A flag left alone is
    // therefore non-zero, and a test that needs a zero or a count has to store it.
    std::memset(&c, 0xFF, sizeof c);
    c.family = 2;
    // Without this the fill would leave a non-zero port multiplier flag on every port.
    for (PortRecord& p : c.ports)
        p.pmAttached = 0;
    // Disk records are indexed by port * 4 + subport, so port 1, subport 0 is entry 1 * 4 + 0 = 4.
    DiskRecord& d = c.disks[4];
    d.present = 1;
    d.isAtapi = 0;
    d.port = 1;
    d.subport = 0;
    setText(d.model, "KOV KD-976M");
    setText(d.serial, "EMU100001S0");
    setText(d.capacityText, "  0.95 GB");
    d.lba48 = 1;
    d.sataCapsValid = 1;
    d.configType = 0;
    d.mbrBootable = 0;
    // These are the highest modes supported; currentMode is the one in use. With DMA active and a
    // UDMA mode known, 6 and 5 give "mode 6 and below are supported" and "mode 5 is selected".
    d.udmaMode = 6;
    d.mwdmaMode = 2;
    d.pioMode = 4;
    d.dmaActive = 1;
    d.currentMode = 5;
    // 0 is a normal member; the cases below use 1 for broken and 2 for non-sync, which become the
    // first word of the status text.
    d.memberState = 0;
    d.ataVersion = 7;
    return c;
}

// One expectation on one row: change edits a fresh record, or is empty to take it as it stands,
// and property picks the row whose value is compared.
struct PhysicalCase {
    const char* name;
    std::function<void(ControllerRecord&)> change;
    int property; // index among the odd rows
    const char* value;
};

TEST(InfoViewRules, PhysicalListValues) {
    const PhysicalCase cases[] = {
        {"model", {}, 0, "KOV KD-976M"},
        {"location", {}, 1, "SATA - 2"},
        {"location behind a port multiplier of an R4",
         [](ControllerRecord& c) {
             // Both the family and the port flag are needed for the two-part location. The numbers
             // shown are one-based and come from the port and subport fields, not from the record
             // index: port 1 and subport 2 read "Port 2 - Subport 3" although the record is still
             // entry 4.
             c.family = 4;
             c.ports[1].pmAttached = 1;
             c.disks[4].subport = 2;
         },
         1, "Port 2 - Subport 3"},
        {"a port multiplier on an R2 is not one",
         [](ControllerRecord& c) { c.ports[1].pmAttached = 1; }, 1, "SATA - 2"},
        {"serial", {}, 2, "EMU100001S0"},
        {"ATAPI serial", [](ControllerRecord& c) { c.disks[4].isAtapi = 1; }, 2, "-"},
        {"device type", {}, 3, "Serial ATA device"},
        {"ATAPI device type", [](ControllerRecord& c) { c.disks[4].isAtapi = 1; }, 3,
         "Serial ATA ATAPI device"},
        {"capacity", {}, 4, "  0.95 GB"},
        {"ATAPI capacity", [](ControllerRecord& c) { c.disks[4].isAtapi = 1; }, 4, "-"},
        {"48 bit", {}, 5, "Yes"},
        {"no 48 bit", [](ControllerRecord& c) { c.disks[4].lba48 = 0; }, 5, "No"},
        {"SATA", [](ControllerRecord& c) { c.disks[4].sataCapsValid = 0; }, 6, "No"},
        {"single disk boot", [](ControllerRecord& c) { c.disks[4].mbrBootable = 1; }, 7,
         "Bootable Disk"},
        {"single disk not boot", {}, 7, "Non-Bootable Disk"},
        {"member boot", [](ControllerRecord& c) { c.disks[4].configType = 3; }, 7, "-"},
        {"UDMA supported", {}, 8, "Ultra DMA mode 6 and below are supported"},
        {"MWDMA supported", [](ControllerRecord& c) { c.disks[4].udmaMode = kUnset8; }, 8,
         "Multiword DMA mode 2 and below are supported"},
        {"PIO supported",
         [](ControllerRecord& c) { c.disks[4].udmaMode = c.disks[4].mwdmaMode = kUnset8; }, 8,
         "PIO mode 4 are supported"},
        {"UDMA selected", {}, 9, "Ultra DMA mode 5 is selected"},
        {"MWDMA selected",
         [](ControllerRecord& c) {
             // With no UDMA mode known, an active DMA mode is read as multiword, so the same
             // currentMode field now yields "Multiword DMA mode 2".
             c.disks[4].udmaMode = kUnset8;
             c.disks[4].currentMode = 2;
         },
         9, "Multiword DMA mode 2 is selected"},
        {"PIO selected",
         [](ControllerRecord& c) {
             // dmaActive decides first: udmaMode is still 6 here, yet the row names a PIO mode.
             c.disks[4].dmaActive = 0;
             c.disks[4].currentMode = 4;
         },
         9, "PIO mode 4 is selected"},
        {"single", {}, 10, "Single Disk"},
        {"broken member",
         [](ControllerRecord& c) {
             // configType supplies the RAID name and memberState the word before it, so 3 and 1
             // give "Broken RAID 1 (Mirror)".
             c.disks[4].configType = 3;
             c.disks[4].memberState = 1;
         },
         10, "Broken RAID 1 (Mirror)"},
        {"non-sync member",
         [](ControllerRecord& c) {
             c.disks[4].configType = 4;
             c.disks[4].memberState = 2;
         },
         10, "Non-Sync RAID 0+1 (Stripe-Mirror)"},
        {"unknown type", [](ControllerRecord& c) { c.disks[4].configType = 6; }, 10, "-"},
        {"ATAPI status", [](ControllerRecord& c) { c.disks[4].isAtapi = 1; }, 10, "-"},
        {"family",
         [](ControllerRecord& c) {
             // The row finds its name through arrayIndex, so the name must be stored in the same
             // entry, 3. A configType of 0 would give "-" instead.
             c.disks[4].configType = 2;
             c.disks[4].arrayIndex = 3;
             setText(c.arrays[3].name, "KovRAID0_SET1");
         },
         11, "Disk belongs to KovRAID0_SET1"},
        {"no family for a single disk", {}, 11, "-"},
        {"ATA/ATAPI version", {}, 12, "ATA/ATAPI-7"},
        {"old ATA version", [](ControllerRecord& c) { c.disks[4].ataVersion = 3; }, 12, "ATA-3"},
    };
    for (const PhysicalCase& t : cases) {
        SCOPED_TRACE(t.name);
        // Each case starts from a new record, so no change carries over into the next one.
        ControllerRecord c = controllerWithDisk();
        // Calling an empty std::function throws, and many cases leave change empty.
        if (t.change)
            t.change(c);
        const auto rows = PhysicalProperties(c, 4);
        // ASSERT ends the test at a wrong row count, before the indexing below could run past the
        // end.
        ASSERT_EQ(rows.size(), 13u);
        EXPECT_EQ(rows[t.property].value, t.value);
    }
    // Without a disk only the labels.
    for (const InfoProperty& p : PhysicalProperties(controllerWithDisk(), -1))
        EXPECT_EQ(p.value, "");
    // Index -1 stands for no disk. The rows are still there, so entry 12 can be read, and its
    // label begins with a space that is part of the text.
    EXPECT_STREQ(PhysicalProperties(controllerWithDisk(), -1)[12].label,
                 " ATA specification version supported");
}

// An array on disks 0 and 4, its first member's state and type chosen per case.
struct ArrayCase {
    const char* name;
    // type is what the array was made as, state goes into its first member, and runningType is
    // what still works. RAID 0+1 with state 1 is "Downgraded" while runningType is 2, but "Hidden"
    // when it is 0.
    std::uint8_t type, state, runningType;
    const char* status;
    const char* action;
    const char* boot;
    const char* capacity;
    const char* block;
    const char* detailCapacity; // the delete page's Capacity
};

// Each case is checked twice on the same record, through the list rows and through the delete
// page's details, so the two cannot drift apart in status, capacity or block size.
TEST(InfoViewRules, ArrayListValuesAndDeleteDetails) {
    const ArrayCase cases[] = {
        {"normal RAID 0", kTypeRaid0, 0, 2, "Normal RAID 0 (Stripe)", "RAID 0 (Stripe) Type runing",
         "Bootable Array", "  1.90 GB", " 64 K", "  1.90 GB"},
        {"non-sync RAID 1", kTypeRaid1, 2, 3, "Non-Sync RAID 1 (Mirror)",
         "RAID 1 (Mirror) Type runing", "Bootable Array", "  1.90 GB", "-", "  1.90 GB"},
        {"broken RAID 1", kTypeRaid1, 1, 3, "Broken RAID 1 (Mirror)",
         "Broken RAID 1 (Mirror) Type runing", "Bootable Array", "  1.90 GB", "-", "  1.90 GB"},
        {"broken RAID 0", kTypeRaid0, 1, 0, "Broken RAID 0 (Stripe)", "Hidden", "-", "-", " 64 K",
         "-"},
        {"broken JBOD", kTypeJbod, 1, 0, "Broken JBOD", "Hidden", "-", "-", "-", "-"},
        {"downgraded RAID 0+1", kTypeRaid01, 1, 2, "Broken RAID 0+1 (Stripe-Mirror)",
         "Downgraded RAID 0+1 (similar to RAID 0) Type runing", "Bootable Array", "  1.90 GB",
         " 64 K", "  1.90 GB"},
        {"stopped RAID 0+1", kTypeRaid01, 1, 0, "Broken RAID 0+1 (Stripe-Mirror)", "Hidden", "-",
         "-", " 64 K", "-"},
        {"RAID 5", kTypeRaid5, 0, 5, "Normal RAID 5", "RAID 5 Type runing", "Bootable Array",
         "  1.90 GB", " 64 K", "  1.90 GB"},
    };
    for (const ArrayCase& t : cases) {
        SCOPED_TRACE(t.name);
        ControllerRecord c = controllerWithDisk();
        // The copy gives both members the same model, so only the port tells them apart in the
        // details. The state is then set on disk 0 alone; disk 4 stays normal, and the status must
        // still follow the first member.
        c.disks[0] = c.disks[4];
        c.disks[0].port = 0;
        c.disks[0].memberState = t.state;
        ArrayRecord& a = c.arrays[2];
        a.exists = 1;
        a.type = t.type;
        a.runningType = t.runningType;
        // Bootable in every case, so a "-" in the boot column comes from the array not running,
        // not from this flag.
        a.bootable = 1;
        // Counted in 512-byte sectors: 128 * 512 = 65536 bytes, shown as " 64 K". The RAID 1 and
        // JBOD cases show "-" although the same value is stored.
        a.blockSize = 128;
        a.memberCount = 2;
        a.presentMembers = 2;
        // The first two of four slots are filled. For the downgraded RAID 0+1 they are the
        // complete half that the stopped case below must not have.
        a.slotPresent = {1, 1, 0, 0};
        a.members[0].diskIndex = 0;
        a.members[1].diskIndex = 4;
        setText(a.name, "KovRAID_SET0");
        setText(a.capacityText, "  1.90 GB");
        // The stopped RAID 0+1 lacks its second member: no complete half.
        if (t.type == kTypeRaid01 && t.runningType != 2)
            a.slotPresent = {1, 0, 1, 0};

        const auto rows = ArrayProperties(c, 2);
        ASSERT_EQ(rows.size(), 6u);
        EXPECT_EQ(rows[0].value, "KovRAID_SET0");
        EXPECT_EQ(rows[1].value, t.status);
        EXPECT_EQ(rows[2].value, t.action);
        EXPECT_EQ(rows[3].value, t.boot);
        EXPECT_EQ(rows[4].value, t.capacity);
        EXPECT_EQ(rows[5].value, t.block);

        const ArrayDetails details = ArrayDetailsFor(c, &a);
        EXPECT_EQ(details.status, t.status);
        EXPECT_EQ(details.capacity, t.detailCapacity);
        EXPECT_EQ(details.blockSize, t.block);
        // Members are listed in slot order with one-based ports, found through each diskIndex:
        // disk 0 on port 0 reads SATA-1. Each line, the last included, ends in CR LF.
        EXPECT_EQ(details.members, "KOV KD-976M  (SATA-1)\r\nKOV KD-976M  (SATA-2)\r\n");
    }
}

TEST(InfoViewRules, FeatureAndPortLists) {
    ControllerRecord c = controllerWithDisk();
    DiskRecord& d = c.disks[4];
    // The flags below are set in the order of rows 2 to 10, after location and speed. Their mixed
    // values make a list shifted by one row fail.
    d.sataGen = 2;
    d.ncq = 1;
    d.hostPmRequests = 0;
    d.dipm = 1;
    d.dmaSetupAutoActivate = 0;
    d.nonZeroBufferOffsets = 0;
    d.phyEventCounters = 1;
    d.settingsPreservation = 1;
    d.asyncNotification = 0;
    d.inOrderDelivery = 1;
    const auto rows = FeatureProperties(c, 4);
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0].value, "SATA - 2");
    EXPECT_EQ(rows[1].value, "Supports Serial ATA Gen-2 signaling speed");
    const char* expected[] = {"Supported",     "Not Supported", "Supported",
                              "Not Supported", "Not Supported", "Supported",
                              "Supported",     "Not Supported", "Supported"};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(rows[2 + k].value, expected[k]) << rows[2 + k].label;
    // d refers into c, so the next call sees the change. Texts are compared whole: the Gen-1 one
    // carries its speed in brackets, the Gen-2 one does not.
    d.sataGen = 1;
    EXPECT_EQ(FeatureProperties(c, 4)[1].value,
              "Supports Serial ATA Gen-1 signaling speed (1.5Gbps)");

    c.ports[0].subportCount = 4;
    c.ports[0].ncqSupported = 1;
    c.ports[0].pmSupported = 0;
    const auto port = PortProperties(c, 0);
    EXPECT_EQ(port[0].value, "4");
    EXPECT_EQ(port[1].value, "Supported");
    EXPECT_EQ(port[2].value, "Not Supported");
}

TEST(InfoViewRules, TreeItemDataRoundTrips) {
    EXPECT_EQ(PortMultiplierItemData(0), 0x110000u);
    EXPECT_EQ(DecodeTreeItem(PortMultiplierItemData(1)).kind, TreeItemRef::Port);
    EXPECT_EQ(DecodeTreeItem(PortMultiplierItemData(1)).index, 1);
    EXPECT_EQ(DecodeTreeItem(DiskItemData(0)).kind, TreeItemRef::Disk);
    // A member's item data also carries its array, but decoding gives a plain disk reference: the
    // array 3 is dropped and disk 9 remains.
    EXPECT_EQ(DecodeTreeItem(MemberItemData(3, 9)).index, 9);
    EXPECT_EQ(DecodeTreeItem(MemberItemData(3, 9)).kind, TreeItemRef::Disk);
    EXPECT_EQ(DecodeTreeItem(ArrayItemData(15)).kind, TreeItemRef::Array);
    EXPECT_EQ(DecodeTreeItem(ArrayItemData(15)).index, 15);
}

TEST(InfoViewRules, ControlsFollowTheController) {
    ControllerRecord c = controllerWithDisk();
    // The 0xFF fill would otherwise leave a non-zero count here.
    c.arrayCount = 0;
    c.sataDiskCount = 1;
    EXPECT_FALSE(InfoControlsFor(c).result);
    EXPECT_FALSE(InfoControlsFor(c).viewRadios);

    c.arrayCount = 1;
    c.ports[0].valid = 1;
    c.ports[0].pmAttached = 1;
    InfoControls r2 = InfoControlsFor(c);
    EXPECT_TRUE(r2.result && r2.viewRadios && r2.featureRadio);
    EXPECT_FALSE(r2.changeSetting || r2.reenumerate || r2.portRadios[0]); // never on an R2

    c.family = 4;
    c.sataDiskCount = 0;
    InfoControls r4 = InfoControlsFor(c);
    EXPECT_FALSE(r4.featureRadio);
    EXPECT_TRUE(r4.changeSetting && r4.reenumerate && r4.portRadios[0]);
    EXPECT_FALSE(r4.portRadios[1]);

    // The lambda builds its own controller, so c keeps its state. Zeros in controllerInfo refuse a
    // family 2 controller, while the 0xFF fill did not: r2 above was offered its results.
    EXPECT_TRUE(PageRefusesController([] {
        ControllerRecord old = controllerWithDisk();
        old.controllerInfo = {0, 0, 0};
        return old;
    }()));
    // The same zeros on family 4 are accepted, so the refusal depends on the family as well.
    c.controllerInfo = {0, 0, 0};
    EXPECT_FALSE(PageRefusesController(c)); // family 4

    // An R2 that the driver-version test refuses offers nothing, not even a view.
    c.family = 2;
    // arrayCount is still 1, which was enough for the result and view controls of r2, so their
    // absence here comes from the refusal.
    const InfoControls refused = InfoControlsFor(c);
    EXPECT_FALSE(refused.result || refused.viewRadios || refused.featureRadio);
}

TEST(InfoTree, NodesFollowTheFamilyAndThePortMultipliers) {
    using Record = InfoTreeNode::Record;
    // Turns each node into one line, so a whole tree is compared at once, order included. parent
    // is a position in the same list, or -1 for a top-level node.
    auto summary = [](const std::vector<InfoTreeNode>& nodes) {
        std::vector<std::string> lines;
        for (const InfoTreeNode& n : nodes)
            lines.push_back(n.text + " image " + std::to_string(n.image) + " data " +
                            std::to_string(n.data) + " parent " + std::to_string(n.parent) +
                            (n.expanded ? " expanded" : ""));
        return lines;
    };
    ControllerRecord c = controllerWithDisk(); // an R2, a disk on port 2
    EXPECT_EQ(summary(PhysicalTreeNodes(c)),
              std::vector<std::string>{"KOV KD-976M image 1 data 5 parent -1"});

    // An R4 scans two ports: a port multiplier with disks at subports 0 and 2 on the first,
    // an optical drive on the second; a disk record on port 3 is not looked at.
    c.family = 4;
    c.ports[0].pmAttached = 1;
    // The copies must be made before disk 4 becomes the optical drive. They keep its port field of
    // 1, yet D0 and D2 appear below port 0's multiplier: the tree places disks by record index.
    for (int d : {0, 2, 8}) {
        c.disks[d] = c.disks[4];
        setText(c.disks[d].model, ("D" + std::to_string(d)).c_str());
    }
    c.disks[4].isAtapi = 1;
    setText(c.disks[4].model, "OPTICAL");
    c.disks[4].sataCapsValid = 0;
    // 1114112 is 0x110000, the item data of port 0's multiplier. A disk's data is its index plus
    // one, so disk 2 carries 3.
    const auto physical = PhysicalTreeNodes(c);
    EXPECT_EQ(summary(physical),
              (std::vector<std::string>{"Port Multiplier 1 image 0 data 1114112 parent -1 expanded",
                                        "D0 image 1 data 1 parent 0", "D2 image 1 data 3 parent 0",
                                        "OPTICAL image 2 data 5 parent -1"}));
    EXPECT_EQ(physical[0].record, Record::Port);
    EXPECT_EQ(physical[2].record, Record::Disk);
    EXPECT_EQ(physical[2].index, 2);

    // This tree is flat and has no multiplier node. Disk 8, which the physical tree passes over,
    // is listed here, and the optical drive is not.
    EXPECT_EQ(
        summary(FeatureTreeNodes(c)),
        (std::vector<std::string>{"D0 image 0 data 1 parent -1", "D2 image 0 data 3 parent -1",
                                  "D8 image 0 data 9 parent -1"}));

    // Arrays: only on a controller that has some; members in member order.
    c.arrayCount = 0;
    EXPECT_TRUE(ArrayTreeNodes(c).empty());
    c.arrayCount = 1;
    ArrayRecord& a = c.arrays[2];
    // The other array entries stay filled with 0xFF and get no node.
    a.exists = 1;
    a.type = 2;
    a.presentMembers = 2;
    setText(a.name, "KovRAID0_SET0");
    // Member order is deliberately the reverse of disk order, so a tree sorted by disk index would
    // fail.
    a.members[0].diskIndex = 2;
    a.members[1].diskIndex = 0;
    const auto arrays = ArrayTreeNodes(c);
    // Array data is (index + 1) * 256, so array 2 gives 768. A member adds its disk index plus
    // one: disk 2 gives 771 and disk 0 gives 769.
    EXPECT_EQ(
        summary(arrays),
        (std::vector<std::string>{"KovRAID0_SET0 image 1 data 768 parent -1 expanded",
                                  "D2 image 0 data 771 parent 0", "D0 image 0 data 769 parent 0"}));
    EXPECT_EQ(arrays[2].record, Record::Member);
    EXPECT_EQ(arrays[2].member, 1);
}

TEST(DeletePageText, NotesByTypeAndOption) {
    ArrayRecord a;
    std::memset(&a, 0xFF, sizeof a);
    setText(a.name, "KovRAID1_SET0");
    a.type = kTypeRaid1;
    EXPECT_EQ(DeleteNote(&a, 0), "<Delete Note>\r\n After deleting KovRAID1_SET0, two members "
                                 "changed as single disk !\r\n The data of both are the same as "
                                 "KovRAID1_SET0.");
    EXPECT_EQ(RebuildNote(&a), "<Rebuild Note>\r\n If both broken MIRROR and single disk exist, "
                               "REBUILD option is available.");
    a.type = kTypeRaid01;
    // rfind from position 0 can match only at the start, so this checks the prefix alone. The
    // option selects the note: 1 for degrading, 0 for deleting.
    EXPECT_EQ(DeleteNote(&a, 1).rfind("<Degrade Note>", 0), 0u);
    EXPECT_EQ(DeleteNote(&a, 0).rfind("<Delete Note>\r\n The degrading option", 0), 0u);
    EXPECT_EQ(DeleteNote(nullptr, 0),
              "<Delete/Degrade Note>\r\n Delete/Degrade is available when raid array existing.");
    EXPECT_EQ(RebuildNote(nullptr), "<Rebuild Note>\r\n If broken Mirror/Raid 0+1 confirm "
                                    "rebuilding requests and single disk exist,\r\n REBUILD "
                                    "option would be available.");
    // The controller is value-initialised here, not filled with 0xFF. With a null array there is
    // nothing to look up, and every field must read "-" rather than be empty.
    const ArrayDetails none = ArrayDetailsFor(ControllerRecord{}, nullptr);
    for (const std::string& field : {none.status, none.capacity, none.bootAbility, none.blockSize,
                                     none.completedRaid0, none.members})
        EXPECT_EQ(field, "-");
}

} // namespace
} // namespace kov::test
