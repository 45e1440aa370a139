// RaidInventory: configuration sectors written, the driver told to re-read them, port settings.
#include "library/ConfigSectorCodec.h"
#include "library/DriverMessages.h"
#include "library/InventoryAccess.h"
#include "library/RaidInventory.h"
#include "library/RecordText.h"
#include "library/SectorIo.h"

namespace kov {

using namespace inventory;

namespace {

constexpr const char* kReenumerateFailure =
    "Fail to refresh the port multiplier.\nPlease restart windows to refresh it.";

// A PORT_APPLY request: the bytes the command does not use stay unset.
PortInfoRecord applyRequest(const PortInfoRecord& settings, std::uint8_t reenumerate) {
    // Starting from the query request keeps whatever portQueryRequest() sets up; the subcommand,
    // the seven settings and the re-enumerate flag are then written over it.
    PortInfoRecord record = portQueryRequest();
    record.subCommand = PORT_APPLY;
    record.NCQEnable = settings.NCQEnable;
    record.PartialEnable = settings.PartialEnable;
    record.ICCPartialEnable = settings.ICCPartialEnable;
    record.ICCPartialTimer = settings.ICCPartialTimer;
    record.SlumberEnable = settings.SlumberEnable;
    record.ICCSlumberEnable = settings.ICCSlumberEnable;
    record.ICCSlumberTimer = settings.ICCSlumberTimer;
    record.reenumerate = reenumerate;
    return record;
}

void showPlain(MessageBox& box, const std::string& text) {
    MessageBoxRequest request;
    request.text = text;
    request.caption = kProgramCaption;
    request.buttons = MsgButtons::Ok;
    box.show(request);
}

} // namespace

// The sector goes to the port, subport and configLba held in the disk record, so the disk has to
// be identified first. The record itself is not updated: hasConfig and the other configuration
// fields keep their earlier values until readConfigSector runs again.
bool RaidInventory::writeConfigSector(const DiskClaim& claim, int i, int d,
                                      const RaidConfigSector& sector) {
    if (!validController(i) || !validDisk(d))
        return false;
    const DiskRecord& disk = controllers[i].disks[d];
    if (disk.capacityOverflow)
        return false; // its configLba would lie inside its data
    const SectorBytes bytes = configSectorBytes(sector);
    return WriteSectors(services_, claim, disk.port, disk.subport, bytes, disk.configLba);
}

// A bad index takes the same path as a refused refresh: failureText is shown, false is returned
// and the controller is not marked for reload.
bool RaidInventory::applyConfiguration(int i, const std::string& failureText) {
    bool refreshed = false;
    if (validController(i)) {
        openController(i);
        refreshed = RefreshDevice(services_.io, controllers[i].handle);
        controllers[i].handle = 0;
    }
    if (!refreshed) {
        showPlain(services_.messageBox, failureText);
        return false;
    }
    // Only a successful refresh gets here, and that implies validController(i) held, so the index
    // needs no second check.
    controllers[i].reloadPending = 1;
    closeAllHandles();
    return true;
}

// Unlike reenumeratePort, this shows no message; the caller learns of a failure from the result
// alone.
int RaidInventory::applyPortSettings(int i, int p, const PortInfoRecord& settings) {
    if (!validController(i) || p < 0 || p >= kPortsPerController)
        return kCtlInvalidHandle;
    openController(i);
    PortInfoRecord record = applyRequest(settings, 0);
    const int result =
        PortCommand(services_.io, controllers[i].handle, static_cast<std::uint8_t>(p), record);
    controllers[i].handle = 0;
    // Reading the port back makes the record show what the driver now reports, not what was asked
    // for. The query's own result is dropped, so the returned success speaks only for the apply; a
    // failed query shows as valid == 0.
    if (result == kCtlSuccess)
        queryPort(i, p);
    return result;
}

bool RaidInventory::reenumeratePort(int i, int p) {
    // Starting from an error code sends an out-of-range controller or port to the same message and
    // false as a failed command.
    int result = kCtlInvalidHandle;
    if (validController(i) && p >= 0 && p < kPortsPerController) {
        openController(i);
        PortInfoRecord settings;
        // An apply request carries all the settings, so the recorded ones are sent along with the
        // flag. The port record should therefore be current, as queryPort leaves it.
        const PortRecord& port = controllers[i].ports[p];
        settings.NCQEnable = port.NCQEnable;
        settings.PartialEnable = port.PartialEnable;
        settings.ICCPartialEnable = port.ICCPartialEnable;
        settings.ICCPartialTimer = port.ICCPartialTimer;
        settings.SlumberEnable = port.SlumberEnable;
        settings.ICCSlumberEnable = port.ICCSlumberEnable;
        settings.ICCSlumberTimer = port.ICCSlumberTimer;
        PortInfoRecord record = applyRequest(settings, 1);
        result =
            PortCommand(services_.io, controllers[i].handle, static_cast<std::uint8_t>(p), record);
        controllers[i].handle = 0;
    }
    if (result != kCtlSuccess) {
        showPlain(services_.messageBox, kReenumerateFailure);
        return false;
    }
    controllers[i].reloadPending = 1;
    closeAllHandles();
    return true;
}

} // namespace kov
