// array read, array write, disk fill: the contents of an array's logical sectors and of a
// disk, for checks and demonstrations.
#include "emulator/Hex.h"
#include "emulator/VerbRequest.h"
#include "emulator/Verbs.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace kov::emu {
namespace {

using nlohmann::json;

// Turns three verbs into JSON requests, carries them out on the machine and shows what comes back.
// A parse function checks the command line and fills call.request; the matching run function
// checks that JSON afresh and calls the machine; an array read's reply then goes to a print
// function. The halves share no state but the request and reply, so a field renamed in one must be
// renamed in the other. The table at the end ties them together, and dataVerbs hands it out.
constexpr std::uint64_t kMaxArrayTransfer = 16u << 20; // bytes per array read/write
// 16 MiB / 512 = 32768 sectors. The error texts below spell out both figures, so they must change
// along with the limit.
constexpr auto kMaxArraySectors = static_cast<std::int64_t>(kMaxArrayTransfer / 512);

// The options either array verb takes.
struct ArrayOptions {
    std::string inFile, seed, count;
    bool seeded = false, counted = false;
};

// SLOT INDEX LBA of an array verb, and its options.
int parseArrayAt(const std::string& which, VerbArgs& args, VerbCall& call, ArrayOptions& o,
                 std::string& why) {
    // Options come out of args first, wherever they stand; what is left is then counted and read
    // by position.
    takeOption(args, "--out", call.outFile);
    takeOption(args, "--in", o.inFile);
    o.seeded = takeOption(args, "--seed", o.seed);
    o.counted = takeOption(args, "--count", o.count);
    std::uint64_t slot = 0, index = 0, lba = 0;
    if (const auto stray = strayOption(args)) {
        why = which + " does not take " + *stray;
        return kVerbUsage;
    }
    // Only a lower bound: the callers check the exact number, since a read has COUNT as a fourth
    // argument and a write stops at three.
    if (args.size() < 3) {
        why = "array read|write SLOT INDEX LBA ...";
        return kVerbUsage;
    }
    if (!argNumber(args[0], "SLOT", 6, slot, why) || !argNumber(args[1], "INDEX", 15, index, why) ||
        !argNumber(args[2], "LBA", kMostLba, lba, why)) {
        why = which + ": " + why;
        return kVerbUsage;
    }
    // Reached only when all three numbers are valid, so a rejected command line leaves none of
    // them in the request.
    call.request["slot"] = slot;
    call.request["index"] = index;
    call.request["lba"] = lba;
    return kVerbDone;
}

int parseArrayRead(VerbArgs& args, VerbCall& call, std::string& why) {
    ArrayOptions o;
    if (const int status = parseArrayAt("array read", args, call, o, why); status != kVerbDone)
        return status;
    std::uint64_t n = 0;
    if (args.size() != 4)
        return kVerbUsage;
    // COUNT is bounded here only as a number; the 32768-sector limit and the refusal of 0 come
    // from runArrayRead.
    if (!argNumber(args[3], "COUNT", kMostLba, n, why)) {
        why = "array read: " + why;
        return kVerbUsage;
    }
    call.request["count"] = n;
    return kVerbDone;
}

int parseArrayWrite(VerbArgs& args, VerbCall& call, std::string& why) {
    ArrayOptions o;
    if (const int status = parseArrayAt("array write", args, call, o, why); status != kVerbDone)
        return status;
    // Either option alone selects the seeded form, so that --seed without --count gets the usage
    // text for that form instead of being taken for a file write.
    if (o.seeded || o.counted) {
        std::uint64_t s = 0, n = 0;
        if (args.size() != 3 || !o.seeded || !o.counted || !o.inFile.empty()) {
            why = "array write SLOT INDEX LBA --seed N --count N";
            return kVerbUsage;
        }
        if (!argNumber(o.seed, "--seed", kMostLba, s, why) ||
            !argNumber(o.count, "--count", kMostLba, n, why)) {
            why = "array write: " + why;
            return kVerbUsage;
        }
        // Only the two numbers travel; runArrayWrite generates the sectors itself.
        call.request["seed"] = s;
        call.request["count"] = n;
        return kVerbDone;
    }
    if (args.size() != 3 || o.inFile.empty())
        return kVerbUsage;
    // The file is read while parsing, so the request carries its contents and not its path. Its
    // size is not checked here: an empty file, or one of 700 bytes, is refused by runArrayWrite.
    std::ifstream in(o.inFile, std::ios::binary);
    if (!in) {
        why = "cannot read " + o.inFile;
        return kVerbRefused;
    }
    std::ostringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    call.request["data"] =
        toHex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return kVerbDone;
}

int parseDiskFill(VerbArgs& args, VerbCall& call, std::string& why) {
    std::string seed, lba, count;
    std::uint64_t s = 0, l = 0, c = 0;
    const bool hasLba = takeOption(args, "--lba", lba);
    const bool hasCount = takeOption(args, "--count", count);
    const bool hasSeed = takeOption(args, "--seed", seed);
    if (const auto stray = strayOption(args)) {
        why = "disk fill does not take " + *stray;
        return kVerbUsage;
    }
    if (!hasSeed || args.size() != 3)
        return kVerbUsage;
    // An option that was not given leaves its text empty, so --lba and --count are parsed only
    // when present.
    if (!argNumber(seed, "--seed", kMostLba, s, why) ||
        !argAddress(args, 0, call.request, true, why) ||
        (hasLba && !argNumber(lba, "--lba", kMostLba, l, why)) ||
        (hasCount && !argNumber(count, "--count", kMostLba, c, why))) {
        why = "disk fill: " + why;
        return kVerbUsage;
    }
    call.request["seed"] = s;
    // Both fields are sent even when the options were left out, with the value 0.
    call.request["lba"] = l;
    call.request["count"] = c;
    return kVerbDone;
}

// The array and the first sector a request names.
struct ArrayAt {
    int slot = 0;
    int index = 0;
    std::uint64_t lba = 0;
};

// Repeats the parser's limits because a request is plain JSON and need not come from that parser.
// The upper bound on lba only keeps it within a signed 64-bit integer; the machine compares the
// range with the array's capacity. `at` is assigned only on success.
bool arrayAt(const json& req, ArrayAt& at) {
    std::int64_t slot = 0, index = 0, lba = 0;
    if (!integerField(req, "slot", slot, 0, 6) || !integerField(req, "index", index, 0, 15) ||
        !integerField(req, "lba", lba, 0, INT64_MAX))
        return false;
    at = {static_cast<int>(slot), static_cast<int>(index), static_cast<std::uint64_t>(lba)};
    return true;
}

constexpr const char* kNoArray = "array read and write need slot, index and lba";

json runArrayRead(const VerbTarget& target, const json& req) {
    ArrayAt at;
    std::int64_t count = 0;
    if (!arrayAt(req, at))
        return fail(kNoArray);
    // Must come before the allocation below, which trusts count: at most 32768 * 512 bytes, and
    // never a negative number turned into a huge size.
    if (!integerField(req, "count", count, 1, kMaxArraySectors))
        return fail("array read needs a count of 1 to 32768 sectors");
    std::vector<std::uint8_t> data(static_cast<std::size_t>(count) * 512);
    const Result r = target.machine.readArray(at.slot, at.index, at.lba, data);
    if (!r)
        return fail(r.error);
    return {{"ok", true}, {"data", toHex(data)}};
}

// The sectors of seed `seed` from `lba` on, `count` of them.
std::vector<std::uint8_t> seededSectors(std::uint64_t seed, std::uint64_t lba, std::size_t count) {
    std::vector<std::uint8_t> data(count * 512);
    for (std::size_t k = 0; k < count; ++k)
        Machine::seededSector(seed, lba + k, std::span(data).subspan(k * 512, 512));
    return data;
}

json runArrayWrite(const VerbTarget& target, const json& req) {
    ArrayAt at;
    if (!arrayAt(req, at))
        return fail(kNoArray);
    std::vector<std::uint8_t> data;
    // A seed takes precedence: any "data" in the same request is then ignored. In the other branch
    // the order of the tests matters, as looking up a missing key in a const json is undefined and
    // get throws on a value that is not a string.
    if (req.contains("seed")) {
        std::int64_t seed = 0, count = 0;
        if (!integerField(req, "seed", seed, 0, INT64_MAX) ||
            !integerField(req, "count", count, 1, kMaxArraySectors))
            return fail("array write with a seed needs a count of 1 to 32768 sectors");
        data = seededSectors(static_cast<std::uint64_t>(seed), at.lba,
                             static_cast<std::size_t>(count));
    } else if (!req.contains("data") || !req["data"].is_string() ||
               !fromHex(req["data"].get<std::string>(), data) || data.empty() ||
               data.size() % 512 != 0 || data.size() > kMaxArrayTransfer) {
        return fail("array write needs whole sectors of data (at most 16 MiB)");
    }
    return fromResult(target.machine.writeArray(at.slot, at.index, at.lba, data));
}

// lba and count may be absent and then stay 0, but a present field of the wrong type or range
// fails the request. The array verbs' sector limit does not apply, since no sector data passes
// through the request or reply.
json runDiskFill(const VerbTarget& target, const json& req) {
    DiskAddress at;
    std::int64_t seed = 0, lba = 0, count = 0;
    if (!addressField(req, at) || !integerField(req, "seed", seed, 0, INT64_MAX) ||
        (req.contains("lba") && !integerField(req, "lba", lba, 0, INT64_MAX)) ||
        (req.contains("count") && !integerField(req, "count", count, 0, INT64_MAX)))
        return fail("disk fill needs slot, port, subport, seed and optionally lba, count");
    return fromResult(target.machine.fillDisk(at, static_cast<std::uint64_t>(seed),
                                              static_cast<std::uint64_t>(lba),
                                              static_cast<std::uint64_t>(count)));
}

// The sectors into --out FILE, or as a hex dump.
int printArrayRead(const VerbCall& call, const json& reply, std::string& why) {
    std::vector<std::uint8_t> bytes;
    if (!reply.contains("data") || !reply["data"].is_string() ||
        !fromHex(reply["data"].get<std::string>(), bytes)) {
        why = "unreadable reply: the sectors are not hexadecimal";
        return kVerbRefused;
    }
    if (!call.outFile.empty()) {
        std::ofstream out(call.outFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // A file that failed to open leaves the stream in a failed state and the write does
        // nothing, so this one test covers both cases.
        if (out)
            return kVerbDone;
        why = "cannot write " + call.outFile;
        return kVerbRefused;
    }
    // The offsets count bytes from the start of the data read, not from the start of the array:
    // the second sector begins at 00000200 whatever the LBA.
    for (std::size_t i = 0; i < bytes.size(); i += 16) {
        std::printf("%08zx ", i);
        for (std::size_t k = i; k < i + 16 && k < bytes.size(); ++k)
            std::printf(" %02x", bytes[k]);
        std::printf("\n");
    }
    return kVerbDone;
}

constexpr Verb kVerbs[] = {
    {.name = "array-read",
     .words = "array read",
     .help = "array read SLOT INDEX LBA COUNT [--out FILE]",
     .parse = parseArrayRead,
     .run = runArrayRead,
     .print = printArrayRead},
    {.name = "array-write",
     .words = "array write",
     .help = "array write SLOT INDEX LBA (--in FILE | --seed N --count N)",
     .parse = parseArrayWrite,
     .run = runArrayWrite},
    {.name = "disk-fill",
     .words = "disk fill",
     .help = "disk fill SLOT PORT SUBPORT --seed N [--lba N] [--count N]",
     .parse = parseDiskFill,
     .run = runDiskFill},
};

} // namespace

// The table has static storage, so the span stays valid for the whole run of the program.
std::span<const Verb> dataVerbs() {
    return kVerbs;
}

} // namespace kov::emu
