/*
 * Turns one JSON request into a call on a Machine and the outcome into one JSON reply. runCommand
 * parses the text and hands the value to run, which matches the verb, checks the arguments through
 * integer and address, and only then calls the machine. Bad arguments and failed machine calls
 * come back as ok false with an error text, and exceptions leaving run are given the same shape.
 * statusJson goes the other way, from a status snapshot to text, which run parses again to nest it
 * in its reply. Nothing is kept here between requests: what one verb leaves for the next lives in
 * the Machine.
 */
#include "emulator/Commands.h"

#include "emulator/Hex.h"

#include <nlohmann/json.hpp>

namespace kov::emu {
namespace {

using nlohmann::json;

// 16 << 20 is 16,777,216 bytes; divided by 512 it gives the 32768 sectors named in the error texts
// below. It bounds the buffers sized from a request's count.
constexpr std::uint64_t kMaxArrayTransfer = 16u << 20; // bytes per array read/write

json fail(const std::string& message) {
    return {{"ok", false}, {"error", message}};
}
json done() {
    return {{"ok", true}};
}
json fromResult(const Result& r) {
    return r ? done() : fail(r.error);
}

// On false, out may already hold the value that was out of range, so callers must give up rather
// than go on with it. A missing key leaves out as it was, and so does a number written as 1.0,
// which JSON parsing stores as floating point.
bool integer(const json& req, const char* key, std::int64_t& out, std::int64_t lo,
             std::int64_t hi) {
    const auto it = req.find(key);
    if (it == req.end() || !it->is_number_integer())
        return false;
    // Numbers from 2^63 to 2^64 - 1 count as integers too and turn negative here. They are still
    // refused, because the lower bounds passed in this file are 0 or more.
    out = it->get<std::int64_t>();
    return out >= lo && out <= hi;
}

// Fills at only when every part passes. The subport may be left out: slot 1 and port 2 alone give
// {1, 2, 0}.
bool address(const json& req, DiskAddress& at) {
    std::int64_t slot = 0, port = 0, subport = 0;
    if (!integer(req, "slot", slot, 0, 6) || !integer(req, "port", port, 0, 3))
        return false;
    // A subport that is present but wrong fails the request; it does not fall back to 0.
    if (req.contains("subport") && !integer(req, "subport", subport, 0, 3))
        return false;
    at = {static_cast<int>(slot), static_cast<int>(port), static_cast<int>(subport)};
    return true;
}

json faultJson(const DiskFault& f) {
    return {{"id", f.id},
            {"slot", f.disk.slot},
            {"port", f.disk.port},
            {"subport", f.disk.subport},
            {"kind", f.kind == IoKind::Read ? "read" : "write"},
            {"lba", f.firstLba},
            {"count", f.sectorCount},
            {"times", f.times}};
}

// Expects any parsed JSON value and checks for itself that it is an object with a text verb. Keys
// a verb does not use are ignored. An optional flag of the wrong type makes value() throw, which
// runCommand turns into a reply.
json run(Machine& m, const json& req) {
    if (!req.is_object() || !req.contains("verb") || !req["verb"].is_string())
        return fail("request without a verb");
    const std::string verb = req["verb"];
    DiskAddress at;
    // statusJson has already replaced bytes that are not UTF-8, so parsing its text back does not
    // stumble over them.
    if (verb == "status")
        return {{"ok", true}, {"status", json::parse(statusJson(m.status()))}};
    if (verb == "restart") {
        m.restart();
        return done();
    }
    if (verb == "plug" || verb == "unplug" || verb == "unstable") {
        if (!address(req, at))
            return fail("plug, unplug and unstable need slot, port and subport");
        if (verb == "plug")
            return fromResult(m.plug(at, req.value("blank", false)));
        if (verb == "unstable")
            return fromResult(m.makeUnstable(at));
        return fromResult(m.unplug(at, req.value("safe", false)));
    }
    if (verb == "fault-add") {
        DiskFault f;
        // These values stand when the request leaves count or times out. The ranges checked below
        // start at 0 or 1 and times ends at 0xFFFFFFFF, so the unsigned casts further down keep
        // each number as given.
        std::int64_t lba = 0, count = 1, times = 0;
        if (!address(req, at) || !integer(req, "lba", lba, 0, INT64_MAX) ||
            (req.contains("count") && !integer(req, "count", count, 1, INT64_MAX)) ||
            (req.contains("times") && !integer(req, "times", times, 0, 0xFFFFFFFF)))
            return fail("fault add needs slot, port, subport, lba and optionally count, times");
        const std::string kind = req.value("kind", "");
        if (kind != "read" && kind != "write")
            return fail("fault kind must be read or write");
        f.disk = at;
        f.kind = kind == "read" ? IoKind::Read : IoKind::Write;
        f.firstLba = static_cast<std::uint64_t>(lba);
        f.sectorCount = static_cast<std::uint64_t>(count);
        f.times = static_cast<std::uint32_t>(times);
        // The caller needs this id to remove the single fault later through fault-clear.
        const int id = m.addDiskFault(f);
        return {{"ok", true}, {"id", id}};
    }
    if (verb == "fault-list") {
        // Starting from an array makes an empty list come out as []; a default json value would
        // come out as null.
        json list = json::array();
        for (const DiskFault& f : m.diskFaults())
            list.push_back(faultJson(f));
        return {{"ok", true}, {"faults", list}};
    }
    // With an id this removes one disk fault. Without one it drops all disk faults and the request
    // faults as well, which fault-list does not show.
    if (verb == "fault-clear") {
        std::int64_t id = 0;
        if (req.contains("id")) {
            // The machine is asked only when the id is in range, so a malformed id and an unknown
            // one get the same answer.
            if (!integer(req, "id", id, 1, INT32_MAX) || !m.removeDiskFault(static_cast<int>(id)))
                return fail("no fault with that id");
            return done();
        }
        m.clearDiskFaults();
        m.clearRequestFaults();
        return done();
    }
    if (verb == "disk-fill") {
        // An omitted lba or count reaches fillDisk as 0, so it cannot be told from an explicit 0
        // there.
        std::int64_t seed = 0, lba = 0, count = 0;
        if (!address(req, at) || !integer(req, "seed", seed, 0, INT64_MAX) ||
            (req.contains("lba") && !integer(req, "lba", lba, 0, INT64_MAX)) ||
            (req.contains("count") && !integer(req, "count", count, 0, INT64_MAX)))
            return fail("disk fill needs slot, port, subport, seed and optionally lba, count");
        return fromResult(m.fillDisk(at, static_cast<std::uint64_t>(seed),
                                     static_cast<std::uint64_t>(lba),
                                     static_cast<std::uint64_t>(count)));
    }
    if (verb == "array-read" || verb == "array-write") {
        std::int64_t slot = 0, index = 0, lba = 0, count = 0;
        if (!integer(req, "slot", slot, 0, 6) || !integer(req, "index", index, 0, 15) ||
            !integer(req, "lba", lba, 0, INT64_MAX))
            return fail("array read and write need slot, index and lba");
        if (verb == "array-read") {
            // Must come before the allocation: the count decides the buffer's size, at most 32768
            // * 512 bytes.
            if (!integer(req, "count", count, 1,
                         static_cast<std::int64_t>(kMaxArrayTransfer / 512)))
                return fail("array read needs a count of 1 to 32768 sectors");
            // readArray gets no separate count; the length of this buffer says how much to read.
            std::vector<std::uint8_t> data(static_cast<std::size_t>(count) * 512);
            const Result r = m.readArray(static_cast<int>(slot), static_cast<int>(index),
                                         static_cast<std::uint64_t>(lba), data);
            if (!r)
                return fail(r.error);
            return {{"ok", true}, {"data", toHex(data)}};
        }
        std::vector<std::uint8_t> data;
        // A seed takes precedence: when it is present, a data key in the same request is not
        // looked at.
        if (req.contains("seed")) {
            std::int64_t seed = 0;
            if (!integer(req, "seed", seed, 0, INT64_MAX) ||
                !integer(req, "count", count, 1,
                         static_cast<std::int64_t>(kMaxArrayTransfer / 512)))
                return fail("array write with a seed needs a count of 1 to 32768 sectors");
            data.resize(static_cast<std::size_t>(count) * 512);
            // Each sector is generated from the seed and its own LBA. With lba 100 and count 3 the
            // calls get 100, 101 and 102 and fill bytes 0-511, 512-1023 and 1024-1535.
            for (std::int64_t k = 0; k < count; ++k)
                Machine::seededSector(
                    static_cast<std::uint64_t>(seed), static_cast<std::uint64_t>(lba + k),
                    std::span(data).subspan(static_cast<std::size_t>(k) * 512, 512));
        } else if (!req.contains("data") || !req["data"].is_string() ||
                   !fromHex(req["data"].get<std::string>(), data) || data.empty() ||
                   data.size() % 512 != 0 || data.size() > kMaxArrayTransfer) {
            // The conditions above run left to right: the type is tested before get, and fromHex
            // has filled data before its size is tested. 1024 decoded bytes pass as two sectors;
            // 1000 do not.
            return fail("array write needs whole sectors of data (at most 16 MiB)");
        }
        return fromResult(m.writeArray(static_cast<int>(slot), static_cast<int>(index),
                                       static_cast<std::uint64_t>(lba), data));
    }
    return fail("unknown verb \"" + verb + "\"");
}

// The field need not end in a NUL. When all 40 characters are used, find returns npos and substr
// keeps the whole name.
std::string nameText(const std::array<char, 40>& name) {
    std::string s(name.data(), name.size());
    return s.substr(0, s.find('\0'));
}

} // namespace

std::string runCommand(Machine& machine, const std::string& request) {
    // The false turns exceptions off, so text that is not JSON comes back as a discarded value.
    const json req = json::parse(request, nullptr, false);
    if (req.is_discarded())
        return fail("the request is not JSON").dump();
    try {
        // Without the replace handler, dump would throw on a string that is not valid UTF-8, and
        // the whole reply would be lost.
        return run(machine, req).dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const std::exception& e) { // json type errors from unexpected value types
        // A standard exception thrown by a machine call ends here as well and gets the same
        // prefix.
        return fail(std::string("bad request: ") + e.what()).dump();
    }
}

std::string statusJson(const MachineStatus& st) {
    json root;
    // The lists are made arrays up front so that an empty one is written as [] and readers need no
    // case for null.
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
            json members = json::array();
            // Port 0xFF marks a position without a disk. It is written as null instead of being
            // skipped, so an entry's index in the list remains its position in the array.
            for (const MemberPosition& m : a.info.members)
                members.push_back(m.port == 0xFF ? json()
                                                 : json{{"port", m.port}, {"subport", m.subport}});
            // The braces make plain 32-bit numbers of the record's fields and would not compile if
            // that narrowed them. The broken field is a number in the record and a boolean here.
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
        root["controllers"].push_back(jc);
    }
    root["physicalDrives"] = json::array();
    for (const PhysicalDriveStatus& p : st.physicalDrives)
        root["physicalDrives"].push_back(
            {{"number", p.number}, {"slot", p.slot}, {"shows", p.description}});
    // Model, serial and array names are text from disks and may hold any bytes, hence the replace
    // handler here too.
    return root.dump(2, ' ', false, json::error_handler_t::replace);
}

} // namespace kov::emu
