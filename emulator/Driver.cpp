// The controller driver as the programs reach it: device names, opening devices, and the
// device controls of both message sets and of the sector pass-through.
#include "emulator/MachineState.h"
#include "platform/driver/MonitorMessages.h"

#include <algorithm>
#include <optional>

namespace kov::emu {
namespace {

// Device names compare without regard to ASCII case, as the system compares them, whatever
// the process's locale (and inline: every transfer's path goes through here).
constexpr char asciiLower(char c) {
    // The range test comes first, so digits, punctuation and bytes outside A to Z pass unchanged,
    // whether char is signed or not. For example 'S' becomes 's', while '.' and '7' stay as they
    // are.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first: this form of std::equal takes its length from a alone and
    // would read past the end of a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

bool startsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    // The size test keeps the prefix comparison to equal lengths; a string shorter than the prefix
    // is simply no match.
    return s.size() >= prefix.size() && equalsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

// A decimal number filling `digits` completely; -1 otherwise.
int parseNumber(std::string_view digits) {
    // Three digits at most keep the result within 999, so the accumulation below cannot overflow
    // an int. Leading zeros are accepted: "007" gives 7.
    if (digits.empty() || digits.size() > 3)
        return -1;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        // Digits shift in from the left: for "42", n goes 0, 4, 42.
        n = n * 10 + (c - '0');
    }
    return n;
}

// "ScsiN:" -> N, or -1.
int scsiSlot(std::string_view name) {
    // The length is fixed at six, so indexes 4 and 5 exist and the slot is a single digit.
    // "scsi2:" gives 2; "Scsi2" and "Scsi12:" give -1.
    if (!startsWithIgnoreCase(name, "Scsi") || name.size() != 6 || name[5] != ':')
        return -1;
    const int n = parseNumber(name.substr(4, 1));
    // Slots run from 0 to 6, so "Scsi7:" is refused although its digit parses.
    return n >= 0 && n <= 6 ? n : -1;
}

// Stored by value in the handle table and copied out for each call, so a request keeps a
// consistent view of its device even if the handle is closed meanwhile.
struct OpenDevice {
    bool adapter = false;
    int slot = 0;
    // With adapter also set, it means the slot belongs to a controller of this driver rather than
    // to another adapter. Both flags are needed before a miniport control is dispatched.
    bool controller = false; // a physical drive of one of our controllers
    std::uint64_t claim = 0; // the disks this handle claimed carry it (openClaim); 0 none
};

// Whether a transfer through a handle of `claim` may reach `disk` (nullptr: no disk there). A
// claiming handle reaches only the disks it holds; any other may read every disk and write
// those nobody holds. Caller holds the machine's mutex.
bool claimLets(std::uint64_t claim, const Disk* disk, bool write) {
    // A claiming handle is held to its own disks for reads as well as writes, and an empty
    // position is refused because there is nothing it could hold.
    if (claim != 0)
        return disk && disk->claim == claim;
    // Without a claim an empty position passes, which leaves it to the transfer itself to deal
    // with the absent disk.
    return !write || !disk || disk->claim == 0;
}

// One request in flight: the system buffer and what the handlers answer.
struct Request {
    // Handlers read their input and write their reply in this same buffer, so a value needed after
    // the reply is written must be taken out first.
    std::vector<std::uint8_t>& buf; // max(in, out) bytes, starting as a copy of the input
    std::size_t inSize;
    std::size_t outSize;
    // The caller's own transfer buffer, used by the direct pass-through. It does not go through
    // buf, so sector data moves without an extra copy.
    std::span<std::uint8_t> data;
    std::uint64_t claim = 0; // of the handle it came through
};

using Reply = std::optional<std::uint32_t>; // bytes returned; nullopt: the control fails

constexpr std::uint32_t kSrbHeaderLength = 28;

// Checks the header's own size, the signature and the payload length the command expects. The size
// test must precede readRecord, which takes the header from the start of the buffer.
bool validSrbHeader(const Request& r, std::uint32_t length) {
    if (r.inSize < kSrbHeaderLength)
        return false;
    const auto h = readRecord<SrbIoControl>(r.buf, 0);
    return h.headerLength == kSrbHeaderLength && h.signature == kSrbSignature && h.length == length;
}

// --- the utility's message set --------------------------------------------------------

Reply queryArray(MachineState& m, Controller& c, Request& r) {
    if (m.requestFails(DriverRequest::QueryArray, c.config.slot))
        return std::nullopt;
    // One byte, so 0 to 255. An index past the last array is not an error: the control succeeds
    // with an empty record, which lets a caller probe indexes without knowing how many arrays
    // there are.
    const std::uint8_t index = r.buf[ctlmsg::kTarget];
    ArrayInfoRecord info; // exists 0 for an empty index
    // 0xFF in both halves marks a member position as unused, since 0 would be a real port. An
    // array that exists replaces the whole record, these markers included.
    info.members.fill(MemberPosition{0xFF, 0xFF});
    if (index < c.arrays.size())
        info = c.arrays[index].eval.info;
    writeRecord(r.buf, ctlmsg::kReplyRecord, info);
    return static_cast<std::uint32_t>(ctlmsg::kReplyRecord + sizeof info);
}

// Needs the machine's mutex held exclusively, which its table entry asks for. The reply carries no
// record, just the bytes up to where one would start; later controls to this adapter fail while
// the refresh is pending.
Reply refreshDevice(MachineState& m, Controller& c, Request&) {
    if (m.requestFails(DriverRequest::RefreshDevice, c.config.slot))
        return std::nullopt;
    m.beginRefresh(c);
    return static_cast<std::uint32_t>(ctlmsg::kReplyRecord);
}

Reply identifyDevice(MachineState& m, Controller& c, Request& r) {
    const int port = r.buf[ctlmsg::kTarget];
    const int subport = r.buf[ctlmsg::kSubport];
    // The command register is tested before requestFails, so a request with another command is
    // turned down without consulting it.
    if (r.buf[ctlmsg::kCommandRegister] != ctlmsg::kAtaIdentify ||
        m.requestFails(DriverRequest::IdentifyDevice, c.config.slot, port, subport))
        return std::nullopt;
    const Disk* d = m.diskAt({c.config.slot, port, subport});
    // Stricter than identifyPosition, which asks merely for a disk that is present: here the disk
    // must be usable as well.
    if (!d || !d->usable())
        return std::nullopt;
    std::copy(d->identify.begin(), d->identify.end(), r.buf.begin() + ctlmsg::kReplyRecord);
    return static_cast<std::uint32_t>(ctlmsg::kReplyRecord + d->identify.size());
}

Reply queryController(MachineState& m, Controller& c, Request& r) {
    if (m.requestFails(DriverRequest::QueryController, c.config.slot))
        return std::nullopt;
    ControllerInfoRecord info;
    for (int w = 0; w < 3; ++w)
        info.words[w] = c.config.controllerInfo[w];
    writeRecord(r.buf, ctlmsg::kReplyRecord, info);
    return static_cast<std::uint32_t>(ctlmsg::kReplyRecord + sizeof info);
}

// Builds the reply from a copy of the port's settings, so the stored ones stay untouched. The port
// multiplier fields come from the configuration instead, and reenumerate goes back as 0 because it
// is a request, not a state.
PortInfoRecord portReply(const Port& p, std::uint8_t subCommand) {
    PortInfoRecord rec = p.settings;
    rec.subCommand = subCommand;
    rec.pmAttached = p.config.portMultiplier ? 1 : 0;
    rec.subportCount = p.config.portMultiplier ? 4 : 0;
    rec.pmExtra = p.config.portMultiplier ? p.config.pmExtra : 0;
    rec.reenumerate = 0;
    return rec;
}

Reply portCommand(MachineState& m, Controller& c, Request& r) {
    const int port = r.buf[ctlmsg::kTarget];
    // The bound is checked before the port is used as an index below; with 4 ports, 3 is the last
    // one accepted.
    if (port >= static_cast<int>(c.ports.size()) ||
        m.requestFails(DriverRequest::PortCommand, c.config.slot, port))
        return std::nullopt;
    const auto req = readRecord<PortInfoRecord>(r.buf, ctlmsg::kRequestRecord);
    Port& p = c.ports[port];
    if (req.subCommand == PORT_APPLY) {
        // Refused before the first assignment, so a bad request leaves the port's settings as they
        // were.
        if (req.reenumerate > 1)
            return std::nullopt;
        // The fields are taken over one by one: whatever the request holds in the multiplier
        // fields is ignored, as those describe the hardware and are filled in by portReply.
        p.settings.NCQEnable = req.NCQEnable;
        p.settings.PartialEnable = req.PartialEnable;
        p.settings.ICCPartialEnable = req.ICCPartialEnable;
        p.settings.ICCPartialTimer = req.ICCPartialTimer;
        p.settings.SlumberEnable = req.SlumberEnable;
        p.settings.ICCSlumberEnable = req.ICCSlumberEnable;
        p.settings.ICCSlumberTimer = req.ICCSlumberTimer;
        // The settings are already stored when the refresh begins, and this request still gets its
        // reply. It is the following ones that find the refresh pending.
        if (req.reenumerate == 1)
            m.beginRefresh(c, {port});
    } else if (req.subCommand != PORT_QUERY) {
        return std::nullopt;
    }
    writeRecord(r.buf, ctlmsg::kReplyRecord, portReply(p, req.subCommand));
    return static_cast<std::uint32_t>(ctlmsg::kReplyRecord + sizeof(PortInfoRecord));
}

// --- the monitor's message set ----------------------------------------------------------

Reply identifyPosition(MachineState& m, Controller& c, Request& r) {
    const int position = r.buf[monmsg::kPosition];
    if (r.buf[monmsg::kCommandRegister] != ctlmsg::kAtaIdentify ||
        m.requestFails(DriverRequest::IdentifyPosition, c.config.slot, position, 0))
        return std::nullopt;
    // An unstable device still answers here; its status word tells the monitor.
    const Disk* d = m.diskAt({c.config.slot, position, 0});
    if (!d || !d->present)
        return std::nullopt;
    std::copy(d->identify.begin(), d->identify.end(), r.buf.begin() + monmsg::kIdentifyReply);
    return static_cast<std::uint32_t>(monmsg::kIdentifyReply + d->identify.size());
}

// Answers four bytes: the two the caller sent, a constant 1, and 1 or 0 for an unstable or stable
// device. Input bytes 5 and 9 on a stable disk come back as 5, 9, 1, 0.
Reply deviceStatus(MachineState& m, Controller& c, Request& r) {
    const int position = r.buf[monmsg::kPosition];
    if (m.requestFails(DriverRequest::DeviceStatus, c.config.slot, position, 0))
        return std::nullopt;
    const Disk* d = m.diskAt({c.config.slot, position, 0});
    if (!d || !d->present)
        return std::nullopt;
    // Both input bytes are collected before anything is written, so the reply cannot overwrite
    // them first.
    std::array<std::uint8_t, 4> word{r.buf[monmsg::kStatusIn], r.buf[monmsg::kStatusIn + 1], 1,
                                     static_cast<std::uint8_t>(d->unstable ? 1 : 0)};
    std::copy(word.begin(), word.end(), r.buf.begin() + monmsg::kStatusOut);
    return static_cast<std::uint32_t>(monmsg::kStatusOut + word.size());
}

// Decodes one request into a read, a write or a disk-to-disk copy by its data-in byte. It runs
// under the shared lock and checks all fields and claims before moving data. Its table entry has
// length 0, so each case checks the header's length itself.
Reply monitorPassThrough(MachineState& m, Controller& c, Request& r) {
    const auto h = readRecord<SrbIoControl>(r.buf, 0);
    const std::uint8_t kind = r.buf[monmsg::kDataIn];
    const std::uint32_t count = loadLe32(&r.buf[monmsg::kByteCount]);
    // The block address is big-endian, as in a SCSI command block, while the surrounding fields
    // are little-endian.
    const std::uint32_t lba = loadBe32(&r.buf[monmsg::kLba]);
    const int position = r.buf[monmsg::kPassPosition];
    const int slot = c.config.slot;
    if (loadLe32(&r.buf[monmsg::kBufferSizeField]) != monmsg::kBufferSizeValue ||
        r.buf[monmsg::kCdbLength] != 10 || loadLe32(&r.buf[monmsg::kTag]) != kConfigMagic)
        return std::nullopt;
    // A transfer the claims do not let through fails before anything is read or written.
    const auto lets = [&](int at, bool write) {
        return claimLets(r.claim, m.diskAt({slot, at, 0}), write);
    };
    switch (kind) {
    case monmsg::kDataInRead: {
        if (h.length != monmsg::kReadLength || r.buf[monmsg::kOpcode] != monmsg::kRead10 ||
            count != 512 || r.buf[monmsg::kSectorCount] != 1 || !lets(position, false) ||
            m.requestFails(DriverRequest::MonitorRead, slot, position, 0))
            return std::nullopt;
        std::array<std::uint8_t, 512> sector{};
        if (!m.driverRead(slot, position, 0, lba, sector))
            return std::nullopt;
        std::copy(sector.begin(), sector.end(), r.buf.begin() + monmsg::kReadData);
        return monmsg::kReadReturned;
    }
    case monmsg::kDataInWrite: {
        // The sector count must be the byte count divided by 512, rounded down: 512 bytes go with
        // 1, and a short write of 100 bytes goes with 0.
        if (h.length != monmsg::kWriteLength || r.buf[monmsg::kOpcode] != monmsg::kWrite10 ||
            count == 0 || count > 512 || r.buf[monmsg::kSectorCount] != ((count / 512) & 0xFF) ||
            !lets(position, true) || m.requestFails(DriverRequest::MonitorWrite, slot, position, 0))
            return std::nullopt;
        // A short write changes the sector's first bytes and keeps the rest.
        std::array<std::uint8_t, 512> sector{};
        // The old sector is needed only for a short write. For 100 bytes, bytes 0 to 99 are then
        // replaced and 100 to 511 written back as read; if the read fails, nothing is written.
        if (count < 512 && !m.driverRead(slot, position, 0, lba, sector))
            return std::nullopt;
        std::copy_n(r.buf.begin() + monmsg::kWriteData, count, sector.begin());
        if (!m.driverWrite(slot, position, 0, lba, sector))
            return std::nullopt;
        return monmsg::kWriteReturned;
    }
    case monmsg::kDataInCopy: {
        // A copy carries a second position and reuses the time-out field for the first sector on
        // the target, little-endian unlike the source's address.
        const int target = r.buf[monmsg::kPassTarget];
        const std::uint32_t sectors = count / 512;
        const std::uint32_t targetLba = loadLe32(&r.buf[monmsg::kTimeOutValue]);
        if (h.length != monmsg::kReadLength || r.buf[monmsg::kOpcode] != monmsg::kRead10 ||
            count % 512 != 0 || sectors == 0 || sectors > 128 ||
            r.buf[monmsg::kSectorCount] != (sectors & 0xFF) || !lets(position, false) ||
            !lets(target, true) || m.requestFails(DriverRequest::MonitorCopy, slot, position, 0))
            return std::nullopt;
        // The whole chunk is read before the first write, so source and target may overlap on one
        // disk, and a failed read leaves the target unchanged.
        std::vector<std::uint8_t> chunk(count);
        if (!m.driverRead(slot, position, 0, lba, chunk) ||
            !m.driverWrite(slot, target, 0, targetLba, chunk))
            return std::nullopt;
        return monmsg::kCopyReturned;
    }
    default:
        return std::nullopt;
    }
}

// A direct pass-through's block as the driver takes it.
struct PassThrough {
    // Kept whole because the reply is this same block with its status filled in.
    ScsiPassThroughDirect sptd;
    bool read = false;
    int port = 0;
    int subport = 0;
    std::uint32_t lba = 0;
    std::uint32_t bytes = 0;
};

// The block of a direct pass-through with `outSize` bytes of output and `dataSize` of data,
// checked; nullopt when the driver refuses the control.
std::optional<PassThrough> parsePassThrough(std::span<const std::uint8_t> in, std::size_t outSize,
                                            std::size_t dataSize) {
    // The input must be exactly one block and the output must have room for one, since the block
    // is written back as the answer.
    if (in.size() != sizeof(ScsiPassThroughDirect) || outSize < sizeof(ScsiPassThroughDirect))
        return std::nullopt;
    PassThrough p{readRecord<ScsiPassThroughDirect>(in, 0)};
    const ScsiPassThroughDirect& sptd = p.sptd;
    const std::uint8_t op = sptd.cdb[vendorcdb::kOpcode];
    p.bytes = sptd.dataTransferLength;
    p.read = op == kVendorRead;
    // The transfer length is stated twice and both must agree. The command block holds its middle
    // and low bytes: 4096 bytes need 16 and 0, and 65536, the largest allowed, needs 0 and 0.
    // Whole sectors always leave the low byte 0.
    if (sptd.length != 44 || sptd.cdbLength != 12 || (op != kVendorRead && op != kVendorWrite) ||
        sptd.dataIn != (p.read ? 1 : 0) || sptd.cdb[vendorcdb::kFixed] != 2 || p.bytes == 0 ||
        p.bytes % 512 != 0 || p.bytes > 65536 || dataSize < p.bytes ||
        sptd.cdb[vendorcdb::kCountHigh] != ((p.bytes >> 8) & 0xFF) ||
        sptd.cdb[vendorcdb::kCountLow] != 0)
        return std::nullopt;
    p.port = sptd.cdb[vendorcdb::kPort];
    p.subport = sptd.cdb[vendorcdb::kSubport];
    p.lba = loadBe32(&sptd.cdb[vendorcdb::kLba]);
    return p;
}

// --- dispatch ---------------------------------------------------------------------------

enum class Lock { Shared, Exclusive };

// What must hold before a handler runs. Handlers index the buffer at fixed offsets without
// checking bounds, so the exact sizes here are what their accesses rely on; change a size and the
// offsets together.
struct MiniportCommand {
    std::uint32_t code;
    std::size_t inSize;
    std::size_t outSize;
    std::uint32_t length; // SRB_IO_CONTROL Length; 0: checked by the handler
    // Exclusive for handlers that change the controller's state, Shared for the rest. Sector
    // writes run as Shared, so transfers go on side by side, while taking or dropping a claim
    // waits for those in flight.
    Lock lock;
    Reply (*handler)(MachineState&, Controller&, Request&);
};

// A new control needs a row here and a handler; miniport finds it by code. Codes must be unique,
// because the search keeps the last row that matches.
constexpr MiniportCommand kMiniportCommands[] = {
    {CTL_QUERY_ARRAY, 560, 560, ctlmsg::kLength, Lock::Shared, queryArray},
    {CTL_REFRESH_DEVICE, 560, 560, ctlmsg::kLength, Lock::Exclusive, refreshDevice},
    {CTL_IDENTIFY_DEVICE, ctlmsg::kIdentifyInputSize, 560, ctlmsg::kLength, Lock::Shared,
     identifyDevice},
    {CTL_QUERY_CONTROLLER, 560, 560, ctlmsg::kLength, Lock::Shared, queryController},
    {CTL_PORT_COMMAND, 560, 560, ctlmsg::kLength, Lock::Exclusive, portCommand},
    {CTL_IDENTIFY_POSITION, monmsg::kIdentifyInputSize, 560, monmsg::kLength, Lock::Shared,
     identifyPosition},
    {CTL_DEVICE_STATUS, 560, 560, monmsg::kLength, Lock::Shared, deviceStatus},
    {CTL_PASS_THROUGH, monmsg::kPassBufferSize, monmsg::kPassBufferSize, 0, Lock::Shared,
     monitorPassThrough},
};

// Two mutexes are in play: handleMutex_ guards this session's handle table, the machine's mutex
// guards disks, claims and controllers. No method holds both at once, so they have no order to
// respect; keep it that way when adding one.
class DriverSession final : public Session {
public:
    explicit DriverSession(MachineState& m) : m_(m) {}
    // The session ends like a program's link to the driver: every claim it holds goes.
    ~DriverSession() override {
        // Handles without a claim cost nothing here, as release returns at once for 0.
        for (const auto& [handle, dev] : handles_)
            release(dev.claim);
    }

    bool queryDosDevice(std::string_view name, std::array<char, 64>& target) override {
        const int slot = scsiSlot(name);
        if (slot < 0)
            return false;
        // Copied under the lock and used after it. It stays empty when no adapter sits in the
        // slot, which is how an unknown name is told apart below.
        std::string text;
        {
            std::shared_lock lock(m_.mutex);
            if (const Controller* c = m_.controllerAt(slot))
                text = c->target;
            for (const OtherAdapterConfig& o : m_.config.otherAdapters)
                if (o.slot == slot)
                    text = o.target;
        }
        if (text.empty())
            return false;
        target.fill(0);
        // At most 63 characters are copied into the 64 zeroed ones, so the name always ends in a
        // zero; a longer one is cut.
        std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 63), target.begin());
        return true;
    }

    DeviceHandle open(std::string_view path, Access) override {
        const std::optional<OpenDevice> dev = device(path);
        if (!dev)
            return kInvalidHandle;
        return add(*dev);
    }

    // Claims all the usable disks named or none. Checking and marking happen under one exclusive
    // lock, so two sessions cannot both find a disk free.
    ClaimedOpen openClaim(std::string_view path, std::span<const DiskPosition> disks) override {
        ClaimedOpen result;
        // Must come before the lock below: device takes the machine's mutex itself.
        std::optional<OpenDevice> dev = device(path);
        if (!dev || !dev->controller) {
            result.refusal = ClaimRefusal::OpenFailed;
            return result;
        }
        {
            std::unique_lock lock(m_.mutex);
            std::vector<Disk*> held;
            for (const DiskPosition& p : disks) {
                Disk* d = m_.usableDisk(dev->slot, p.port, p.subport);
                if (!d || std::find(held.begin(), held.end(), d) != held.end())
                    continue; // nothing there to hold, or named twice
                // Disks gathered so far are merely listed, not yet marked, so returning here
                // leaves nothing to undo. The position in the way is reported in busy.
                if (d->claim != 0) {
                    result.refusal = ClaimRefusal::InUse;
                    result.busy = p;
                    return result;
                }
                held.push_back(d);
            }
            // The handle gets a fresh claim even if no disk was usable; claimLets then refuses it
            // every disk. It must be set before add, which stores a copy of dev.
            dev->claim = m_.nextClaim++;
            for (Disk* d : held)
                d->claim = dev->claim;
        }
        result.handle = add(*dev);
        return result;
    }

    // Runs one control on a private copy of the input and hands back the reply. On failure out is
    // left untouched and bytesReturned is 0.
    bool control(DeviceHandle handle, std::uint32_t code, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                 std::span<std::uint8_t> data) override {
        bytesReturned = 0;
        const std::optional<OpenDevice> opened = openDevice(handle);
        if (!opened)
            return false;
        const OpenDevice& dev = *opened;
        std::vector<std::uint8_t>& buf = scratch();
        // Sized for the larger of input and output and zeroed in full, so nothing of this thread's
        // previous request can show up in the reply. The input is copied before out is written, so
        // the two may share memory.
        buf.assign(std::max(in.size(), out.size()), 0);
        std::copy(in.begin(), in.end(), buf.begin());
        Request r{buf, in.size(), out.size(), data, dev.claim};
        Reply reply;
        switch (code) {
        case IOCTL_SCSI_MINIPORT:
            if (dev.adapter && dev.controller)
                reply = miniport(dev.slot, r);
            break;
        case IOCTL_SCSI_PASS_THROUGH_DIRECT:
            if (!dev.adapter)
                reply = passThroughDirect(dev, r);
            break;
        case IOCTL_SCSI_GET_ADDRESS:
            if (!dev.adapter)
                reply = getAddress(dev, r);
            break;
        default:
            break;
        }
        if (!reply)
            return false;
        // A reply longer than the caller's buffer is cut, and bytesReturned tells what was copied,
        // not what the handler produced.
        const std::size_t n = std::min<std::size_t>(*reply, out.size());
        std::copy_n(buf.begin(), n, out.begin());
        bytesReturned = static_cast<std::uint32_t>(n);
        return true;
    }

    // Takes alternating read and write calls and serves the leading pairs with a single copy
    // between disks, returning how many pairs are done. The sectors do not pass through the calls'
    // data buffers, which stay unfilled. With 0 no call has been answered, and the caller issues
    // them singly.
    std::size_t copyPassThrough(std::span<PassThroughCall> calls) override {
        // This path does not consult requestFails for each read and write as passThroughDirect
        // does, so it steps aside while faults are set.
        if (m_.faultsSet())
            return 0;
        // The leading pairs that continue one another: one copy of the stretch they cover.
        std::array<Move, kMostPairs> moves;
        std::size_t pairs = 0;
        std::uint64_t sectors = 0;
        // An odd last call has no partner and is left out. The loop ends at the first pair that
        // does not fit, keeping those before it. It must finish before the shared lock is taken,
        // since movable may lock the same mutex.
        for (; pairs < std::min(calls.size() / 2, kMostPairs); ++pairs) {
            const std::optional<Move> m = movable(calls[2 * pairs], calls[2 * pairs + 1]);
            if (!m || (pairs > 0 && !m->continues(moves[0], sectors)))
                break;
            moves[pairs] = *m;
            // Sectors gathered so far, which is the distance the next pair must have from the
            // first: after two pairs of 128 it is 256.
            sectors += m->source.bytes / kSectorSize;
        }
        if (pairs == 0)
            return 0;
        {
            const Move& first = moves[0];
            std::shared_lock lock(m_.mutex);
            // Refused transfers are answered one by one, each with its own status.
            if (!claimLets(first.from.claim,
                           m_.diskAt({first.from.slot, first.source.port, first.source.subport}),
                           false) ||
                !claimLets(first.to.claim,
                           m_.diskAt({first.to.slot, first.target.port, first.target.subport}),
                           true))
                return 0;
            if (!m_.driverCopy(
                    {first.from.slot, first.source.port, first.source.subport, first.source.lba},
                    {first.to.slot, first.target.port, first.target.subport, first.target.lba},
                    static_cast<std::size_t>(sectors * kSectorSize)))
                return 0;
        }
        // Each call is answered as its own control would have been: its block goes back with
        // status 0 and the block's size as the byte count.
        for (std::size_t k = 0; k < pairs; ++k) {
            for (auto [call, p] : {std::pair{&calls[2 * k], &moves[k].source},
                                   std::pair{&calls[2 * k + 1], &moves[k].target}}) {
                p->sptd.scsiStatus = 0;
                writeRecord(call->out, 0, p->sptd);
                call->bytesReturned = static_cast<std::uint32_t>(sizeof p->sptd);
            }
        }
        return pairs;
    }

    // An unknown or already closed handle is ignored. The claim is saved before the entry is
    // erased, and released after handleMutex_ is let go.
    void close(DeviceHandle handle) override {
        std::uint64_t claim = 0;
        {
            std::lock_guard lock(handleMutex_);
            const auto it = handles_.find(handle);
            if (it == handles_.end())
                return;
            claim = it->second.claim;
            handles_.erase(it);
        }
        release(claim);
    }

    std::size_t openHandleCount() const override {
        std::lock_guard lock(handleMutex_);
        return handles_.size();
    }

private:
    // With at most 65536 bytes per pair, one combined copy covers no more than 524288 bytes, or
    // 1024 sectors.
    static constexpr std::size_t kMostPairs = 8;

    // A pass-through read and the write of what it read, both taken by the driver.
    struct Move {
        OpenDevice from;
        OpenDevice to;
        PassThrough source;
        PassThrough target;
        // Whether this move's sectors follow, on both disks, the `sectors` moved from `first`.
        bool continues(const Move& first, std::uint64_t sectors) const {
            // If the first pair starts at source 1000 and target 5000 with 128 sectors, the second
            // must start at 1128 and 5128. The sum is 64 bits wide, so it cannot wrap round to a
            // low sector.
            return from.slot == first.from.slot && to.slot == first.to.slot &&
                   source.port == first.source.port && source.subport == first.source.subport &&
                   target.port == first.target.port && target.subport == first.target.subport &&
                   source.lba == first.source.lba + sectors &&
                   target.lba == first.target.lba + sectors;
        }
    };

    DeviceHandle add(const OpenDevice& dev) {
        std::lock_guard lock(handleMutex_);
        const DeviceHandle h = nextHandle_;
        // Handles count up in steps of 4, 0x100, 0x104 and so on. Closing one does not give its
        // value back, so a stale handle does not come to mean a newer device.
        nextHandle_ += 4;
        handles_[h] = dev;
        return h;
    }

    std::optional<OpenDevice> openDevice(DeviceHandle handle) const {
        std::lock_guard lock(handleMutex_);
        const auto it = handles_.find(handle);
        if (it == handles_.end())
            return std::nullopt;
        return it->second;
    }

    // Takes the claim off every disk that carries it (those still plugged in).
    void release(std::uint64_t claim) {
        // Zero is what unclaimed disks carry, not a claim to look for; returning here also spares
        // an ordinary close the exclusive lock.
        if (claim == 0)
            return;
        std::unique_lock lock(m_.mutex);
        for (Controller& c : m_.controllers)
            for (Port& p : c.ports)
                for (auto& d : p.disks)
                    if (d && d->claim == claim)
                        d->claim = 0;
    }

    // The device a call reaches: its held handle, or its path as an open finds it.
    std::optional<OpenDevice> deviceOf(const PassThroughCall& call) {
        // A held handle brings its claim along, whereas a device found by path has claim 0 and
        // cannot write to a disk someone holds.
        return call.held != kInvalidHandle ? openDevice(call.held) : device(call.path);
    }

    // The pair as a Move; nullopt where the driver would not take both controls as they are.
    std::optional<Move> movable(const PassThroughCall& read, const PassThroughCall& write) {
        if (read.code != IOCTL_SCSI_PASS_THROUGH_DIRECT ||
            write.code != IOCTL_SCSI_PASS_THROUGH_DIRECT)
            return std::nullopt;
        const std::optional<OpenDevice> from = deviceOf(read);
        const std::optional<OpenDevice> to = deviceOf(write);
        // Both ends must be physical drives of the driver's own controllers; adapters and other
        // drives go the ordinary way.
        if (!from || !to || from->adapter || to->adapter || !from->controller || !to->controller)
            return std::nullopt;
        const std::optional<PassThrough> source =
            parsePassThrough(read.in, read.out.size(), read.data.size());
        const std::optional<PassThrough> target =
            parsePassThrough(write.in, write.out.size(), write.data.size());
        // The first call must be the read and the second the write, of equal size, so that one
        // sector count serves both sides.
        if (!source || !target || !source->read || target->read || source->bytes != target->bytes)
            return std::nullopt;
        return Move{*from, *to, *source, *target};
    }

    // The device a path names, as an open finds it; nullopt when the open fails.
    std::optional<OpenDevice> device(std::string_view path) {
        if (!startsWithIgnoreCase(path, "\\\\.\\"))
            return std::nullopt;
        // Skips the four characters of the device prefix just checked.
        const std::string_view name = path.substr(4);
        OpenDevice dev;
        if (const int slot = scsiSlot(name); slot >= 0) {
            // Done before the lock is taken, as in miniport, so that a refresh that can be settled
            // no longer counts as pending in the test below.
            m_.settleRefreshes();
            std::shared_lock lock(m_.mutex);
            const Controller* c = m_.controllerAt(slot);
            const bool other =
                std::any_of(m_.config.otherAdapters.begin(), m_.config.otherAdapters.end(),
                            [slot](const auto& o) { return o.slot == slot; });
            // An adapter of ours cannot be opened while its refresh is pending. A slot with only
            // another adapter opens, but with controller false, so miniport controls on it fail.
            if ((!c && !other) || (c && c->refreshPending) ||
                m_.requestFails(DriverRequest::OpenAdapter, slot))
                return std::nullopt;
            dev = OpenDevice{true, slot, c != nullptr};
        } else if (startsWithIgnoreCase(name, "PhysicalDrive")) {
            // 13 is the length of "PhysicalDrive". "PhysicalDrive2" opens drives[2]; with no
            // number the parse gives -1 and the open fails.
            const int n = parseNumber(name.substr(13));
            std::shared_lock lock(m_.mutex);
            if (n < 0 || n >= static_cast<int>(m_.drives.size()))
                return std::nullopt;
            const PhysicalDrive& pd = m_.drives[n];
            if (m_.requestFails(DriverRequest::OpenPhysicalDrive, pd.slot))
                return std::nullopt;
            dev = OpenDevice{false, pd.slot, pd.controller};
        } else {
            return std::nullopt;
        }
        return dev;
    }

    // One system buffer per thread, reused: transfers allocate nothing on the hot path.
    static std::vector<std::uint8_t>& scratch() {
        // Shared by all sessions on the thread, so a handler must not start another control: that
        // would overwrite the request it is working on.
        thread_local std::vector<std::uint8_t> buf;
        return buf;
    }

    Reply miniport(int slot, Request& r) {
        // The control code lies inside the header, so the header must be there before the code is
        // read.
        if (r.inSize < kSrbHeaderLength)
            return std::nullopt;
        const std::uint32_t code = loadLe32(&r.buf[offsetof(SrbIoControl, controlCode)]);
        const MiniportCommand* cmd = nullptr;
        for (const MiniportCommand& c : kMiniportCommands)
            if (c.code == code)
                cmd = &c;
        // Where the table gives length 0, the header is compared with its own length. That part
        // then always matches, leaving the header size and signature tested here and the length to
        // the handler.
        if (!cmd || r.inSize != cmd->inSize || r.outSize != cmd->outSize ||
            (cmd->length != 0 && !validSrbHeader(r, cmd->length)) ||
            (cmd->length == 0 && !validSrbHeader(r, readRecord<SrbIoControl>(r.buf, 0).length)))
            return std::nullopt;
        m_.settleRefreshes();
        // Must be called with the machine's mutex held, in the mode the command asks for. The
        // controller is looked up inside the lock, so it stays valid while the handler uses it.
        auto run = [&]() -> Reply {
            Controller* c = m_.controllerAt(slot);
            // While the driver re-reads the configuration the adapter answers nothing.
            if (!c || c->refreshPending)
                return std::nullopt;
            return cmd->handler(m_, *c, r);
        };
        if (cmd->lock == Lock::Exclusive) {
            std::unique_lock lock(m_.mutex);
            return run();
        }
        std::shared_lock lock(m_.mutex);
        return run();
    }

    Reply passThroughDirect(const OpenDevice& dev, Request& r) {
        // The buffer may be longer than the input when out is larger, so it is cut back to the
        // input's size for the exact length check.
        std::optional<PassThrough> p =
            parsePassThrough(std::span(r.buf).first(r.inSize), r.outSize, r.data.size());
        if (!p)
            return std::nullopt;
        // Once the block is accepted the control itself succeeds, and a failed transfer shows in
        // the SCSI status alone. This value stands for drives of other adapters, requested
        // failures and I/O errors.
        std::uint8_t status = kScsiCheckCondition;
        if (dev.controller &&
            !m_.requestFails(p->read ? DriverRequest::VendorRead : DriverRequest::VendorWrite,
                             dev.slot, p->port, p->subport)) {
            std::shared_lock lock(m_.mutex);
            // The parser has already refused blocks whose transfer length exceeds the data buffer,
            // which first requires.
            const auto span = r.data.first(p->bytes);
            if (!claimLets(dev.claim, m_.diskAt({dev.slot, p->port, p->subport}), !p->read))
                status = kScsiReservationConflict;
            else if (p->read ? m_.driverRead(dev.slot, p->port, p->subport, p->lba, span)
                             : m_.driverWrite(dev.slot, p->port, p->subport, p->lba, span))
                status = 0;
        }
        p->sptd.scsiStatus = status;
        writeRecord(r.buf, 0, p->sptd);
        return static_cast<std::uint32_t>(sizeof p->sptd);
    }

    // Gives the slot as the port number, so a program can get from a physical drive to the name of
    // its adapter: slot 2 corresponds to "Scsi2:". The remaining fields keep their defaults.
    Reply getAddress(const OpenDevice& dev, Request& r) {
        if (r.inSize != sizeof(ScsiAddress) || r.outSize < sizeof(ScsiAddress) ||
            m_.requestFails(DriverRequest::GetAddress, dev.slot))
            return std::nullopt;
        ScsiAddress a;
        a.length = static_cast<std::uint32_t>(sizeof a);
        a.portNumber = static_cast<std::uint8_t>(dev.slot);
        writeRecord(r.buf, 0, a);
        return static_cast<std::uint32_t>(sizeof a);
    }

    // Held by reference, not owned; it must outlive the session, whose destructor still releases
    // claims in it.
    MachineState& m_;
    mutable std::mutex handleMutex_;
    std::map<DeviceHandle, OpenDevice> handles_;
    DeviceHandle nextHandle_ = 0x100;
};

} // namespace

// Each session has its own handle table but works on the same machine state, which is how a claim
// made in one is seen by the others.
std::unique_ptr<Session> Machine::openSession() {
    return std::make_unique<DriverSession>(*state_);
}

} // namespace kov::emu
