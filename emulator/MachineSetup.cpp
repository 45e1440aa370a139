/*
 * Builds machine descriptions for named presets and turns a description into a folder on disk.
 * presetConfig assembles controllers from the r2 and r4 helpers, which derive each disk's image
 * name, model and serial from its position and size. createMachine makes the folder private,
 * writes machine.json and then loads it, so a description the loader refuses is reported as a
 * failed creation.
 */
#include "emulator/MachineSetup.h"

#include "emulator/Machine.h"
#include "emulator/MachineFiles.h"

#include <fstream>

namespace kov::emu {
namespace {

// Slot, port and subport keep image names distinct within a machine; the serial joins the caller's
// number and the slot. Slot 1, port 3 with serial 19 gives disk-1-3-0.img and EMU100019S1.
DiskConfig disk(int slot, int port, int subport, std::uint64_t sectors, const std::string& model,
                int serial) {
    DiskConfig d;
    d.image = "disk-" + std::to_string(slot) + "-" + std::to_string(port) + "-" +
              std::to_string(subport) + ".img";
    d.sectors = sectors;
    d.model = model;
    d.serial = "EMU" + std::to_string(100000 + serial) + "S" + std::to_string(slot);
    return d;
}

// Leaves image empty, since an optical drive has none; checkImagePaths passes over it for that
// reason.
DiskConfig optical(int serial) {
    DiskConfig d;
    d.atapi = true;
    d.model = "KOV OPTICAL DVD-RW KD-16";
    d.serial = "OPT" + std::to_string(100000 + serial);
    d.firmware = "1.02";
    d.udmaMode = 4;
    d.udmaSelected = 2;
    d.ataMajor = 7;
    d.sataGen = 1;
    return d;
}

// A size of 0 leaves its port empty. The model shows the size in MiB, at 2048 sectors of 512 bytes
// each, rounded down: 2000000 sectors become KOV KD-976M.
ControllerConfig r2(int slot, int instance, const std::array<std::uint64_t, 4>& sizes) {
    ControllerConfig c;
    c.slot = slot;
    c.family = 2;
    c.instance = instance;
    c.ports.resize(4);
    for (int p = 0; p < 4; ++p) {
        PortConfig& port = c.ports[p];
        port.pmSupported = false;
        if (sizes[p] != 0)
            port.disk = disk(slot, p, 0, sizes[p],
                             "KOV KD-" + std::to_string(sizes[p] / 2048) + "M", slot * 16 + p);
    }
    return c;
}

// Port 0 carries the multiplier, port 1 a direct disk. A zero in pmSizes becomes an optical drive
// when opticalOnPm is set, otherwise an empty position; a zero port1Size leaves port 1 empty.
ControllerConfig r4(int slot, int instance, const std::array<std::uint64_t, 4>& pmSizes,
                    std::uint64_t port1Size, bool opticalOnPm) {
    ControllerConfig c;
    c.slot = slot;
    c.family = 4;
    c.instance = instance;
    c.ports.resize(2);
    PortConfig& pm = c.ports[0];
    pm.portMultiplier = true;
    pm.pmExtra = 1;
    for (int s = 0; s < 4; ++s) {
        if (pmSizes[s] != 0)
            pm.subports[s] =
                disk(slot, 0, s, pmSizes[s], "KOV KD-" + std::to_string(pmSizes[s] / 2048) + "M",
                     slot * 16 + s);
        else if (opticalOnPm)
            pm.subports[s] = optical(slot * 16 + s);
    }
    // The offset 8 keeps this serial clear of the multiplier's positions: in slot 2 those use 32
    // to 35 and this disk uses 40.
    if (port1Size != 0)
        c.ports[1].disk = disk(slot, 1, 0, port1Size,
                               "KOV KD-" + std::to_string(port1Size / 2048) + "M", slot * 16 + 8);
    return c;
}

OtherAdapterConfig otherAdapter(int slot, const std::string& target, int drives) {
    OtherAdapterConfig o;
    o.slot = slot;
    o.target = target;
    o.physicalDrives = drives;
    return o;
}

} // namespace

// Keep in step with the names tested in presetConfig; nothing ties the two lists together.
std::vector<std::string> presetNames() {
    return {"default", "r2", "r4", "mixed", "r2-small", "r4-small", "empty-r2"};
}

bool presetConfig(const std::string& name, MachineConfig& config) {
    // The reset comes first, so an unknown name also leaves config at its defaults.
    config = MachineConfig{};
    if (name == "default") {
        // A system disk elsewhere, an R2 controller with four disks, one of them without
        // 48-bit addressing, and an R4 controller with a port multiplier, an optical drive
        // and one more disk. Sizes of 0.7 to 2.4 GiB keep demo copies short.
        config.otherAdapters.push_back(otherAdapter(0, "\\Device\\Ide\\IdePort0", 1));
        ControllerConfig a = r2(1, 1, {2000000, 2400000, 3000000, 1600000});
        // Dereferencing the disk relies on the fourth size above not being 0. Its 1600000 sectors
        // fit well within the 2^28 that 28-bit addressing reaches.
        a.ports[3].disk->lba48 = false;
        a.ports[3].disk->ataMajor = 6;
        a.ports[3].disk->sataGen = 0;
        a.ports[3].disk->udmaSelected = 4;
        config.controllers.push_back(a);
        ControllerConfig b = r4(2, 1, {4000000, 3000000, 1500000, 0}, 5000000, true);
        b.ports[1].pmSupported = false;
        config.controllers.push_back(b);
        return true;
    }
    if (name == "r2") {
        config.controllers.push_back(r2(0, 1, {1000000, 1200000, 1500000, 800000}));
        return true;
    }
    if (name == "r4") {
        config.controllers.push_back(r4(0, 1, {1000000, 1200000, 800000, 1500000}, 2000000, false));
        return true;
    }
    if (name == "mixed") {
        // Adapters that discovery must skip around the two controllers.
        config.otherAdapters.push_back(otherAdapter(0, "\\Device\\Ide\\IdePort0", 1));
        config.otherAdapters.push_back(otherAdapter(1, "\\Device\\Scsi\\KovRaid11", 0));
        // The two zeros turn into optical drives at positions 2 and 3.
        config.controllers.push_back(r4(2, 1, {20000, 24000, 0, 0}, 30000, true));
        config.controllers.push_back(r2(3, 2, {20000, 22000, 26000, 30000}));
        config.otherAdapters.push_back(otherAdapter(4, "\\Device\\Scsi\\atapi1", 1));
        return true;
    }
    if (name == "r2-small") {
        config.controllers.push_back(r2(0, 1, {4000, 5000, 6000, 7000}));
        return true;
    }
    if (name == "r4-small") {
        config.controllers.push_back(r4(0, 1, {4000, 5000, 6000, 0}, 8000, false));
        return true;
    }
    if (name == "empty-r2") {
        config.controllers.push_back(r2(0, 1, {0, 0, 0, 0}));
        return true;
    }
    return false;
}

bool createMachine(const std::filesystem::path& dir, const MachineConfig& config,
                   std::string& error, bool overwrite) {
    // Runs before the test for an existing file, so even a refused call has already tightened the
    // folder's rights.
    if (!makeFolderPrivate(dir, true, error))
        return false;
    const auto file = dir / kMachineFile;
    if (!overwrite && std::filesystem::exists(file)) {
        error = file.string() + " exists already";
        return false;
    }
    {
        // The inner scope closes the stream before Machine::load reads the folder.
        std::ofstream out(file, std::ios::trunc);
        out << writeMachineConfig(config);
        if (!out) {
            error = "cannot write " + file.string();
            return false;
        }
    }
    // Loading validates the description and creates the sparse images.
    return Machine::load(dir, error) != nullptr;
}

bool createMachine(const std::filesystem::path& dir, const std::string& presetName,
                   std::string& error, bool overwrite) {
    MachineConfig config;
    // Looked up first, so an unknown preset touches nothing on disk.
    if (!presetConfig(presetName, config)) {
        error = "unknown preset \"" + presetName + "\"";
        return false;
    }
    return createMachine(dir, config, error, overwrite);
}

} // namespace kov::emu
