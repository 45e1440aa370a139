/*
 * Answers device opens and control requests from plain records that a test fills in. The
 * constructor hooks two handlers into the RecordingDeviceIo; a control request then goes to
 * answer, which picks a controller by the Scsi slot or physical drive number in the path and
 * passes on to the miniport or pass-through code. Replies are written into the caller's output
 * buffer, over the request that arrived in it. Since the records are read on each request, a
 * change between two requests shows in the next reply. IdentifyBuilder and the two make functions
 * produce contents for those records.
 */
#include "tests/library/FakeDriver.h"

#include "platform/driver/ScsiIoctl.h"

#include <algorithm>
#include <cstdio>

namespace kov::test {

IdentifyBuilder::IdentifyBuilder() {
    model("FAKE DISK");
    serial("FAKE0001");
    word(49, 1u << 8);                           // DMA
    word(63, 0x0007);                            // MWDMA 0..2 supported
    word(64, 0x0003);                            // PIO 3, 4
    word(76, (1u << 1) | (1u << 2) | (1u << 8)); // SATA gen 1 and 2, NCQ
    word(80, 0x00FE);                            // ATA/ATAPI-7
    word(88, 0x207F);                            // UDMA 0..6 supported, 5 selected
    lba48(1000000);
}

IdentifyBuilder& IdentifyBuilder::word(int n, std::uint16_t value) {
    // Word n starts at byte 2 * n, low byte first, so word 49 fills bytes 98 and 99. The index is
    // not checked and must stay below 256.
    storeLe16(data_.data() + 2 * n, value);
    return *this;
}

IdentifyBuilder& IdentifyBuilder::text(int first, int words, const std::string& value) {
    std::string padded = value;
    // Also cuts text that is too long: a model keeps at most 2 * 20 = 40 characters.
    padded.resize(static_cast<std::size_t>(2 * words), ' ');
    for (int k = 0; k < words; ++k) {
        const auto hi = static_cast<std::uint8_t>(padded[2 * k]);
        const auto lo = static_cast<std::uint8_t>(padded[2 * k + 1]);
        // "FA" becomes 0x4641, which is stored as 41 46, so the characters of each pair sit
        // swapped in the block.
        word(first + k, static_cast<std::uint16_t>((hi << 8) | lo));
    }
    return *this;
}

// Leaves word 86 alone. The constructor has already set its bit 10, so a 28-bit-only disk also
// needs word(86, 0).
IdentifyBuilder& IdentifyBuilder::lba28(std::uint32_t sectors) {
    word(60, static_cast<std::uint16_t>(sectors));
    word(61, static_cast<std::uint16_t>(sectors >> 16));
    return *this;
}

IdentifyBuilder& IdentifyBuilder::lba48(std::uint64_t sectors) {
    for (int k = 0; k < 4; ++k)
        word(100 + k, static_cast<std::uint16_t>(sectors >> (16 * k)));
    // Byte 172 is word 86. Its other bits are kept.
    word(86, static_cast<std::uint16_t>(loadLe16(data_.data() + 172) | (1u << 10)));
    // The 28-bit words hold at most 0x0FFFFFFF. The clamp comes before the narrowing, so
    // 0x180000000 gives that limit and not its own low bits.
    lba28(static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, 0x0FFFFFFF)));
    return *this;
}

FakeDriver::FakeDriver(RecordingDeviceIo& io) : io_(io) {
    // The handlers capture this, so the driver must stay at its address for as long as the io may
    // call them.
    io_.setControlHandler([this](const ControlRequest& request, std::span<std::uint8_t> out,
                                 std::uint32_t& returned, std::span<std::uint8_t> data) {
        returned = static_cast<std::uint32_t>(out.size());
        return answer(request, out, data);
    });
    io_.setOpenHandler([this](const std::string& path, Access) {
        int n = -1;
        // An adapter added by addOtherAdapter has a device name but no controller record, so
        // opening it fails here.
        if (std::sscanf(path.c_str(), "\\\\.\\Scsi%d:", &n) == 1)
            return controllerAt(n) != nullptr;
        if (std::sscanf(path.c_str(), "\\\\.\\PhysicalDrive%d", &n) == 1) {
            for (const FakeController& c : controllers_) {
                if (std::find(c.physicalDrives.begin(), c.physicalDrives.end(), n) !=
                    c.physicalDrives.end())
                    return true;
            }
        }
        return false;
    });
}

// The reference points into a vector, so a later addController may invalidate it. Finish the setup
// first or fetch the record again with controllerAt.
FakeController& FakeDriver::addController(int slot, const std::string& target) {
    io_.setDosDevice("Scsi" + std::to_string(slot) + ":", target);
    FakeController c;
    c.slot = slot;
    c.target = target;
    c.physicalDrives = {slot};
    ControllerInfoRecord info;
    info.words = {Le32(0x11u), Le32(0x020A0000u), Le32(0x33u)};
    c.info = info;
    controllers_.push_back(std::move(c));
    return controllers_.back();
}

void FakeDriver::addOtherAdapter(int slot, const std::string& target) {
    io_.setDosDevice("Scsi" + std::to_string(slot) + ":", target);
}

FakeController* FakeDriver::controllerAt(int slot) {
    for (FakeController& c : controllers_) {
        if (c.slot == slot)
            return &c;
    }
    return nullptr;
}

bool FakeDriver::answer(const ControlRequest& request, std::span<std::uint8_t> out,
                        std::span<std::uint8_t> data) {
    int n = -1;
    if (std::sscanf(request.path.c_str(), "\\\\.\\Scsi%d:", &n) == 1) {
        FakeController* c = controllerAt(n);
        // On this path a null controller, another control code or a refused miniport request all
        // fail the same way.
        return c && request.code == IOCTL_SCSI_MINIPORT && answerMiniport(*c, out);
    }
    if (std::sscanf(request.path.c_str(), "\\\\.\\PhysicalDrive%d", &n) != 1)
        return false;
    for (FakeController& c : controllers_) {
        if (std::find(c.physicalDrives.begin(), c.physicalDrives.end(), n) ==
            c.physicalDrives.end())
            continue;
        if (request.code == IOCTL_SCSI_GET_ADDRESS) {
            // Byte 4 of SCSI_ADDRESS, after the 4-byte length, is the port number. It leads from a
            // physical drive back to its adapter.
            out[4] = static_cast<std::uint8_t>(c.slot);
            return true;
        }
        if (request.code == IOCTL_SCSI_PASS_THROUGH_DIRECT)
            return answerTransfer(c, out, data);
    }
    return false;
}

bool FakeDriver::answerMiniport(FakeController& c, std::span<std::uint8_t> out) {
    // The control code of SRB_IO_CONTROL follows length, signature and timeout: 4 + 8 + 4 = 16.
    const std::uint32_t code = loadLe32(out.data() + 16);
    const int target = out[ctlmsg::kTarget];
    const int subport = out[ctlmsg::kSubport];
    std::uint8_t* reply = out.data() + ctlmsg::kReplyRecord;
    switch (code) {
    case CTL_IDENTIFY_DEVICE: {
        auto it = c.disks.find({target, subport});
        if (it == c.disks.end())
            return false;
        std::copy(it->second.identify.begin(), it->second.identify.end(), reply);
        return true;
    }
    case CTL_QUERY_ARRAY: {
        auto it = c.arrays.find(target);
        // An unknown array is still a successful reply with a default record, whereas an unknown
        // disk fails the request.
        ArrayInfoRecord record = it != c.arrays.end() ? it->second : ArrayInfoRecord{};
        writeRecord(out, ctlmsg::kReplyRecord, record);
        return true;
    }
    case CTL_QUERY_CONTROLLER:
        if (!c.info)
            return false;
        writeRecord(out, ctlmsg::kReplyRecord, *c.info);
        return true;
    case CTL_PORT_COMMAND: {
        const auto request = readRecord<PortInfoRecord>(out, ctlmsg::kRequestRecord);
        if (request.subCommand == PORT_APPLY) {
            applied.push_back(request);
            // Creates a default record for a port the test did not describe; later queries then
            // answer from it and no longer from makePortInfo(false).
            PortInfoRecord& port = c.ports[target];
            port.NCQEnable = request.NCQEnable;
            port.PartialEnable = request.PartialEnable;
            writeRecord(out, ctlmsg::kReplyRecord, port);
            return true;
        }
        auto it = c.ports.find(target);
        writeRecord(out, ctlmsg::kReplyRecord,
                    it != c.ports.end() ? it->second : makePortInfo(false));
        return true;
    }
    case CTL_REFRESH_DEVICE:
        ++refreshes;
        return true;
    default:
        return false;
    }
}

bool FakeDriver::answerTransfer(FakeController& c, std::span<std::uint8_t> out,
                                std::span<std::uint8_t> data) {
    const auto block = readRecord<ScsiPassThroughDirect>(out, 0);
    const bool read = block.cdb[0] == kVendorRead;
    const std::uint32_t lba = loadBe32(block.cdb.data() + 2);
    auto it = c.disks.find({block.cdb[6], block.cdb[10]});
    if (it == c.disks.end() || (read && it->second.failReads)) {
        // The request itself succeeds and the error travels in the ScsiStatus byte. Writes get
        // here only when the disk is missing, as failReads affects reads alone.
        out[2] = 2; // check condition
        return true;
    }
    // One pass per 512-byte sector: 1024 bytes at LBA 100 touch sectors 100 and 101. The size must
    // be a multiple of 512, or the last subspan runs past the end.
    for (std::size_t k = 0; k * 512 < data.size(); ++k) {
        auto& sector = it->second.sectors[lba + static_cast<std::uint32_t>(k)];
        std::span<std::uint8_t> chunk = data.subspan(k * 512, 512);
        if (read)
            std::copy(sector.begin(), sector.end(), chunk.begin());
        else
            std::copy(chunk.begin(), chunk.end(), sector.begin());
    }
    return true;
}

ArrayInfoRecord makeArrayInfo(std::uint8_t type, std::uint32_t capacity,
                              std::vector<std::pair<int, int>> members, const std::string& name) {
    ArrayInfoRecord record;
    record.exists = 1;
    record.type = type;
    record.runningType = type;
    // Counts all members although the record stores only the first four, so five members give a
    // count of 5.
    record.memberCount = static_cast<std::uint8_t>(members.size());
    record.setId = static_cast<std::uint8_t>(type << 4);
    record.capacity = capacity;
    record.blockSize = type == 2 || type == 4 || type == 5 ? 128u : 0u;
    for (std::size_t k = 0; k < members.size() && k < 4; ++k)
        record.members[k] = {static_cast<std::uint8_t>(members[k].first),
                             static_cast<std::uint8_t>(members[k].second)};
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 40), record.name.begin());
    return record;
}

PortInfoRecord makePortInfo(bool pmAttached, std::uint8_t subportCount) {
    PortInfoRecord record;
    record.pmAttached = pmAttached ? 1 : 0;
    record.subportCount = subportCount;
    record.ncqSupported = 1;
    record.NCQEnable = 1;
    record.pmSupported = 1;
    record.pmExtra = 0x5A;
    return record;
}

} // namespace kov::test
