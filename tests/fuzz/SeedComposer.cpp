// kov_fuzz_seeds DIR: writes the seed inputs of every fuzz target into DIR/<target>/, composed
// with the tests' own builders and recorded from the programs' own transports on emulated
// machines. The committed corpus (tests/fuzz/corpus) was made with it; run it again when an
// input format of a target changes.
#include "emulator/Identify.h"
#include "emulator/MachineSetup.h"
#include "emulator/OsServices.h"
#include "emulator/Protocol.h"
#include "emulator/Server.h"
#include "emulator/Verbs.h"
#include "library/ConfigSectorCodec.h"
#include "library/RaidInventory.h"
#include "library/SectorIo.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "platform/emulated/EmulatedEventLog.h"
#include "platform/emulated/EmulatedRegistry.h"
#include "platform/emulated/MachineConnection.h"
#include "platform/emulated/ServiceLink.h"
#include "platform/emulated/SocketDeviceIo.h"
#include "raid/copy/CopyJournal.h"
#include "raid/pages/SataSettings.h"
#include "swapwatch/ResyncKey.h"
#include "tests/emulator/Messages.h"
#include "tests/library/FakeDriver.h"
#include "tests/support/EmulatedMachine.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingDeviceIo.h"
#include "tests/swapwatch/FakeEventLog.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kov::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// main sets this once from argv[1], before the first seed function runs; after that it is only
// read, by save. It is the one piece of state the seed functions share, so they can run in
// whatever order main calls them.
fs::path outDir;

// Creates the target's directory on demand, so no caller has to prepare one. Opening the stream
// truncates, so a second seed with the same name in the same target replaces the first: names must
// be unique per target. Files left by an earlier run under names no longer produced stay where
// they are.
void save(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path dir = outDir / target;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// Lower case, no prefix and no leading zeros, so 0x0004D014 becomes "4d014". Eight digits and the
// terminator are the longest case and fit the buffer.
std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

// Low byte first, so 0x1234 is stored as 34 12. Only the low 16 bits are kept, so callers must
// pass lengths below 65536.
void putU16(Bytes& out, std::size_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Takes strings, arrays, spans and Bytes alike, as long as the elements convert to a byte. The
// source must not be `out` itself, because inserting a vector's own range into it is undefined.
template <class Span> void append(Bytes& out, const Span& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// --- config_sector: port count, then per port flags, capacity and sector ----------------

struct SeedPort {
    std::uint32_t capacity;
    RaidConfigSector sector;
};

// The first byte holds the number of ports less one, so three ports give 2 and a single port gives
// 0. The list must therefore hold at least one port; an empty one would wrap to 255. A port's
// position in the list is its only port number in the input.
void configSeed(const std::string& name, const std::vector<SeedPort>& ports) {
    Bytes b{static_cast<std::uint8_t>(ports.size() - 1)};
    for (const SeedPort& p : ports) {
        b.push_back(1);
        emu::wire::putU32(b, p.capacity);
        append(b, configSectorBytes(p.sector));
    }
    // Four pairs follow whatever the number of ports: (0, 0), (997, 9), (1994, 18) and (2991, 27),
    // the first value written by putU32 and the second as one byte.
    for (int a = 0; a < 4; ++a) { // a transfer at sector 0 and one near the end of each array
        emu::wire::putU32(b, a * 997u);
        b.push_back(static_cast<std::uint8_t>(a * 9));
    }
    save("config_sector", name, b);
}

void configSectorSeeds() {
    const std::uint32_t caps[4] = {4000, 5000, 6000, 7000}; // the r2-small machine
    // Builds the entry of one member out of the whole set: `ports` lists the set and `port` picks
    // this member, which also indexes caps and so must be 0 to 3. The last argument moves the type
    // into the high half of a byte, so a type of 3 would give 0x30; writeSectors derives it the
    // same way.
    auto member = [&](std::uint8_t type, std::vector<int> ports, int port, std::uint32_t block) {
        return SeedPort{caps[port], configSector(type, ports, port, block,
                                                 static_cast<std::uint8_t>(type << 4))};
    };
    configSeed("jbod-0-1-2",
               {member(kTypeJbod, {0, 1, 2}, 0, 0), member(kTypeJbod, {0, 1, 2}, 1, 0),
                member(kTypeJbod, {0, 1, 2}, 2, 0)});
    configSeed("raid0-0-1",
               {member(kTypeRaid0, {0, 1}, 0, 128), member(kTypeRaid0, {0, 1}, 1, 128)});
    // The two zero sectors are there for their position: they put the mirror's members third and
    // fourth in the list, which agrees with the ports 2 and 3 written in their sectors.
    configSeed("raid1-2-3-with-single-disks",
               {SeedPort{caps[0], zeroConfigSector()}, SeedPort{caps[1], zeroConfigSector()},
                member(kTypeRaid1, {2, 3}, 2, 0), member(kTypeRaid1, {2, 3}, 3, 0)});
    configSeed("raid01-0-1-2-3",
               {member(kTypeRaid01, {0, 1, 2, 3}, 0, 64), member(kTypeRaid01, {0, 1, 2, 3}, 1, 64),
                member(kTypeRaid01, {0, 1, 2, 3}, 2, 64),
                member(kTypeRaid01, {0, 1, 2, 3}, 3, 64)});
    configSeed("raid5-0-1-2",
               {member(kTypeRaid5, {0, 1, 2}, 0, 32), member(kTypeRaid5, {0, 1, 2}, 1, 32),
                member(kTypeRaid5, {0, 1, 2}, 2, 32)});
    // The sector lists ports 0 and 1, but the input has an entry for port 0 alone, so the second
    // member cannot be found.
    configSeed("raid1-broken-member-missing", {member(kTypeRaid1, {0, 1}, 0, 0)});
    // Written by the library's own composer: the descriptor every RAID 0+1 gets on creation.
    ConfigSectorFields f;
    f.descriptor = kRaid01CreatedDescriptor;
    f.blockSize = 128;
    f.name = "KovRAID_SET0";
    f.memberPort = 1;
    f.setId = 0x40;
    f.bootByte = kBootMark;
    configSeed("raid01-as-created-boot", {SeedPort{caps[0], composeConfigSector(f)}});
}

// --- identify: 512 bytes of IDENTIFY data --------------------------------------------------

void identifySeeds() {
    // The parameter type fixes the length, so a seed of any other size than 512 bytes does not
    // compile.
    auto save512 = [](const std::string& name, const std::array<std::uint8_t, 512>& data) {
        save("identify", name, Bytes(data.begin(), data.end()));
    };
    save512("builder-default", IdentifyBuilder().data());
    // In IDENTIFY data, bit 10 of word 86 says that 48-bit addressing is enabled. Zeroing the word
    // leaves the 28-bit capacity to count, and 0x0FFFFFFF is the largest value that fits 28 bits.
    save512("builder-lba28", IdentifyBuilder().word(86, 0).lba28(0x0FFFFFFF).data());
    // An old parallel disk: word 49 without its DMA and LBA bits, word 64 with only the lowest
    // advanced PIO mode, word 76 without SATA capabilities and word 88 without Ultra DMA modes.
    // The model and serial carry blanks in front, inside and behind, so trimming has work to do at
    // both ends while the inner blanks remain.
    save512("builder-pata-pio", IdentifyBuilder()
                                    .word(49, 0)
                                    .word(64, 1)
                                    .word(76, 0)
                                    .word(88, 0)
                                    .model("  OLD  DISK  ")
                                    .serial(" S 1 ")
                                    .data());
    // The top two bits of 0x8580 are 10, which marks an ATAPI device; bits 8 to 12 hold 5, the
    // CD-ROM type, and bit 7 marks removable media.
    save512("builder-atapi", IdentifyBuilder().word(0, 0x8580).model("OPTICAL").data());
    emu::MachineConfig config;
    for (const std::string& preset : {std::string("default"), std::string("mixed")}) {
        emu::presetConfig(preset, config);
        for (const emu::ControllerConfig& c : config.controllers)
            for (std::size_t p = 0; p < c.ports.size(); ++p) {
                const auto& port = c.ports[p];
                // Preset, slot and port (and the subport further down) all go into the name, as in
                // "emulated-mixed-slot3-port1-sub2"; with one of them left out, disks would
                // overwrite each other's seeds.
                const std::string at =
                    preset + "-slot" + std::to_string(c.slot) + "-port" + std::to_string(p);
                // The port's own disk and its four subports are tested separately, because each of
                // them may be empty.
                if (port.disk)
                    save512("emulated-" + at, emu::synthesiseIdentify(*port.disk));
                for (std::size_t s = 0; s < 4; ++s)
                    if (port.subports[s])
                        save512("emulated-" + at + "-sub" + std::to_string(s),
                                emu::synthesiseIdentify(*port.subports[s]));
            }
    }
}

// --- machine_json: machine.json texts --------------------------------------------------------

void machineJsonSeeds() {
    // The list of presets comes from the emulator, so a preset added there gets its seed here
    // without a change.
    for (const std::string& preset : emu::presetNames()) {
        emu::MachineConfig config;
        emu::presetConfig(preset, config);
        const std::string text = emu::writeMachineConfig(config);
        save("machine_json", preset, Bytes(text.begin(), text.end()));
    }
    // Written by hand to hold forms the presets need not contain: an identify file, a disk that is
    // not present, an ATAPI device and an empty port. The null keeps its place in the list, so
    // "b.img" sits on the third port. In a raw string each pair of backslashes reaches the file as
    // two characters, which JSON then reads as one.
    const std::string identifyFile = R"({"refreshMs": 10, "controllers": [{"slot": 1, "family": 2,
 "instance": 3, "ports": [{"disk": {"image": "a.img", "identify": "disk.bin"}}, null,
 {"disk": {"image": "b.img", "sectors": 2048, "lba48": false, "udmaMode": -1, "present": false}},
 {"disk": {"atapi": true}}]}], "otherAdapters": [{"slot": 0, "target": "\\Device\\Ide\\IdePort0",
 "physicalDrives": 2}]})";
    save("machine_json", "identify-file-and-absent-disk",
         Bytes(identifyFile.begin(), identifyFile.end()));
}

// --- inventory: the emulator's replies to an inventory, recorded ---------------------------

// The fuzz input that replays what `io` recorded: device names, then one answer per control.
Bytes inventoryInput(EmulatedMachine& m, const RecordingDeviceIo& io) {
    // Byte 0 is a mask of the slots that have a device name, filled in as the loop finds them:
    // names in slots 0 and 3 give 0x09. The loop ends at slot 6, which leaves bit 7 free for
    // recordInventory.
    Bytes b{0};
    for (int slot = 0; slot < 7; ++slot) {
        std::array<char, 64> target{};
        // Asked of the machine itself and not through the recorder, so this pass adds nothing to
        // what `io` has recorded. A slot without a name adds neither a bit nor bytes.
        if (!m.io().queryDosDevice("Scsi" + std::to_string(slot) + ":", target))
            continue;
        b[0] = static_cast<std::uint8_t>(b[0] | (1u << slot));
        // The string ends at the first NUL in the 64-byte buffer, so the padding behind the name
        // does not travel and the length fits one byte.
        const std::string text(target.data());
        b.push_back(static_cast<std::uint8_t>(text.size()));
        append(b, text);
    }
    for (const DeviceCall& c : io.controls()) {
        // Only what differs from the request needs to travel: the rest stays as it was.
        std::size_t n = c.out.size();
        // Drops the tail that equals the request at the same offsets: a 40-byte answer whose last
        // 12 bytes came back unchanged is cut to n = 28. An answer longer than its request has no
        // counterpart for its last byte, so the loop stops at once and the answer is kept whole.
        while (n > 0 && n <= c.in.size() && c.out[n - 1] == c.in[n - 1])
            --n;
        std::size_t d = c.data.size();
        // Trailing zeros of the transferred data are dropped: in a 512-byte buffer whose last
        // non-zero byte is at offset 99, d becomes 100.
        while (d > 0 && c.data[d - 1] == 0)
            --d;
        // Data that is all zero has d == 0 and is treated as no data at all.
        const bool withData = c.code == IOCTL_SCSI_PASS_THROUGH_DIRECT && d > 0;
        // Bit 0 is the result of the call and bit 1 says that data follows. The second length
        // exists only when bit 1 is set, so whoever reads the record must test the bit before
        // looking for it.
        b.push_back(static_cast<std::uint8_t>((c.result ? 1 : 0) | (withData ? 2 : 0)));
        putU16(b, n);
        b.insert(b.end(), c.out.begin(), c.out.begin() + static_cast<long>(n));
        if (withData) {
            putU16(b, d);
            b.insert(b.end(), c.data.begin(), c.data.begin() + static_cast<long>(d));
        }
    }
    return b;
}

// Records what a RaidInventory asks while it is being constructed. `prepare` changes the machine
// before the recorder is put in front of it, so none of that preparation ends up in the seed.
void recordInventory(const std::string& name, const std::string& preset,
                     const std::function<void(EmulatedMachine&)>& prepare, bool json = false) {
    EmulatedMachine m(preset);
    prepare(m);
    RecordingDeviceIo io(m.io());
    ScriptedMessageBox boxes;
    FakeClock clock;
    HostSystem system;
    HeapAllocator allocator;
    PlatformServices services{io, boxes, clock, system, allocator};
    // The constructor does the querying; the object is not used again. The input is built directly
    // afterwards, so `io` holds the traffic of one inventory and nothing else.
    RaidInventory inventory(services);
    Bytes input = inventoryInput(m, io);
    // Bit 7 cannot collide with the slot mask, which uses bits 0 to 6.
    if (json)
        input[0] |= 0x80; // the JSON report too
    save("inventory", name, input);
}

// Puts a configuration sector on every listed disk, 16 sectors before the end of its user
// capacity: a capacity of 4000 puts it at sector 3984. Only a disk directly on the port (subport
// 0) is matched, and a listed port without one is passed over silently.
void writeSectors(EmulatedMachine& m, int slot, std::vector<int> ports, std::uint8_t type,
                  std::uint32_t block) {
    for (int p : ports) {
        const auto st = m.machine().status();
        for (const auto& c : st.controllers)
            for (const auto& d : c.disks)
                if (c.slot == slot && d.address.port == p && d.address.subport == 0)
                    m.machine().writeDisk(
                        {slot, p, 0}, d.userCapacity - 16,
                        configSectorBytes(configSector(type, ports, p, block,
                                                       static_cast<std::uint8_t>(type << 4))));
    }
    // Once, after the last sector, so the machine never comes up with only part of the set
    // written.
    m.machine().restart();
}

void inventorySeeds() {
    recordInventory("r2-small-single-disks", "r2-small", [](EmulatedMachine&) {});
    recordInventory(
        "r2-small-raid1-and-raid0", "r2-small",
        [](EmulatedMachine& m) {
            writeSectors(m, 0, {0, 1}, kTypeRaid1, 0);
            writeSectors(m, 0, {2, 3}, kTypeRaid0, 128);
        },
        true);
    recordInventory("r2-small-raid5-nonsync", "r2-small", [](EmulatedMachine& m) {
        // The set takes ports 0 to 2 and the disk pulled afterwards is on port 3, so all three
        // members stay in place. Pulling it after writeSectors means it goes after the restart.
        writeSectors(m, 0, {0, 1, 2}, kTypeRaid5, 32);
        m.machine().unplug({0, 3, 0}, false);
    });
    recordInventory("r4-small-port-multiplier", "r4-small", [](EmulatedMachine&) {});
    recordInventory("mixed-adapters", "mixed", [](EmulatedMachine& m) {
        // Armed in `prepare`, so the inventory being recorded is the one that can meet the
        // failure.
        m.machine().failRequest({emu::DriverRequest::IdentifyDevice, 3, 1, -1, 1});
    });
}

// --- frames and channel: what the programs send to the daemon, recorded --------------------

// Stands between a SocketDeviceIo and the daemon: refuses its shared region (so that every
// request travels as a frame), records each frame and passes requests and replies on.
class FrameRecorder {
public:
    // The client talks to one end of the socket pair while the recorder keeps the other, with its
    // own connection to the daemon behind it. The daemon must therefore be listening already. The
    // thread starts last because run() uses both descriptors from its first line.
    explicit FrameRecorder(const fs::path& socket) {
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        clientFd_ = pair[0];
        mine_ = pair[1];
        std::string error;
        upstream_ = emu::wire::connectUnix(socket.string(), error);
        thread_ = std::thread([this] { run(); });
    }
    // After frames() the thread is already joined and this only closes the recorder's own two
    // descriptors. Otherwise the join waits for run() to end, which normally takes the client
    // closing its end, so the SocketDeviceIo has to be destroyed first.
    ~FrameRecorder() {
        if (thread_.joinable())
            thread_.join();
        ::close(mine_);
        ::close(upstream_);
    }
    int clientFd() const { return clientFd_; } // the SocketDeviceIo takes it
    // Every frame, once the client has gone.
    std::vector<Bytes> frames() {
        // The join does two things: it waits for the last frame, and it makes reading frames_
        // safe, since the thread fills that list without a lock. Call this once; joining a second
        // time throws.
        thread_.join();
        return frames_;
    }

private:
    // Works in lockstep: take one request, record it, pass it on, wait for its reply, hand that
    // back. The recorded order is thus exactly the order in which the client sent its requests.
    void run() {
        using namespace emu::wire;
        FrameReader in(mine_), up(upstream_);
        // The same ceiling for every frame type, in both directions.
        const auto any = [](std::uint8_t) {
            return kMaxCommandFrame;
        };
        std::uint8_t type = 0;
        std::span<std::uint8_t> payload;
        while (in.next(type, payload, any)) {
            if (type == static_cast<std::uint8_t>(Type::ShareBuffer)) {
                // A descriptor that came along with the request belongs to this process now, so it
                // has to be closed here or it would leak. A negative value means that none came.
                if (const int fd = in.takeFd(); fd >= 0)
                    ::close(fd);
                sendFrame(mine_, static_cast<std::uint8_t>(Status::Failed), {});
                continue;
            }
            Bytes frame;
            // The length counts the type byte and the payload but not itself: a 10-byte payload
            // gives 11 and a frame of 15 bytes. frameSeeds relies on this layout when it finds the
            // type at offset 4 and the payload at offset 5.
            putU32(frame, static_cast<std::uint32_t>(payload.size() + 1));
            frame.push_back(type);
            append(frame, payload);
            frames_.push_back(frame);
            sendFrame(upstream_, type, {payload});
            // Close gets no reply, and waiting for one would block the loop.
            if (type == static_cast<std::uint8_t>(Type::Close))
                continue;
            std::uint8_t status = 0;
            std::span<std::uint8_t> reply;
            if (!up.next(status, reply, any))
                break;
            sendFrame(mine_, status, {reply});
        }
    }
    int clientFd_ = -1, mine_ = -1, upstream_ = -1;
    std::thread thread_;
    std::vector<Bytes> frames_;
};

void frameSeeds() {
    EmulatedMachine m("mixed");
    writeSectors(m, 3, {0, 1}, kTypeRaid1, 0);
    emu::Server server(m.machine());
    std::string error;
    // Listening comes before the recorder is built, because its constructor connects to this
    // socket at once.
    server.listen(machineSocketPath(m.dir()), error);
    std::thread serving([&] { server.run(); });

    FrameRecorder recorder(machineSocketPath(m.dir()));
    {
        // The inner scope ends the client's life: when `io` goes, its connection closes, run()
        // leaves its loop, and the join in frames() can return. Without the scope that join would
        // wait forever.
        SocketDeviceIo io(recorder.clientFd());
        ScriptedMessageBox boxes;
        FakeClock clock;
        HostSystem system;
        HeapAllocator allocator;
        PlatformServices services{io, boxes, clock, system, allocator};
        RaidInventory inventory(services);
        const std::string drive = "\\\\.\\PhysicalDrive1";
        std::array<std::uint8_t, 1024> sectors{};
        ReadSectors(services, drive, 0, 0, sectors, 63);
        // A fixed pattern for the write that follows. The buffer of 1024 bytes covers two sectors
        // of 512.
        sectors.fill(0x5A);
        {
            // A write: its disk claimed, written through the claim's handle, let go.
            const DiskClaim claim = inventory.claimDisks(0, std::array<std::uint8_t, 1>{0});
            WriteSectors(services, claim, 0, 0, sectors, 64);
        }
        inventory.applyConfiguration(0, "");
        std::string reply;
        // The order matters: the fault is added before it is listed and cleared, port 1 is pulled
        // before it is plugged back, and the restart comes last, so it cannot disturb the other
        // commands.
        for (
            const char* verb :
            {R"({"verb":"status"})",
             R"({"verb":"fault-add","slot":3,"port":2,"subport":0,"kind":"read","lba":100,"times":1})",
             R"({"verb":"fault-list"})", R"({"verb":"fault-clear"})",
             R"({"verb":"unplug","slot":3,"port":1,"subport":0,"safe":true})",
             R"({"verb":"plug","slot":3,"port":1,"subport":0,"blank":false})",
             R"({"verb":"array-read","slot":3,"index":0,"lba":0,"count":1})",
             R"({"verb":"array-write","slot":3,"index":0,"lba":8,"seed":7,"count":1})",
             R"({"verb":"disk-fill","slot":3,"port":3,"subport":0,"seed":5,"lba":10,"count":2})",
             R"({"verb":"restart"})"})
            io.command(verb, reply);
    }
    const std::vector<Bytes> frames = recorder.frames();
    server.stop();
    serving.join();

    // One seed per kind of exchange: the library opens, sends one request and closes, so a
    // seed is a run of frames from one open to its close; commands go one per seed.
    std::map<std::string, Bytes> seeds;
    // Collects the frames since the last close or command. Whatever is left in it after the final
    // frame is not saved.
    Bytes run;
    // The name of a run that contains neither a control nor a command. It is set back to this
    // whenever a run ends.
    std::string name = "names";
    int commands = 0;
    for (const Bytes& f : frames) {
        append(run, f);
        const auto type = static_cast<emu::wire::Type>(f[4]);
        const std::uint8_t* payload = f.data() + 5;
        if (type == emu::wire::Type::Control) {
            // Named after the request: the code, the control message or the direction.
            const std::uint32_t code = loadLe32(payload + 8);
            name = "control-" + hex(code);
            // The request's input buffer starts at offset 25 of the payload. For a miniport call
            // it begins with an SRB_IO_CONTROL, whose ControlCode lies 16 bytes in, behind the
            // header length, the signature and the timeout.
            if (code == IOCTL_SCSI_MINIPORT)
                name += "-" + hex(loadLe32(payload + 25 + 16));
            else if (code == IOCTL_SCSI_PASS_THROUGH_DIRECT)
                name += payload[25 + 8] ? "-read" : "-write";
        }
        // Numbered in the order sent, so a verb inserted in the list above renames the seeds of
        // all later ones.
        if (type == emu::wire::Type::Command)
            name = "command-" + std::to_string(commands++);
        if (type != emu::wire::Type::Close && type != emu::wire::Type::Command)
            continue;
        // try_emplace keeps the first run under a name and ignores later ones, so a request the
        // library repeats many times still yields one seed.
        seeds.try_emplace(name, run);
        run.clear();
        name = "names";
    }
    for (const auto& [seedName, bytes] : seeds) {
        save("frames", seedName, bytes);
        // The channel carries the same requests (not commands), each as a record.
        if (seedName.rfind("command", 0) == 0)
            continue;
        Bytes records;
        // Walks the frames by their own length fields, going on while a length and a type byte are
        // left; each step moves on by 4 + length.
        for (std::size_t at = 0; at + 5 <= bytes.size();) {
            const std::uint32_t length = loadLe32(bytes.data() + at);
            // A record is a zero byte, the length twice in 16 bits, and then the type and payload
            // without the frame's 32-bit length. A 10-byte payload has length 11 and makes a
            // record of 1 + 2 + 2 + 11 = 16 bytes.
            records.push_back(0);
            putU16(records, length);
            putU16(records, length);
            records.insert(records.end(), bytes.begin() + static_cast<long>(at + 4),
                           bytes.begin() + static_cast<long>(at + 4 + length));
            at += 4 + length;
        }
        save("channel", seedName, records);
    }
}

// --- copy_journal: journals of each engine ------------------------------------------------

void journalSeeds() {
    // One journal is reused for all the seeds. The three in the loop differ only in their engine;
    // what the split needs in addition is set after the loop so that it does not show up in them.
    CopyJournal j;
    j.controller = "Scsi1:";
    j.sourceCount = 1;
    j.disks = {{0, 0, 4000, "EMU100016S1"}, {1, 0, 5000, "EMU100017S1"}};
    j.position = 4096;
    for (CopyEngine engine :
         {CopyEngine::Duplicate, CopyEngine::Rebuild, CopyEngine::Synchronize}) {
        j.engine = engine;
        const std::string text = encodeJournal(j);
        save("copy_journal", engineName(engine), Bytes(text.begin(), text.end()));
    }
    j.engine = CopyEngine::Split;
    j.disks.push_back({2, 1, 6000, "EMU100018S1"});
    j.blockSize = 128;
    // Replaces the 4096 that the first three journals carry.
    j.position = 9;
    const std::string text = encodeJournal(j);
    save("copy_journal", "split", Bytes(text.begin(), text.end()));
}

// --- event_record, system_log, registry_json, service_verbs: the machine's OS services -------

// Passes the verbs of a program on to the in-process services and keeps each request.
class RecordingServiceLink final : public ServiceLink {
public:
    // `requests` is kept by reference and must outlive the link. In return its owner can save and
    // clear the list between two phases without touching the link.
    RecordingServiceLink(emu::OsServices& services, std::vector<std::string>& requests)
        : link_(inProcessServiceLink(services)), requests_(requests) {}
    bool call(const std::string& request, std::string& reply) override {
        // Kept before it is passed on, so a request that fails is recorded too.
        requests_.push_back(request);
        return link_->call(request, reply);
    }
    bool startEvents(EventSink sink) override { return link_->startEvents(std::move(sink)); }

private:
    std::unique_ptr<ServiceLink> link_;
    std::vector<std::string>& requests_;
};

Bytes fileBytes(const fs::path& file) {
    // A file that cannot be opened gives an empty result and no error. The empty braces are the
    // end-of-stream iterator.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every request ends in a newline, the last one included. A request must not contain a newline
// itself, or it would read as two.
void saveLines(const std::string& name, const std::vector<std::string>& lines) {
    Bytes b;
    for (const std::string& line : lines) {
        append(b, line);
        b.push_back('\n');
    }
    save("service_verbs", name, b);
}

void serviceSeeds() {
    // Records as the machine's driver writes them for hot-plugs on a family-2 adapter, and in
    // the narrow form of the platform's own log.
    EmulatedMachine m("mixed");
    std::string error;
    auto services = emu::OsServices::open(m.machine(), error);
    // A fixed time makes the records the same on every run. It has to be set before the first
    // hot-plug, because that is when the driver's records are written.
    services->eventLog().setClock([] { return 1700000000u; });
    m.machine().unplug({3, 1, 0}, true);
    m.machine().plug({3, 1, 0});
    m.machine().unplug({3, 2, 0}, false);
    const auto records = services->eventLog().records();
    // At most three records are saved, numbered from 1, and fewer if the log holds fewer.
    for (std::size_t i = 0; i < records.size() && i < 3; ++i)
        save("event_record", "driver-" + std::to_string(i + 1), records[i]);
    save("event_record", "narrow-driver", driverRecord(2, 12));
    save("event_record", "narrow-other", otherRecord());
    EventLogEntry other;
    other.source = "kovraid-emu";
    other.computer = emu::kMachineComputerName;
    // The second string ends in a two-byte UTF-8 character, so its length in bytes differs from
    // its length in characters.
    other.strings = {"first", "second \xC3\xA9"};
    other.data = {1, 2, 3, 4, 5};
    save("event_record", "wide-other", composeEventLogRecord(other));

    // The programs' requests: the monitor's resynchronisation key, the SATA settings value,
    // and the monitor reading the System log.
    std::vector<std::string> requests;
    // The registry and the event log below share this client, so the requests of both land in the
    // same list.
    auto client = std::make_shared<ServiceClient>(
        std::make_unique<RecordingServiceLink>(*services, requests));
    EmulatedRegistry registry(client);
    ScriptedMessageBox boxes;
    swapwatch::ResyncKeyValues values;
    values.syncStart = 1;
    values.source1 = 0x20;
    values.target1 = 0x21;
    swapwatch::WriteResyncKey(registry, boxes, values);
    ControllerRecord controller{};
    controller.ports[0].NCQEnable = 1;
    controller.ports[2].ICCSlumberTimer = 60;
    WriteDriverParameter(registry, boxes, controller);
    RegistryKey key = kNoRegistryKey;
    RegistryValue value;
    // Query before delete, because afterwards there would be no value left to find. The key is
    // closed only if it was opened.
    if (registry.openKey(swapwatch::kResyncKeyPath, key)) {
        registry.queryValue(key, "Sync Start", value);
        registry.deleteValue(key, "Sync Start");
        registry.closeKey(key);
    }
    saveLines("programs-registry", requests);
    // The recording link still refers to this very vector, so clearing it starts the event log's
    // list without the registry's requests.
    requests.clear();
    {
        EmulatedEventLog log(client);
        EventLogHandle h = kNoEventLog;
        std::uint32_t count = 0, oldest = 0, read = 0, needed = 0;
        std::array<std::uint8_t, 1024> buffer{};
        // Each step runs only if the one before it succeeded. The newest record has the number
        // oldest + count - 1: with the oldest at 1 and three records, that is 3. This needs a log
        // with at least one record.
        if (log.open("System", h) && log.numberOfRecords(h, count) && log.oldestRecord(h, oldest))
            log.readRecord(h, oldest + count - 1, buffer, read, needed);
        log.close(h);
    }
    saveLines("programs-eventlog", requests);
    // Read from the machine's directory, and only after the registry calls above have changed it.
    save("registry_json", "programs", fileBytes(m.dir() / "registry.json"));

    // System.evt as written, and with a record cut short at its end.
    const Bytes log = fileBytes(m.dir() / "System.evt");
    save("system_log", "driver-hot-plugs", log);
    Bytes cut = log;
    // Appends the first 40 bytes of a record. The fixed part of an EVENTLOGRECORD takes 56 bytes,
    // so the log ends inside a header. This needs at least one record in the list.
    cut.insert(cut.end(), records.front().begin(), records.front().begin() + 40);
    save("system_log", "cut-short", cut);

    // What kovraid-emu's command lines send.
    const std::vector<std::vector<std::string>> lines{
        {"registry", "create", "Software\\Kov RAID Software"},
        {"registry", "set", "Software\\Kov RAID Software", "Sync Start", "--dword", "1"},
        {"registry", "set", "Software\\Other", "Text", "--sz", "a value"},
        {"registry", "get", "Software\\Other", "Text"},
        {"registry", "list", "Software"},
        {"registry", "delete", "Software\\Other", "Text"},
        {"registry", "delete", "Software\\Other"},
        {"eventlog", "add", "--id", "12", "--data", "00010203", "\\Device\\Scsi\\KovRaid21"},
        {"eventlog", "list"},
        {"eventlog", "clear"},
        {"suspend"},
        {"resume"},
    };
    std::vector<std::string> commands;
    for (const auto& line : lines) {
        const emu::Verb* verb = nullptr;
        emu::VerbCall call;
        std::string why;
        // The lines are only parsed, not sent: the seed holds the requests they would produce.
        // `call` is new for each line, so nothing carries over, and a line that does not parse to
        // a request is left out without a message.
        if (emu::parseVerbLine(line, verb, call, why) == emu::kVerbDone)
            commands.push_back(call.request.dump());
    }
    saveLines("command-line", commands);
}

} // namespace
} // namespace kov::test

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kov_fuzz_seeds DIR\n");
        return 2;
    }
    // Must come before the calls below, since every one of them saves through it.
    kov::test::outDir = argv[1];
    kov::test::configSectorSeeds();
    kov::test::identifySeeds();
    kov::test::machineJsonSeeds();
    kov::test::inventorySeeds();
    kov::test::frameSeeds();
    kov::test::journalSeeds();
    kov::test::serviceSeeds();
    return 0;
}
