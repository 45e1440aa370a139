// IDENTIFY DEVICE data as the library decodes it from a driver reply, and as the emulator reads
// a raw IDENTIFY file named in machine.json.
//
// Input: the 512 bytes of IDENTIFY data, then the bytes that overlay the reply's envelope
// (bytes 0..43 of the 560-byte message). Checked beyond "no crash": the texts stay within
// their fields and terminated, and the library and the emulator read the same sector count.
#include "emulator/Identify.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"
#include "library/DriverMessages.h"
#include "library/IdentifyDecoder.h"
#include "tests/support/RecordingDeviceIo.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace kov;

template <std::size_t N> bool terminated(const std::array<char, N>& field) {
    return std::find(field.begin(), field.end(), '\0') != field.end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    IdentifyData identify{};
    in.fill(identify);
    const auto envelope = in.rest();

    test::RecordingDeviceIo io;
    io.setControlHandler([&](const test::ControlRequest&, std::span<std::uint8_t> out,
                             std::uint32_t& returned, std::span<std::uint8_t>) {
        std::copy(identify.begin(), identify.end(), out.begin() + ctlmsg::kReplyRecord);
        std::copy_n(envelope.begin(), std::min(envelope.size(), ctlmsg::kReplyRecord), out.begin());
        returned = static_cast<std::uint32_t>(out.size());
        return true;
    });
    const DeviceHandle handle = io.open("\\\\.\\Scsi0:", Access::ReadWrite);
    IdentifyReply reply;
    fuzz::check(IdentifyDevice(io, handle, 0, 0, reply) == kCtlSuccess, "identify failed");
    fuzz::check(reply.data == identify, "the IDENTIFY data moved in the reply");

    DiskRecord disk;
    std::memset(&disk, 0xFF, sizeof disk);
    decodeIdentify(reply, disk);
    fuzz::check(terminated(disk.model), "model text without its terminator");
    if (!disk.isAtapi) {
        fuzz::check(terminated(disk.serial), "serial text without its terminator");
        fuzz::check(terminated(disk.capacityText), "capacity text without its terminator");
    }

    const emu::IdentifyData& raw = identify;
    const std::uint64_t sectors = emu::identifySectorCount(raw);
    fuzz::check(sectors == identifySectorCount(identify),
                "library and emulator read different sector counts");
    fuzz::check(reply.capacityOverflow == (sectors > kUnset32) &&
                    reply.sectorCount == std::min<std::uint64_t>(sectors, kUnset32),
                "a sector count past 32 bits not held at 0xFFFFFFFF");
    (void)emu::identifyIsAtapi(raw);
    for (const auto& [first, words] : {std::pair{10, 10}, {23, 4}, {27, 20}})
        fuzz::check(emu::identifyString(raw, first, words).size() <= 2u * words,
                    "an IDENTIFY string longer than its words");
    return 0;
}
