#include "emulator/MachineConfig.h"

#include <nlohmann/json.hpp>

#include <set>

namespace kov::emu {
namespace {

using nlohmann::json;

// Reads keys of one object, refusing unknown ones so that a misspelt key is reported.
class Reader {
public:
    // Keeps references to the JSON value and the error string, so both must outlive the Reader.
    // The path in where is put before each message, as in "controllers[0].ports[1]: must be an
    // object".
    Reader(const json& object, std::string where, std::string& error)
        : object_(object), where_(std::move(where)), error_(error) {
        if (!object_.is_object())
            fail("must be an object");
    }
    // Tests the shared string, so a failure in a nested Reader also makes the outer one not ok.
    bool ok() const { return error_.empty(); }
    // Later failures are dropped, so the message names the first problem met.
    void fail(const std::string& what) {
        if (error_.empty())
            error_ = where_ + ": " + what;
    }
    // Records the key even when it is absent, since finish() treats a key never asked for here as
    // unknown. A null result means absent or already failed, and the typed readers below then
    // leave their output alone. The pointer leads into the parsed document and is valid only while
    // that lives.
    const json* find(const char* key) {
        seen_.insert(key);
        if (!ok() || !object_.is_object())
            return nullptr;
        const auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }
    // The range is checked before the cast, so lo and hi must fit T, such as 0 to 255 for a
    // std::uint8_t. A value written as 4.0 is refused because the JSON parser stores it as
    // floating point.
    template <class T> void number(const char* key, T& out, long long lo, long long hi) {
        const json* v = find(key);
        if (!v)
            return;
        if (!v->is_number_integer() || v->get<long long>() < lo || v->get<long long>() > hi) {
            fail(std::string(key) + " must be an integer from " + std::to_string(lo) + " to " +
                 std::to_string(hi));
            return;
        }
        out = static_cast<T>(v->get<long long>());
    }
    // Separate from number() because values above the long long maximum are valid here. The parser
    // stores integers without a minus sign as unsigned, so 2048 passes while -1 and 2048.0 fail.
    void u64(const char* key, std::uint64_t& out) {
        const json* v = find(key);
        if (!v)
            return;
        if (!v->is_number_unsigned()) {
            fail(std::string(key) + " must be a non-negative integer");
            return;
        }
        out = v->get<std::uint64_t>();
    }
    void flag(const char* key, bool& out) {
        const json* v = find(key);
        if (!v)
            return;
        if (!v->is_boolean()) {
            fail(std::string(key) + " must be true or false");
            return;
        }
        out = v->get<bool>();
    }
    void text(const char* key, std::string& out) {
        const json* v = find(key);
        if (!v)
            return;
        if (!v->is_string()) {
            fail(std::string(key) + " must be a string");
            return;
        }
        out = v->get<std::string>();
    }
    // Must run after the last lookup, or keys still to be read would be reported as unknown.
    void finish() {
        if (!ok() || !object_.is_object())
            return;
        for (const auto& [key, value] : object_.items())
            if (!seen_.count(key))
                fail("unknown key \"" + key + "\"");
    }
    const std::string& where() const { return where_; }

private:
    const json& object_;
    std::string where_;
    std::string& error_;
    std::set<std::string> seen_;
};

void readDisk(const json& j, const std::string& where, DiskConfig& d, std::string& error) {
    Reader r(j, where, error);
    r.text("image", d.image);
    r.u64("sectors", d.sectors);
    r.text("model", d.model);
    r.text("serial", d.serial);
    r.text("firmware", d.firmware);
    r.flag("lba48", d.lba48);
    r.number("pioMode", d.pioMode, 3, 4);
    r.number("mwdmaMode", d.mwdmaMode, -1, 2);
    r.number("udmaMode", d.udmaMode, -1, 7);
    r.number("udmaSelected", d.udmaSelected, -1, 7);
    r.number("ataMajor", d.ataMajor, 1, 14);
    r.number("sataGen", d.sataGen, 0, 2);
    r.number("word76", d.word76, 0, 0xFFFF);
    r.number("word78", d.word78, 0, 0xFFFF);
    r.flag("atapi", d.atapi);
    r.text("identify", d.identify);
    r.flag("present", d.present);
    r.finish();
    if (!r.ok())
        return;
    if (d.model.size() > 40 || d.serial.size() > 20 || d.firmware.size() > 8)
        r.fail("model, serial and firmware hold at most 40, 20 and 8 characters");
    else if (!d.atapi && d.identify.empty() && d.image.empty())
        r.fail("a disk needs an image");
    else if (!d.atapi && d.identify.empty() && d.sectors < 1024)
        r.fail("a disk needs at least 1024 sectors");
    else if (d.sectors > kMaxDiskSectors)
        r.fail("sectors must be at most " + std::to_string(kMaxDiskSectors) +
               " (48-bit addressing)");
    else if (!d.lba48 && d.sectors > 268435455)
        r.fail("a disk without 48-bit addressing holds at most 268435455 sectors");
}

// Null leaves out untouched, which in a fresh PortConfig means an empty position. After a failure
// out still receives the partly read disk, but the shared error makes the whole parse fail.
void readOptionalDisk(const json& j, const std::string& where, std::optional<DiskConfig>& out,
                      std::string& error) {
    if (j.is_null())
        return;
    DiskConfig d;
    readDisk(j, where, d, error);
    out = d;
}

// A null entry keeps the default PortConfig, with no disk and no multiplier. The family comes from
// the controller, which must therefore read it before its ports.
void readPort(const json& j, const std::string& where, int family, PortConfig& p,
              std::string& error) {
    if (j.is_null())
        return;
    Reader r(j, where, error);
    if (const json* disk = r.find("disk"))
        readOptionalDisk(*disk, where + ".disk", p.disk, error);
    r.flag("portMultiplier", p.portMultiplier);
    // Exactly four entries are required so that the list index is the multiplier position: a list
    // with only its second entry filled puts a disk at position 1.
    if (const json* subs = r.find("subports")) {
        if (!subs->is_array() || subs->size() != 4)
            r.fail("subports must be a list of four entries (null for empty)");
        else
            for (std::size_t i = 0; i < 4 && r.ok(); ++i)
                readOptionalDisk((*subs)[i], where + ".subports[" + std::to_string(i) + "]",
                                 p.subports[i], error);
    }
    r.number("pmExtra", p.pmExtra, 0, 255);
    r.flag("ncqSupported", p.ncqSupported);
    r.flag("pmSupported", p.pmSupported);
    r.number("NCQEnable", p.NCQEnable, 0, 255);
    r.number("PartialEnable", p.PartialEnable, 0, 255);
    r.number("ICCPartialEnable", p.ICCPartialEnable, 0, 255);
    r.number("ICCPartialTimer", p.ICCPartialTimer, 0, 255);
    r.number("SlumberEnable", p.SlumberEnable, 0, 255);
    r.number("ICCSlumberEnable", p.ICCSlumberEnable, 0, 255);
    r.number("ICCSlumberTimer", p.ICCSlumberTimer, 0, 255);
    r.finish();
    if (!r.ok())
        return;
    // These rules compare several keys, so they run once all are read. Filled subports without
    // portMultiplier are refused, but four nulls pass because they leave the positions empty.
    if (p.portMultiplier && p.disk)
        r.fail("a port holds either a disk or a port multiplier");
    else if (p.portMultiplier && family != 4)
        r.fail("only an R4 controller (family 4) takes port multipliers");
    else if (!p.portMultiplier &&
             (p.subports[0] || p.subports[1] || p.subports[2] || p.subports[3]))
        r.fail("subports need portMultiplier: true");
}

void readControllerInfo(Reader& r, ControllerConfig& c) {
    const json* info = r.find("controllerInfo");
    if (!info)
        return;
    if (!info->is_array() || info->size() != 3)
        r.fail("controllerInfo must be a list of three 32-bit words");
    for (std::size_t w = 0; r.ok() && w < 3; ++w) {
        if (!(*info)[w].is_number_unsigned() || (*info)[w].get<std::uint64_t>() > 0xFFFFFFFFu)
            r.fail("controllerInfo must be a list of three 32-bit words");
        else
            c.controllerInfo[w] = (*info)[w].get<std::uint32_t>();
    }
}

void readController(const json& j, const std::string& where, ControllerConfig& c,
                    std::string& error) {
    Reader r(j, where, error);
    r.number("slot", c.slot, 0, 6);
    r.number("family", c.family, 2, 4);
    r.number("instance", c.instance, 1, 9);
    readControllerInfo(r, c);
    if (r.ok() && c.family == 3)
        r.fail("family must be 2 or 4");
    const json* ports = r.find("ports");
    const std::size_t maxPorts = c.family == 2 ? 4 : 2;
    if (r.ok() && (!ports || !ports->is_array() || ports->size() > maxPorts))
        r.fail("ports must be a list of at most " + std::to_string(maxPorts) +
               " entries (null for an empty port)");
    c.ports.resize(maxPorts);
    for (std::size_t p = 0; r.ok() && p < (ports ? ports->size() : 0); ++p)
        readPort((*ports)[p], where + ".ports[" + std::to_string(p) + "]", c.family, c.ports[p],
                 error);
    r.finish();
}

void readOtherAdapter(const json& j, const std::string& where, OtherAdapterConfig& a,
                      std::string& error) {
    Reader r(j, where, error);
    r.number("slot", a.slot, 0, 6);
    r.text("target", a.target);
    r.number("physicalDrives", a.physicalDrives, 0, 8);
    r.finish();
    if (r.ok() && (a.target.empty() || a.target.size() > 63))
        r.fail("target must hold 1 to 63 characters");
}

// Leaves out word76 and word78 when zero and present when true, since the defaults read back the
// same. With an identify file the descriptive fields are left out too.
json diskJson(const DiskConfig& d) {
    json j;
    if (!d.image.empty())
        j["image"] = d.image;
    if (!d.identify.empty()) {
        j["identify"] = d.identify;
    } else {
        j["sectors"] = d.sectors;
        j["model"] = d.model;
        j["serial"] = d.serial;
        j["firmware"] = d.firmware;
        j["lba48"] = d.lba48;
        j["pioMode"] = d.pioMode;
        j["mwdmaMode"] = d.mwdmaMode;
        j["udmaMode"] = d.udmaMode;
        j["udmaSelected"] = d.udmaSelected;
        j["ataMajor"] = d.ataMajor;
        j["sataGen"] = d.sataGen;
        if (d.word76)
            j["word76"] = d.word76;
        if (d.word78)
            j["word78"] = d.word78;
        j["atapi"] = d.atapi;
    }
    if (!d.present)
        j["present"] = false;
    return j;
}

// A default json value is null, which readOptionalDisk takes as an empty position, so list indexes
// stay aligned.
json optionalDiskJson(const std::optional<DiskConfig>& d) {
    return d ? diskJson(*d) : json();
}

} // namespace

bool parseMachineConfig(const std::string& text, MachineConfig& config, std::string& error) {
    error.clear();
    config = MachineConfig{};
    json root = json::parse(text, nullptr, false);
    if (root.is_discarded()) {
        error = "machine.json is not valid JSON";
        return false;
    }
    Reader r(root, "machine.json", error);
    r.number("refreshMs", config.refreshMs, 0, 600000);
    std::set<int> slots;
    auto takeSlot = [&](int slot, const std::string& where) {
        if (!slots.insert(slot).second && error.empty())
            error = where + ": slot " + std::to_string(slot) + " is used twice";
    };
    if (const json* list = r.find("controllers")) {
        if (!list->is_array())
            r.fail("controllers must be a list");
        for (std::size_t i = 0; r.ok() && list->is_array() && i < list->size(); ++i) {
            const std::string where = "controllers[" + std::to_string(i) + "]";
            ControllerConfig c;
            readController((*list)[i], where, c, error);
            takeSlot(c.slot, where);
            config.controllers.push_back(std::move(c));
        }
    }
    if (const json* list = r.find("otherAdapters")) {
        if (!list->is_array())
            r.fail("otherAdapters must be a list");
        for (std::size_t i = 0; r.ok() && list->is_array() && i < list->size(); ++i) {
            const std::string where = "otherAdapters[" + std::to_string(i) + "]";
            OtherAdapterConfig a;
            readOtherAdapter((*list)[i], where, a, error);
            takeSlot(a.slot, where);
            config.otherAdapters.push_back(std::move(a));
        }
    }
    r.finish();
    return error.empty();
}

// A port with a multiplier writes its subports and not its disk, matching the parser's rule that a
// port holds one or the other.
std::string writeMachineConfig(const MachineConfig& config) {
    json root;
    root["refreshMs"] = config.refreshMs;
    root["controllers"] = json::array();
    for (const ControllerConfig& c : config.controllers) {
        json jc;
        jc["slot"] = c.slot;
        jc["family"] = c.family;
        jc["instance"] = c.instance;
        jc["controllerInfo"] = c.controllerInfo;
        // An empty list must still be written as [], because the parser refuses a controller
        // without ports.
        jc["ports"] = json::array();
        for (const PortConfig& p : c.ports) {
            json jp;
            if (p.portMultiplier) {
                jp["portMultiplier"] = true;
                jp["subports"] = json::array();
                for (const auto& s : p.subports)
                    jp["subports"].push_back(optionalDiskJson(s));
                jp["pmExtra"] = p.pmExtra;
            } else if (p.disk) {
                jp["disk"] = diskJson(*p.disk);
            }
            jp["ncqSupported"] = p.ncqSupported;
            jp["pmSupported"] = p.pmSupported;
            jp["NCQEnable"] = p.NCQEnable;
            jp["PartialEnable"] = p.PartialEnable;
            jp["ICCPartialEnable"] = p.ICCPartialEnable;
            jp["ICCPartialTimer"] = p.ICCPartialTimer;
            jp["SlumberEnable"] = p.SlumberEnable;
            jp["ICCSlumberEnable"] = p.ICCSlumberEnable;
            jp["ICCSlumberTimer"] = p.ICCSlumberTimer;
            jc["ports"].push_back(jp);
        }
        root["controllers"].push_back(jc);
    }
    root["otherAdapters"] = json::array();
    // The braced pairs, each starting with a string, become one JSON object per adapter.
    for (const OtherAdapterConfig& a : config.otherAdapters)
        root["otherAdapters"].push_back(
            {{"slot", a.slot}, {"target", a.target}, {"physicalDrives", a.physicalDrives}});
    return root.dump(2) + "\n";
}

} // namespace kov::emu
