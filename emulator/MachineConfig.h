#pragma once
// The machine description kept in machine.json: controllers, ports, port multipliers, disks.
// Every key is documented in emulator/README.md.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kov::emu {

// The most sectors a disk may have: what 48-bit addressing reaches.
inline constexpr std::uint64_t kMaxDiskSectors = (std::uint64_t{1} << 48) - 1;

struct DiskConfig {
    std::string image;         // image file, relative to the machine directory
    std::uint64_t sectors = 0; // addressable sectors (read from `identify` when that is set)
    std::string model = "KOV EMULATED DISK";
    std::string serial = "EMU0000000000001";
    std::string firmware = "1.00";
    bool lba48 = true;        // IDENTIFY word 83/86 bit 10
    int pioMode = 4;          // 3 or 4 (word 64)
    int mwdmaMode = 2;        // highest supported multiword DMA mode 0..2 (word 63)
    int udmaMode = 6;         // highest supported Ultra DMA mode 0..7, -1 none (word 88)
    int udmaSelected = 5;     // selected Ultra DMA mode, -1 none
    int ataMajor = 7;         // highest supported ATA major version (word 80)
    int sataGen = 2;          // 0 (parallel ATA: words 76/78 zero), 1 or 2
    std::uint16_t word76 = 0; // SATA capabilities; 0 = derived from sataGen
    std::uint16_t word78 = 0; // SATA features supported; 0 = derived from sataGen
    bool atapi = false;       // an optical drive: IDENTIFY PACKET DEVICE data, no image
    std::string identify;     // raw 512-byte IDENTIFY file replacing the synthesised data
    bool present = true;      // plugged in when the machine starts
};

struct PortConfig {
    std::optional<DiskConfig> disk;                    // a disk directly on the port
    bool portMultiplier = false;                       // a port multiplier instead (R4 only)
    std::array<std::optional<DiskConfig>, 4> subports; // its four positions
    std::uint8_t pmExtra = 0;                          // PORT_QUERY reply byte 12 with a multiplier
    // Settings reported and changed by CTL_PORT_COMMAND.
    bool ncqSupported = true;
    bool pmSupported = true;
    std::uint8_t NCQEnable = 1;
    std::uint8_t PartialEnable = 0;
    std::uint8_t ICCPartialEnable = 0;
    std::uint8_t ICCPartialTimer = 0;
    std::uint8_t SlumberEnable = 0;
    std::uint8_t ICCSlumberEnable = 0;
    std::uint8_t ICCSlumberTimer = 0;
};

struct ControllerConfig {
    int slot = 0;     // N of "ScsiN:"
    int family = 4;   // 2 (R2: four ports) or 4 (R4: two ports, port multipliers)
    int instance = 1; // 1..9
    std::vector<PortConfig> ports;
    // CTL_QUERY_CONTROLLER reply; word 1 is the driver version (0 = older than 2.10.0.0).
    std::array<std::uint32_t, 3> controllerInfo{0, 0x020A0000, 0};
};

// A SCSI adapter that is not one of our controllers, so discovery has something to skip.
struct OtherAdapterConfig {
    int slot = 0;
    std::string target;     // its device target, e.g. "\Device\Scsi\atapi1"
    int physicalDrives = 0; // physical drives it presents (numbered before later slots)
};

struct MachineConfig {
    std::vector<ControllerConfig> controllers;
    std::vector<OtherAdapterConfig> otherAdapters;
    std::uint32_t refreshMs = 1500; // duration of a driver refresh on the daemon
};

// Parses machine.json text. False with a message naming the offending key on any error.
bool parseMachineConfig(const std::string& text, MachineConfig& config, std::string& error);
std::string writeMachineConfig(const MachineConfig& config);

} // namespace kov::emu
