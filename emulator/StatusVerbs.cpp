// status: the controllers, ports, disks and arrays as the driver sees them, and what the driver
// made of "DriverParameter".
#include "emulator/OsServices.h"
#include "emulator/Verbs.h"

#include <iostream>

namespace kov::emu {
namespace {

using nlohmann::json;

// The field is 40 bytes and a name may fill it with no terminator, so the string is built from the
// array's size and then cut at the first NUL. Bytes "Data", NUL, leftovers give "Data"; with no
// NUL, find() returns npos and substr() keeps all 40 characters.
std::string nameText(const std::array<char, 40>& name) {
    std::string s(name.data(), name.size());
    return s.substr(0, s.find('\0'));
}

// The switch has no default, so a compiler that checks enum switches can point out a state added
// later without a text. The "?" after it is reached just for a value outside the three
// enumerators.
std::string driverParameterState(DriverParameterReport::State s) {
    switch (s) {
    case DriverParameterReport::State::Absent:
        return "absent";
    case DriverParameterReport::State::Applied:
        return "applied";
    case DriverParameterReport::State::Unreadable:
        return "unreadable";
    }
    return "?";
}

// Builds the tree that both the status reply and statusJson() send out. The print functions below
// look fields up by these same key strings and read them with typed get<>() calls, so a key
// renamed or a type changed here must be changed there too.
json statusValue(const MachineStatus& st) {
    json root;
    // Set to an array before the loop, so that a machine with no controllers gives [] and not
    // null. "ports", "disks", "arrays" and "physicalDrives" are prepared the same way.
    root["controllers"] = json::array();
    for (const ControllerStatus& c : st.controllers) {
        json jc{{"slot", c.slot},
                {"family", c.family},
                {"instance", c.instance},
                {"target", c.target},
                {"refreshPending", c.refreshPending}};
        jc["ports"] = json::array();
        for (const PortStatus& p : c.ports) {
            const PortInfoRecord& s = p.settings;
            jc["ports"].push_back({{"port", p.port},
                                   {"portMultiplier", p.portMultiplier},
                                   {"ncqSupported", s.ncqSupported},
                                   {"NCQEnable", s.NCQEnable},
                                   {"pmSupported", s.pmSupported},
                                   {"PartialEnable", s.PartialEnable},
                                   {"ICCPartialEnable", s.ICCPartialEnable},
                                   {"ICCPartialTimer", s.ICCPartialTimer},
                                   {"SlumberEnable", s.SlumberEnable},
                                   {"ICCSlumberEnable", s.ICCSlumberEnable},
                                   {"ICCSlumberTimer", s.ICCSlumberTimer}});
        }
        // Disks form one flat list per controller, each with its own port number, and are not
        // nested under "ports"; printController() does the grouping.
        jc["disks"] = json::array();
        for (const DiskStatus& d : c.disks)
            jc["disks"].push_back({{"port", d.address.port},
                                   {"subport", d.address.subport},
                                   {"present", d.present},
                                   {"unstable", d.unstable},
                                   {"atapi", d.atapi},
                                   {"sectors", d.sectors},
                                   {"capacity", d.userCapacity},
                                   {"model", d.model},
                                   {"serial", d.serial},
                                   {"image", d.image},
                                   {"hasConfigSector", d.hasConfigSector},
                                   {"array", d.arrayIndex},
                                   {"physicalDrive", d.physicalDrive}});
        jc["arrays"] = json::array();
        for (const ArrayStatus& a : c.arrays) {
            // The list keeps one entry per member position. Port 0xFF marks a position with no
            // disk, and it becomes null instead of being left out, so the later members keep their
            // places: 0.0, 0xFF, 2.0 gives two objects with a null between them, printed as "0.0 -
            // 2.0".
            json members = json::array();
            for (const MemberPosition& m : a.info.members)
                members.push_back(m.port == 0xFF ? json()
                                                 : json{{"port", m.port}, {"subport", m.subport}});
            // The braced std::uint32_t values turn the record's fields into plain 32-bit numbers
            // before JSON takes them. "broken" is compared with 0 to make it a JSON boolean,
            // because printArray() reads it with get<bool>(), which throws on a number.
            jc["arrays"].push_back({{"index", a.index},
                                    {"type", a.info.type},
                                    {"runningType", a.info.runningType},
                                    {"broken", a.info.broken != 0},
                                    {"memberCount", a.info.memberCount},
                                    {"setId", a.info.setId},
                                    {"capacity", std::uint32_t{a.info.capacity}},
                                    {"blockSize", std::uint32_t{a.info.blockSize}},
                                    {"raid5LogStart", std::uint32_t{a.info.raid5LogStart}},
                                    {"raid5LogLength", std::uint32_t{a.info.raid5LogLength}},
                                    {"name", nameText(a.info.name)},
                                    {"members", members},
                                    {"nonSyncMembers", a.nonSyncMembers},
                                    {"running", a.running},
                                    {"physicalDrive", a.physicalDrive}});
        }
        // The controller is copied into the tree here, so anything to be added to jc must be added
        // before this line.
        root["controllers"].push_back(jc);
    }
    root["physicalDrives"] = json::array();
    for (const PhysicalDriveStatus& p : st.physicalDrives)
        root["physicalDrives"].push_back(
            {{"number", p.number}, {"slot", p.slot}, {"shows", p.description}});
    return root;
}

// Takes the flag first; whatever is left, a misspelt option included, is a usage error. --json is
// kept in the call and not in the request: the daemon's reply is the same either way and just its
// printing differs.
int parseStatus(VerbArgs& args, VerbCall& call, std::string&) {
    call.json = takeFlag(args, "--json");
    return args.empty() ? kVerbDone : kVerbUsage;
}

// Takes one snapshot with status() and converts it. The "driverParameter" key exists just when the
// daemon runs services, which is why printStatus() asks contains() before reading it.
json runStatus(const VerbTarget& target, const json&) {
    json reply{{"ok", true}, {"status", statusValue(target.machine.status())}};
    if (target.services) {
        const DriverParameterReport r = target.services->driverParameter();
        reply["status"]["driverParameter"] = {{"state", driverParameterState(r.state)},
                                              {"error", r.detail}};
    }
    return reply;
}

// One line per disk, port, array and physical drive.
void printDisk(const json& d) {
    // A disk is shown as port.subport, so subport 1 behind port 2 reads "2.1".
    std::cout << "    " << d["port"].get<int>() << "." << d["subport"].get<int>() << "  "
              << d["model"].get<std::string>();
    // Optical drives get no sector count. For the others the count is read as 64 bits, since a
    // 32-bit read would cut off the very sizes the note is for: 4294967295 sectors prints without
    // the note, 4294967296 with it.
    if (d["atapi"].get<bool>())
        std::cout << "  (optical)";
    else
        std::cout << "  " << d["sectors"].get<std::uint64_t>() << " sectors"
                  << (d["sectors"].get<std::uint64_t>() > 0xFFFFFFFFu
                          ? "  (beyond 32-bit counts: never in an array)"
                          : "");
    // An absent disk is still listed. Being unplugged hides the unstable mark, so at most one of
    // the two is printed.
    if (!d["present"].get<bool>())
        std::cout << "  [unplugged]";
    else if (d["unstable"].get<bool>())
        std::cout << "  [unstable]";
    // Index 0 is a real array and drive 0 a real drive, so the tests here and below are for >= 0;
    // a negative number means there is none.
    if (d["array"].get<int>() >= 0)
        std::cout << "  member of array " << d["array"].get<int>();
    if (d["physicalDrive"].get<int>() >= 0)
        std::cout << "  PhysicalDrive" << d["physicalDrive"].get<int>();
    std::cout << "\n";
}

void printArray(const json& a) {
    // Indexed by the array's type number, 1 to 5. Type 0 and numbers past the end must not index
    // the table and show as "?": type 5 prints "RAID 5", type 6 prints "?". A new type needs both
    // an entry here and a wider range check below.
    static const char* types[] = {"?", "JBOD", "RAID 0", "RAID 1", "RAID 0+1", "RAID 5"};
    const int t = a["type"].get<int>();
    std::cout << "  array " << a["index"].get<int>() << ": "
              << (t >= 1 && t <= 5 ? types[t] : types[0]) << " \"" << a["name"].get<std::string>()
              << "\"  " << a["capacity"].get<std::uint32_t>() << " sectors"
              << (a["broken"].get<bool>() ? "  BROKEN" : "")
              << (a["nonSyncMembers"].get<std::uint32_t>() ? "  NON-SYNC" : "") << "  members";
    // Members come out in position order, with "-" for the null that statusValue() stored for an
    // empty position. The null test has to come first, because a null has no "port" to read.
    for (const json& m : a["members"])
        std::cout << " "
                  << (m.is_null() ? std::string("-")
                                  : std::to_string(m["port"].get<int>()) + "." +
                                        std::to_string(m["subport"].get<int>()));
    // An array with a negative drive number is reported as hidden, while printDisk() simply says
    // nothing in that case.
    if (a["physicalDrive"].get<int>() >= 0)
        std::cout << "  PhysicalDrive" << a["physicalDrive"].get<int>();
    else
        std::cout << "  hidden";
    std::cout << "\n";
}

void printController(const json& c) {
    std::cout << "Scsi" << c["slot"].get<int>() << ": " << c["target"].get<std::string>() << "  (R"
              << c["family"].get<int>() << ")"
              << (c["refreshPending"].get<bool>() ? "  [refreshing]" : "") << "\n";
    // Each port walks the controller's whole disk list and prints the disks whose port number
    // matches, which puts them under their port in the order the list has them. A disk is
    // therefore printed through its port's entry in "ports".
    for (const json& p : c["ports"]) {
        std::cout << "  port " << p["port"].get<int>()
                  << (p["portMultiplier"].get<bool>() ? "  port multiplier" : "") << "  NCQ "
                  << p["NCQEnable"].get<int>() << "\n";
        for (const json& d : c["disks"])
            if (d["port"] == p["port"])
                printDisk(d);
    }
    for (const json& a : c["arrays"])
        printArray(a);
}

// Expects the inner "status" object, not the whole reply. The output runs from controllers through
// the driver parameter to the physical drives.
void printStatus(const json& st) {
    for (const json& c : st["controllers"])
        printController(c);
    if (st.contains("driverParameter")) {
        const json& d = st["driverParameter"];
        std::cout << "DriverParameter: " << d["state"].get<std::string>();
        // The detail text is empty when there is nothing to explain, and then the state stands
        // alone without parentheses.
        if (!d["error"].get<std::string>().empty())
            std::cout << " (" << d["error"].get<std::string>() << "; no setting changed)";
        std::cout << "\n";
    }
    for (const json& p : st["physicalDrives"])
        std::cout << "PhysicalDrive" << p["number"].get<int>() << ": Scsi" << p["slot"].get<int>()
                  << " " << p["shows"].get<std::string>() << "\n";
}

// The reply was parsed from JSON text, so its strings are already valid UTF-8 and the strict
// dump() used here does not throw on them.
int printStatusReply(const VerbCall& call, const json& reply, std::string&) {
    if (call.json)
        std::cout << reply["status"].dump(2) << "\n";
    else
        printStatus(reply["status"]);
    return kVerbDone;
}

// The row leaves needsServices at false, so status also works on a daemon without services;
// runStatus() checks the pointer itself.
constexpr Verb kVerbs[] = {
    {.name = "status",
     .words = "status",
     .help = "status [--json]",
     .usage = "status takes only --json",
     .parse = parseStatus,
     .run = runStatus,
     .print = printStatusReply},
};

} // namespace

// The span points into a table with static storage, so it stays valid for the whole run of the
// program.
std::span<const Verb> statusVerbs() {
    return kVerbs;
}

// Model, serial and array names may hold bytes that are not UTF-8, and dump() throws on those by
// default. The replace handler writes U+FFFD for them instead.
std::string statusJson(const MachineStatus& status) {
    return statusValue(status).dump(2, ' ', false, json::error_handler_t::replace);
}

} // namespace kov::emu
