/*
 * Turns a finished inventory into one of two outputs: a JSON document or text tables. Both entry
 * points walk the first controllerCount controllers and hand each record with its index to a
 * helper for that kind of record. The JSON side writes each slot of a controller, used or not, so
 * a position in the output equals the slot number. The text side skips slots that are not valid,
 * present or existing, and sends its formatted lines through appendf. The inventory is only read
 * and nothing is kept between calls, so the two sides can run in either order.
 */
#include "tools/kovraidctl/InfoReport.h"

#include "library/RecordText.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace kov::cli {
namespace {

using json = nlohmann::ordered_json;

// A text field as JSON: null while every byte is still unset, else its characters up to the
// terminator, bytes above 0x7F taken as Latin-1 so the document stays valid UTF-8.
template <std::size_t N> json textJson(const std::array<char, N>& field) {
    // Only a field made up entirely of 0xFF counts as unset. A field that starts with its
    // terminator is set but empty and gives "", so readers can tell the two apart.
    if (std::all_of(field.begin(), field.end(), [](char c) { return c == '\xFF'; }))
        return nullptr;
    std::string utf8;
    for (char c : recordText(field)) {
        // Plain char may be signed, and then 0xE9 would be negative, pass the test below as ASCII
        // and be copied as a lone byte. The JSON library throws on such invalid UTF-8 when the
        // document is dumped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // Latin-1 codes equal the Unicode code points, so two bytes are enough. For 0xE9 the
            // first is 0xC0 | 3 = 0xC3 and the second is 0x80 | 0x29 = 0xA9.
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

// Runs for empty slots too, so a reader has to look at "present" before using the other values.
// The flags and numbers go out raw; only the three text fields pass through textJson.
json diskJson(const DiskRecord& d, int index) {
    // The braces become a JSON object because each inner list is a pair that starts with a string.
    // One inner list of another length would turn the whole record into an array. The ordered type
    // keeps the keys in the order written here.
    return {
        {"index", index},
        {"deviceTreeItem", d.deviceTreeItem},
        {"present", d.present},
        {"isAtapi", d.isAtapi},
        {"hasConfig", d.hasConfig},
        {"configBootMark", d.configBootMark},
        {"mbrBootable", d.mbrBootable},
        {"configDirty", d.configDirty},
        {"atSubportZero", d.atSubportZero},
        {"sataCapsValid", d.sataCapsValid},
        {"port", d.port},
        {"subport", d.subport},
        {"capacity", d.capacity},
        {"capacityOverflow", d.capacityOverflow},
        {"currentMode", d.currentMode},
        {"pioMode", d.pioMode},
        {"mwdmaMode", d.mwdmaMode},
        {"udmaMode", d.udmaMode},
        {"ataVersion", d.ataVersion},
        {"lba48", d.lba48},
        {"dmaActive", d.dmaActive},
        {"arrayIndex", d.arrayIndex},
        {"model", textJson(d.model)},
        {"capacityText", textJson(d.capacityText)},
        {"serial", textJson(d.serial)},
        {"configLba", d.configLba},
        {"configType", d.configType},
        {"configMemberCount", d.configMemberCount},
        {"configNonSync", d.configNonSync},
        {"configSetId", d.configSetId},
        {"configBootByte", d.configBootByte},
        {"memberState", d.memberState},
        {"configCapacity", d.configCapacity},
        {"featureTreeItem", d.featureTreeItem},
        {"sataGen", d.sataGen},
        {"hostPmRequests", d.hostPmRequests},
        {"dipm", d.dipm},
        {"dmaSetupAutoActivate", d.dmaSetupAutoActivate},
        {"nonZeroBufferOffsets", d.nonZeroBufferOffsets},
        {"phyEventCounters", d.phyEventCounters},
        {"settingsPreservation", d.settingsPreservation},
        {"asyncNotification", d.asyncNotification},
        {"inOrderDelivery", d.inOrderDelivery},
        {"ncq", d.ncq},
    };
}

// The member list covers each of the kMembersPerArray entries whatever memberCount says, so unused
// entries appear with their unset values.
json arrayJson(const ArrayRecord& a, int index) {
    json members = json::array();
    for (int k = 0; k < kMembersPerArray; ++k)
        members.push_back({{"index", k},
                           {"diskIndex", a.members[k].diskIndex},
                           {"memberTreeItem", a.members[k].memberTreeItem}});
    return {
        {"index", index},
        {"arrayTreeItem", a.arrayTreeItem},
        {"exists", a.exists},
        {"bootMarked", a.bootMarked},
        {"bootable", a.bootable},
        {"type", a.type},
        {"runningType", a.runningType},
        {"memberCount", a.memberCount},
        {"presentMembers", a.presentMembers},
        {"setId", a.setId},
        {"blockSize", a.blockSize},
        {"capacity", a.capacity},
        {"capacityText", textJson(a.capacityText)},
        {"name", textJson(a.name)},
        {"broken", a.broken},
        {"nonSync", a.nonSync},
        {"raid5LogStart", a.raid5LogStart},
        {"raid5LogLength", a.raid5LogLength},
        {"slotPresent", a.slotPresent},
        {"members", members},
    };
}

// The mixed spelling of the keys follows the record's field names. They are what readers of the
// output look up, so renaming one changes the output format.
json portJson(const PortRecord& p, int index) {
    return {
        {"index", index},
        {"portTreeItem", p.portTreeItem},
        {"valid", p.valid},
        {"subportCount", p.subportCount},
        {"pmAttached", p.pmAttached},
        {"ncqSupported", p.ncqSupported},
        {"NCQEnable", p.NCQEnable},
        {"pmSupported", p.pmSupported},
        {"PartialEnable", p.PartialEnable},
        {"ICCPartialEnable", p.ICCPartialEnable},
        {"ICCPartialTimer", p.ICCPartialTimer},
        {"SlumberEnable", p.SlumberEnable},
        {"ICCSlumberEnable", p.ICCSlumberEnable},
        {"ICCSlumberTimer", p.ICCSlumberTimer},
        {"pmExtra", p.pmExtra},
    };
}

// The three child lists are built first and then copied into the controller's object. Their loops
// run over the fixed slot counts, not over singleDiskCount or arrayCount, which are only reported.
json controllerJson(const ControllerRecord& c, int index) {
    json ports = json::array();
    for (int p = 0; p < kPortsPerController; ++p)
        ports.push_back(portJson(c.ports[p], p));
    json disks = json::array();
    for (int d = 0; d < kDisksPerController; ++d)
        disks.push_back(diskJson(c.disks[d], d));
    json arrays = json::array();
    for (int a = 0; a < kArraysPerController; ++a)
        arrays.push_back(arrayJson(c.arrays[a], a));
    return {
        {"index", index},
        {"selected", c.selected},
        {"devicePath", textJson(c.devicePath)},
        {"family", c.family},
        {"instance", c.instance},
        {"scsiPort", c.scsiPort},
        {"physicalDrivePath", textJson(c.physicalDrivePath)},
        {"controllerInfo", c.controllerInfo},
        {"singleDiskCount", c.singleDiskCount},
        {"arrayCount", c.arrayCount},
        {"sataDiskCount", c.sataDiskCount},
        {"ports", ports},
        {"disks", disks},
        {"arrays", arrays},
    };
}

// Pads to eight digits, so 0x1F gives "0x0000001F". That is ten characters and a terminator, which
// fits the buffer for any 32-bit value.
std::string hex32(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// Keeps an unset byte apart from a real zero: 255 gives "-", 0 gives "0". std::to_string takes the
// byte as an int, so the result is digits and not a character.
std::string byteText(std::uint8_t v) {
    return v == kUnset8 ? "-" : std::to_string(v);
}

// A text field for the tables: "-" while every byte is still unset (the JSON's null).
template <std::size_t N> std::string fieldText(const std::array<char, N>& field) {
    // textJson serves only as the test for an unset field. The text returned comes straight from
    // recordText, so bytes above 0x7F reach the table unconverted, unlike in the JSON.
    const json value = textJson(field);
    return value.is_null() ? "-" : recordText(field);
}

// An unset state, like any other unlisted code, falls through to "-".
const char* memberStateName(std::uint8_t state) {
    switch (state) {
    case 0:
        return "normal";
    case 1:
        return "broken";
    case 2:
        return "non-sync";
    default:
        return "-";
    }
}

// The label depends on dmaActive and on whether udmaMode is set, but the number is currentMode in
// all three cases. With DMA active, udmaMode unset and currentMode 2 the result is "MWDMA 2";
// without DMA and with currentMode unset it is "PIO -".
std::string modeText(const DiskRecord& d) {
    if (d.dmaActive)
        return d.udmaMode != kUnset8 ? "UDMA " + byteText(d.currentMode)
                                     : "MWDMA " + byteText(d.currentMode);
    return "PIO " + byteText(d.currentMode);
}

// The arguments go on to snprintf, so strings must be passed as C strings and each type must match
// its format letter. The formatted text must not be empty, because its last character is looked
// at. A line is cut at 511 characters.
void appendf(std::ostringstream& out, const char* format, auto... args) {
    char line[512];
    std::snprintf(line, sizeof line, format, args...);
    std::string text(line);
    // Padded columns leave blanks at the end of a line.
    const auto end = text.find_last_not_of(' ', text.size() - 1 - (text.back() == '\n'));
    // Only text that ends in a newline is trimmed. For "ab  \n" the search starts at position 3,
    // before the newline, and finds 'b' at 1, so "ab\n" is written. If only blanks precede the
    // newline the search gives npos, npos + 1 wraps to 0, and "\n" alone remains.
    if (text.back() == '\n')
        text = text.substr(0, end + 1) + "\n";
    out << text;
}

void portTable(std::ostringstream& out, const ControllerRecord& c) {
    out << "  Ports\n";
    // Without a valid port the column header is left out as well, and the message depends on the
    // controller family.
    if (std::none_of(c.ports.begin(), c.ports.end(), [](const PortRecord& r) { return r.valid; })) {
        out << (c.family == 2 ? "    (not reported by an R2 controller)\n" : "    (none)\n");
        return;
    }
    // The widths here must match those of the row format below, or the columns no longer line up.
    appendf(out, "    %-5s %-6s %-3s %-9s %-7s %-7s %-6s %-7s %-10s %-8s %-7s %-10s %-8s\n", "port",
            "valid", "PM", "subports", "NCQ sup", "NCQ on", "PM sup", "Partial", "ICCPartial",
            "ICCTimer", "Slumber", "ICCSlumber", "ICCTimer");
    for (int p = 0; p < kPortsPerController; ++p) {
        const PortRecord& r = c.ports[p];
        if (!r.valid)
            continue;
        // The strings made by byteText are temporaries that live until the end of this whole call,
        // so their pointers stay valid while appendf formats the line.
        appendf(out, "    %-5d %-6s %-3s %-9s %-7s %-7s %-6s %-7s %-10s %-8s %-7s %-10s %-8s\n", p,
                r.valid ? "yes" : "no", r.pmAttached ? "yes" : "no",
                byteText(r.subportCount).c_str(), byteText(r.ncqSupported).c_str(),
                byteText(r.NCQEnable).c_str(), byteText(r.pmSupported).c_str(),
                byteText(r.PartialEnable).c_str(), byteText(r.ICCPartialEnable).c_str(),
                byteText(r.ICCPartialTimer).c_str(), byteText(r.SlumberEnable).c_str(),
                byteText(r.ICCSlumberEnable).c_str(), byteText(r.ICCSlumberTimer).c_str());
    }
}

void diskTable(std::ostringstream& out, const ControllerRecord& c) {
    out << "  Disks\n";
    // Set by the first disk that is printed. It delays the header until there is a row to go under
    // it, and after the loop it tells whether "(none)" is needed.
    bool any = false;
    for (int d = 0; d < kDisksPerController; ++d) {
        const DiskRecord& r = c.disks[d];
        if (!r.present)
            continue;
        if (!any)
            appendf(out, "    %-5s %-8s %-40s %-12s %-20s %-8s %-6s %-7s %-6s %-5s %-8s\n", "index",
                    "port.sub", "model", "capacity", "serial", "mode", "SATA", "config", "array",
                    "boot", "state");
        any = true;
        const std::string position = std::to_string(r.port) + "." + std::to_string(r.subport);
        // An ATAPI device shows "ATAPI" as its capacity and no serial. The state is looked up only
        // for a disk with an array index; otherwise a memberState of 0 would show "normal" for a
        // disk that is in no array. The widths are minimums, so a longer text pushes the later
        // columns to the right.
        appendf(out, "    %-5d %-8s %-40s %-12s %-20s %-8s %-6s %-7s %-6s %-5s %-8s\n", d,
                position.c_str(), recordText(r.model).c_str(),
                r.isAtapi ? "ATAPI" : recordText(r.capacityText).c_str(),
                r.isAtapi ? "-" : recordText(r.serial).c_str(), modeText(r).c_str(),
                r.sataCapsValid ? ("gen " + byteText(r.sataGen)).c_str() : "-",
                r.hasConfig ? "yes" : "no", byteText(r.arrayIndex).c_str(),
                r.mbrBootable ? "yes" : "no",
                r.arrayIndex != kUnset8 ? memberStateName(r.memberState) : "-");
    }
    if (!any)
        out << "    (none)\n";
}

void arrayTable(std::ostringstream& out, const ControllerRecord& c) {
    out << "  Arrays\n";
    bool any = false;
    for (int a = 0; a < kArraysPerController; ++a) {
        const ArrayRecord& r = c.arrays[a];
        if (!r.exists)
            continue;
        if (!any)
            appendf(out, "    %-5s %-26s %-40s %-12s %-7s %-8s %-8s %-5s %s\n", "index", "type",
                    "name", "capacity", "block", "members", "state", "boot", "disks");
        any = true;
        std::string disks;
        // The count comes from the record and may be larger than the member table, for instance
        // 255 while unset, so it is capped before it is used as an index. Disks 0 and 2 give
        // "0,2".
        for (int k = 0; k < std::min<int>(r.presentMembers, kMembersPerArray); ++k)
            disks += (k ? "," : "") + byteText(r.members[k].diskIndex);
        // An array can carry both marks; broken is tested first and hides non-sync.
        const char* state = r.broken ? "broken" : r.nonSync ? "non-sync" : "normal";
        const std::string members =
            std::to_string(r.presentMembers) + "/" + std::to_string(r.memberCount);
        // Members reads present/expected, so a two-disk array that has lost one shows "1/2". A
        // type of 0 prints as "-", while another code without a name leaves the column blank.
        appendf(out, "    %-5d %-26s %-40s %-12s %-7u %-8s %-8s %-5s %s\n", a,
                r.type != 0 ? arrayTypeName(r.type) : "-", fieldText(r.name).c_str(),
                fieldText(r.capacityText).c_str(), r.blockSize, members.c_str(), state,
                r.bootable ? "yes" : "no", disks.c_str());
    }
    if (!any)
        out << "    (none)\n";
}

} // namespace

// The results are string literals, so a caller may keep the pointer and must not free it. The JSON
// carries the numeric code instead.
const char* arrayTypeName(std::uint8_t type) {
    switch (type) {
    case 1:
        return "JBOD";
    case 2:
        return "RAID 0 (Stripe)";
    case 3:
        return "RAID 1 (Mirror)";
    case 4:
        return "RAID 0+1 (Stripe-Mirror)";
    case 5:
        return "RAID 5";
    default:
        return "";
    }
}

nlohmann::ordered_json inventoryJson(const RaidInventory& inventory) {
    // Starts as an explicit array so that an inventory without controllers gives [] and not null.
    json controllers = json::array();
    for (int i = 0; i < inventory.controllerCount; ++i)
        controllers.push_back(controllerJson(inventory.controllers[i], i));
    return {{"controllerCount", inventory.controllerCount}, {"controllers", controllers}};
}

// Without controllers the result is an empty string. Each controller gets its summary lines and
// then the three tables, which write their own headings.
std::string inventoryText(const RaidInventory& inventory) {
    std::ostringstream out;
    for (int i = 0; i < inventory.controllerCount; ++i) {
        const ControllerRecord& c = inventory.controllers[i];
        // A blank line goes between controllers, not before the first or after the last.
        if (i)
            out << "\n";
        appendf(out, "Controller %d: %s  R%d (family %d, instance %d, scsiPort %d)\n", i,
                recordText(c.devicePath).c_str(), c.family, c.family, c.instance, c.scsiPort);
        // Held in a named string because it is tested here and its pointer is used in the next
        // statement.
        const std::string drive = recordText(c.physicalDrivePath);
        appendf(out, "  physical drive: %s\n", drive.empty() ? "(none found)" : drive.c_str());
        appendf(out, "  controller info: %s %s %s\n", hex32(c.controllerInfo[0]).c_str(),
                hex32(c.controllerInfo[1]).c_str(), hex32(c.controllerInfo[2]).c_str());
        appendf(out, "  single disks: %d  SATA disks: %d  arrays: %d\n", c.singleDiskCount,
                c.sataDiskCount, c.arrayCount);
        portTable(out, c);
        diskTable(out, c);
        arrayTable(out, c);
    }
    return out.str();
}

} // namespace kov::cli
