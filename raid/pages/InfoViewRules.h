#pragma once
// What the device information page shows: its views (title, icon, columns, rows), the rows of
// its property lists and the rule behind every value, the data of its tree items, and which
// of its controls a controller allows.
#include "library/RaidInventory.h"
#include "raid/pages/ControllerAccess.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kov {

enum InfoView : int {
    kPhysicalView = 0,
    kArrayView = 1,
    kFeatureView = 2,
    kPortView = 3,
    kNoView = 10,
};

struct InfoViewSpec {
    const char* title;
    int icon; // resource number
    const char* column1;
    int width1; // pixels
    const char* column2;
    int width2;
    int rows; // 0: labels only of no view
};

// The view's title, icon, columns and row count; view 10 has an empty title, the physical
// view's columns and no rows.
const InfoViewSpec& InfoViewSpecOf(int view);

// One property of a list: its label (an odd row) and the value of column 2 ("" when no item
// is chosen). Row 2k + 1 of the list carries property k; even rows are blank spacers.
struct InfoProperty {
    const char* label;
    std::string value;
};

// The properties of a view for one item; with a negative index only the labels.
std::vector<InfoProperty> PhysicalProperties(const ControllerRecord& c, int disk);
std::vector<InfoProperty> ArrayProperties(const ControllerRecord& c, int array);
std::vector<InfoProperty> FeatureProperties(const ControllerRecord& c, int disk);
std::vector<InfoProperty> PortProperties(const ControllerRecord& c, int port);

// "SATA - %d", or "Port %d - Subport %d" behind a port multiplier of an R4 controller.
std::string DiskLocationText(const ControllerRecord& c, const DiskRecord& d);

// "Normal %s", "Broken %s", "Non-Sync %s" for member states 0, 1, 2; "-" otherwise.
std::string ArrayStatusText(std::uint8_t state, std::uint32_t type);

// The member state of the disk of the array's first member entry (0xFF when there is none).
std::uint8_t ArrayState(const ControllerRecord& c, const ArrayRecord& a);

// "Kov  M7(R2)  Raid Controller" / "Kov  M7(R4)  Raid Controller".
std::string ControllerListEntry(const ControllerRecord& c);

// Tree item data.
std::uint32_t DiskItemData(int disk);
std::uint32_t PortMultiplierItemData(int port);
std::uint32_t ArrayItemData(int array);
std::uint32_t MemberItemData(int array, int disk);

struct TreeItemRef {
    enum Kind { Port, Disk, Array } kind;
    int index;
};
TreeItemRef DecodeTreeItem(std::uint32_t data);

// Which controls EnableInfoViews leaves enabled for a controller: none for a controller the
// driver-version test refuses.
struct InfoControls {
    bool result = false; // the controller has an array: a view can be chosen
    bool viewRadios = false;
    bool featureRadio = false;
    bool changeSetting = false;
    bool reenumerate = false;
    std::array<bool, 4> portRadios{};
};
InfoControls InfoControlsFor(const ControllerRecord& c);

// "Change Setting" opens the power-management dialog when port 0 or 1 supports it.
bool UsesSataFeatureDialog(const ControllerRecord& c);

} // namespace kov
