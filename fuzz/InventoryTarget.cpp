// The inventory built from whatever the driver answers: discovery, controller information,
// ports, identification, configuration and boot sectors, arrays, then what `kovraidctl info`
// makes of the records.
//
// Input: u8 mask of the device names "Scsi0:".."Scsi6:" that exist (bit 7: also make the JSON
// report, which costs more than everything else together), for each u8 length and
// the target text; then one answer per device control, in the order the library sends them:
// u8 flags (bit 0: success, bit 1: pass-through data follows), u16 length and that many
// bytes over the start of the output buffer (the rest keeps the request, as a buffered
// device control leaves it), then, with bit 1, u16 length and the data bytes. When the input
// is used up every device control fails.
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"
#include "library/RaidInventory.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingDeviceIo.h"
#include "tools/kovraidctl/InfoReport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kov;
    fuzz::FuzzInput in(data, size);
    test::RecordingDeviceIo io;
    const std::uint8_t names = in.u8();
    for (int slot = 0; slot < 7; ++slot) {
        if (names & (1u << slot)) {
            const std::size_t length = in.u8() % 64;
            io.setDosDevice("Scsi" + std::to_string(slot) + ":", in.text(length));
        }
    }
    io.setControlHandler([&in](const test::ControlRequest&, std::span<std::uint8_t> out,
                               std::uint32_t& returned, std::span<std::uint8_t> transfer) {
        if (in.empty())
            return false;
        const std::uint8_t flags = in.u8();
        const std::size_t length = in.u16();
        in.fill(out.first(std::min(length, out.size())));
        returned = static_cast<std::uint32_t>(out.size());
        if (flags & 2) {
            const std::size_t dataLength = in.u16();
            in.fill(transfer.first(std::min(dataLength, transfer.size())));
        }
        return (flags & 1) != 0;
    });

    ScriptedMessageBox boxes;
    test::FakeClock clock;
    HostSystem system;
    HeapAllocator allocator;
    PlatformServices services{io, boxes, clock, system, allocator};
    RaidInventory inventory(services);
    fuzz::check(inventory.controllerCount <= kMaxControllers, "more controllers than names");
    for (int i = 0; i < inventory.controllerCount; ++i) {
        (void)inventory.countSingleDisks(i);
        (void)inventory.countSataDisks(i);
        for (int a = 0; a < kArraysPerController; ++a)
            (void)inventory.isArrayNonSync(i, a);
    }
    if (names & 0x80)
        (void)cli::inventoryJson(inventory).dump();
    (void)cli::inventoryText(inventory);
    fuzz::check(io.openHandleCount() == 0, "a device handle left open");
    return 0;
}
