#pragma once
// What the engines need of the platform around a served machine's connection: every message
// box answered Yes, the system's clock and host, the library's allocator, and the inventory
// read through them.
#include "library/RaidInventory.h"
#include "library/TransferAllocator.h"
#include "platform/DeviceIo.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "platform/SystemClock.h"

namespace kov::bench {

struct BenchServices {
    explicit BenchServices(DeviceIo& io)
        : services{io, box, clock, system, allocator}, inventory(services) {}
    BenchServices(const BenchServices&) = delete;
    BenchServices& operator=(const BenchServices&) = delete;

    ScriptedMessageBox box{MsgAnswer::Yes};
    SystemClock clock;
    HostSystem system;
    TransferAllocator allocator;
    PlatformServices services;
    RaidInventory inventory;
};

} // namespace kov::bench
