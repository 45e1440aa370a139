// fault add, list, clear: reads or writes of a disk's sectors made to fail on purpose.
#include "emulator/VerbRequest.h"
#include "emulator/Verbs.h"

#include <iostream>

namespace kov::emu {
namespace {

using nlohmann::json;

int parseFaultAdd(VerbArgs& args, VerbCall& call, std::string& why) {
    std::string times;
    std::uint64_t t = 0, lba = 0, count = 1;
    json& req = call.request;
    const auto usage = [&why](const std::string& reason) {
        why = "fault add: " + reason;
        return kVerbUsage;
    };
    if (takeOption(args, "--times", times) && !argNumber(times, "--times", 0xFFFFFFFF, t, why))
        return usage(why);
    if (const auto stray = strayOption(args)) {
        why = "fault add does not take " + *stray;
        return kVerbUsage;
    }
    if (args.size() < 5 || args.size() > 6)
        return kVerbUsage;
    if (!argAddress(args, 0, req, true, why) || !argNumber(args[4], "LBA", kMostLba, lba, why) ||
        (args.size() == 6 && !argNumber(args[5], "COUNT", kMostLba, count, why)))
        return usage(why);
    if (count == 0)
        return usage("COUNT must be at least 1");
    if (args[3] != "read" && args[3] != "write")
        return usage("the kind must be read or write, not '" + args[3] + "'");
    req["kind"] = args[3];
    req["lba"] = lba;
    req["count"] = count;
    req["times"] = t;
    return kVerbDone;
}

int parseFaultClear(VerbArgs& args, VerbCall& call, std::string& why) {
    if (args.size() > 1)
        return kVerbUsage;
    std::uint64_t id = 0;
    if (args.size() == 1 && !argNumber(args[0], "ID", INT32_MAX, id, why)) {
        why = "fault clear: " + why;
        return kVerbUsage;
    }
    if (args.size() == 1)
        call.request["id"] = id;
    return kVerbDone;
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

json runFaultAdd(const VerbTarget& target, const json& req) {
    DiskFault f;
    std::int64_t lba = 0, count = 1, times = 0;
    if (!addressField(req, f.disk) || !integerField(req, "lba", lba, 0, INT64_MAX) ||
        (req.contains("count") && !integerField(req, "count", count, 1, INT64_MAX)) ||
        (req.contains("times") && !integerField(req, "times", times, 0, 0xFFFFFFFF)))
        return fail("fault add needs slot, port, subport, lba and optionally count, times");
    const std::string kind = req.value("kind", "");
    if (kind != "read" && kind != "write")
        return fail("fault kind must be read or write");
    f.kind = kind == "read" ? IoKind::Read : IoKind::Write;
    f.firstLba = static_cast<std::uint64_t>(lba);
    f.sectorCount = static_cast<std::uint64_t>(count);
    f.times = static_cast<std::uint32_t>(times);
    const int id = target.machine.addDiskFault(f);
    return {{"ok", true}, {"id", id}};
}

json runFaultList(const VerbTarget& target, const json&) {
    json list = json::array();
    for (const DiskFault& f : target.machine.diskFaults())
        list.push_back(faultJson(f));
    return {{"ok", true}, {"faults", list}};
}

json runFaultClear(const VerbTarget& target, const json& req) {
    Machine& m = target.machine;
    if (req.contains("id")) {
        std::int64_t id = 0;
        if (!integerField(req, "id", id, 1, INT32_MAX) || !m.removeDiskFault(static_cast<int>(id)))
            return fail("no fault with that id");
        return done();
    }
    m.clearDiskFaults();
    m.clearRequestFaults();
    return done();
}

int printFaultAdd(const VerbCall&, const json& reply, std::string&) {
    std::cout << "fault " << reply["id"].get<int>() << "\n";
    return kVerbDone;
}

int printFaultList(const VerbCall&, const json& reply, std::string&) {
    for (const json& f : reply["faults"])
        std::cout << f["id"].get<int>() << ": slot " << f["slot"].get<int>() << " disk "
                  << f["port"].get<int>() << "." << f["subport"].get<int>() << " "
                  << f["kind"].get<std::string>() << " lba " << f["lba"].get<std::uint64_t>()
                  << " count " << f["count"].get<std::uint64_t>() << " times "
                  << f["times"].get<std::uint32_t>() << "\n";
    return kVerbDone;
}

constexpr const char* kFaultUsage = "fault needs add, list or clear";

constexpr Verb kVerbs[] = {
    {.name = "fault-add",
     .words = "fault add",
     .help = "fault add SLOT PORT SUBPORT read|write LBA [COUNT] [--times N]",
     .parse = parseFaultAdd,
     .run = runFaultAdd,
     .print = printFaultAdd},
    {.name = "fault-list",
     .words = "fault list",
     .help = "fault list | fault clear [ID]",
     .usage = kFaultUsage,
     .parse = parseNoArguments,
     .run = runFaultList,
     .print = printFaultList},
    {.name = "fault-clear",
     .words = "fault clear",
     .usage = kFaultUsage,
     .parse = parseFaultClear,
     .run = runFaultClear},
    {.words = "fault", .usage = kFaultUsage},
};

} // namespace

std::span<const Verb> faultVerbs() {
    return kVerbs;
}

} // namespace kov::emu
