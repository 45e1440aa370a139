// Moving single disks between the create page's lists, and the disk information text.
#include "raid/pages/CreateSelection.h"

#include "tests/pages/PagesFixture.h"

#include "raid/pages/CreateArray.h"

namespace kov::test {
namespace {

// Exercises the create page's selection as plain data, with no window: select turns a row of a
// list into a disk index, and add and remove then move that disk between the available, source and
// destination lists. A completed add uses the choice up, so each further move needs a new select.
// The information text is tested apart from this, on a controller record filled in by hand.
CreateSelection fourDisks() {
    CreateSelection s;
    for (std::uint8_t k = 0; k < 4; ++k)
        s.table.entries[k] = {static_cast<std::uint8_t>(k * 4), kRoleAvailable};
    s.table.count = 4;
    return s;
}
using Disks = std::vector<std::uint8_t>;

TEST(CreateSelection, FirstAddIsTheSourceTheRestDestinations) {
    CreateSelection s = fourDisks();
    EXPECT_FALSE(s.add()); // nothing chosen in the available list
    s.select(CreateList::Available, 2);
    // The choice is kept as a disk index, not a row: row 2 of 0, 4, 8, 12 is disk 8.
    EXPECT_EQ(s.selectedDisk, 8);
    EXPECT_TRUE(s.add());
    EXPECT_EQ(s.disksIn(CreateList::Source), Disks{8});
    EXPECT_EQ(s.selectedDisk, CreateSelection::kNone);
    EXPECT_FALSE(s.add()); // the choice went with the move
    s.select(CreateList::Available, 0);
    EXPECT_TRUE(s.add());
    s.select(CreateList::Available, 1); // disk 12 now
    EXPECT_TRUE(s.add());
    EXPECT_EQ(s.disksIn(CreateList::Destination), (Disks{0, 12}));
    EXPECT_EQ(s.disksIn(CreateList::Available), Disks{4});

    // Removing the source while destinations exist: the next ADD fills the source again.
    s.select(CreateList::Source, 0);
    EXPECT_TRUE(s.remove());
    EXPECT_FALSE(s.sourceChosen);
    EXPECT_EQ(s.disksIn(CreateList::Available), (Disks{4, 8}));
    s.select(CreateList::Available, 0);
    // An empty source is filled before the destinations grow, so disk 4 goes there although 0 and
    // 12 are already destinations.
    EXPECT_TRUE(s.add());
    EXPECT_EQ(s.disksIn(CreateList::Source), Disks{4});

    // A double-click in the destination list returns that disk.
    EXPECT_TRUE(s.removeFrom(CreateList::Destination, 1));
    EXPECT_EQ(s.disksIn(CreateList::Destination), Disks{0});
    // Only one row is left, so row 5 names no disk and nothing may move.
    EXPECT_FALSE(s.removeFrom(CreateList::Destination, 5));
    EXPECT_FALSE(s.remove()); // nothing selected
}

TEST(CreateSelection, RemoveOfAnAvailableDiskKeepsItChosenForAdd) {
    CreateSelection s = fourDisks();
    s.select(CreateList::Available, 1);
    // The refusal must leave the choice alone, or the add that follows would have nothing to move.
    EXPECT_FALSE(s.remove());
    EXPECT_EQ(s.selectedDisk, 4);
    EXPECT_TRUE(s.add());
    EXPECT_EQ(s.disksIn(CreateList::Source), Disks{4});
}

TEST(CreateSelection, DiskInformation) {
    ControllerRecord c{};
    DiskRecord& d = c.disks[4];
    d.port = 1;
    d.subport = 2;
    d.mbrBootable = 1;
    // The two leading spaces belong to the stored text and account for the wide gap after the
    // colon in the expected strings.
    std::strcpy(d.capacityText.data(), "  1.91 GB");
    c.family = 4;
    EXPECT_EQ(DiskInformationText(c, 4),
              "<Disk Information>\r\n     Disk Location : SATA - 2\r\n     Disk Capacity :   1.91 "
              "GB\r\n     Disk boot capability : This HDD is Bootable.");
    // The port's flag decides the form of the location. While it is 0 the subport is ignored and
    // port 1 reads as SATA - 2; once set, port 1 and subport 2 are both shown counted from one.
    c.ports[1].pmAttached = 1;
    d.mbrBootable = 0;
    EXPECT_EQ(DiskInformationText(c, 4),
              "<Disk Information>\r\n     Disk Location : Port 2 - Subport 3\r\n     Disk Capacity "
              ":   1.91 GB\r\n     Disk boot capability : This HDD is Non-Bootable.");
    // kNone is no index into the disk records, so it has to be caught before any lookup.
    EXPECT_EQ(DiskInformationText(c, CreateSelection::kNone),
              "< Disk Information >\r\n     Please select one disk to see its information if "
              "available disks exist !");
}

} // namespace
} // namespace kov::test
