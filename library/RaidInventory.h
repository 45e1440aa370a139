#pragma once
// RaidInventory: discovery of the controllers and the refresh operations that fill the
// records from the driver's replies. Built once, refreshed after every change.
#include "library/InventoryRecords.h"
#include "library/PageHooks.h"
#include "library/PlatformServices.h"
#include "platform/DiskClaim.h"
#include "platform/driver/KovMessages.h"
#include "platform/driver/RaidConfigSector.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kov {

class RaidInventory {
public:
    // Clears the records, discovers the controllers and, for each, queries its controller
    // information, maps its physical drive and refreshes it (retry off).
    explicit RaidInventory(const PlatformServices& services);
    ~RaidInventory(); // closeAllHandles
    RaidInventory(const RaidInventory&) = delete;
    RaidInventory& operator=(const RaidInventory&) = delete;

    std::uint8_t controllerCount = 0;
    std::array<ControllerRecord, kMaxControllers> controllers{};
    std::uint8_t selectedController = 0;
    InfoPageHooks* infoPage = nullptr;
    CreatePageHooks* createPage = nullptr;
    DeletePageHooks* deletePage = nullptr;
    MainSheetHooks* mainSheet = nullptr;
    std::uint8_t infoPageOpen = 0;
    std::uint8_t createPageOpen = 0;
    std::uint8_t deletePageOpen = 0;

    const PlatformServices& services() const { return services_; }

    // Discovery and controller-level operations (controller index i, port p, subport s,
    // disk index d, array index a; all 0-based).
    void openController(int i);
    void closeAllHandles();
    bool mapPhysicalDrive(int i);
    void queryControllerInfo(int i);
    int queryPort(int i, int p);           // PortCommand result 0/1/2
    int identifyDisk(int i, int p, int s); // IdentifyDevice result 0/1/2
    bool identifyDiskRetry(int i, int p, int s, bool retry);
    void readDiskConfig(int i, int d);
    int queryArray(int i, int a); // QueryArray result 0/1/2
    int queryArrayRetry(int i, int a, bool retry);
    void refreshArray(int i, int a, bool retry);
    void refreshController(int i, bool retry);
    std::uint8_t countSingleDisks(int i) const;
    std::uint8_t countSataDisks(int i) const;
    std::uint8_t countArrays(int i) const;
    bool isArrayNonSync(int i, int a) const;
    bool useLabelBackground() const;

    // The claim a change of controller i's disks `diskIndices` is written through, opened on
    // its physical drive (DiskClaim, DeviceIo::openClaim) before the change's first write and
    // held to its last. When another program uses one of them, inUse() is set and
    // claimRefusalText() tells it; nothing may be written then.
    DiskClaim claimDisks(int i, std::span<const std::uint8_t> diskIndices);
    // "Disk 2 (KOV KD-20A) is in use by another program. ..." for the disk of controller i
    // that a refused claim names.
    std::string claimRefusalText(int i, DiskPosition busy) const;

    // Configuration sectors and port commands.
    void readConfigSector(int i, int d);
    bool writeConfigSector(const DiskClaim& claim, int i, int d, const RaidConfigSector& sector);
    bool applyConfiguration(int i, const std::string& failureText);
    int applyPortSettings(int i, int p, const PortInfoRecord& settings); // PortCommand result
    bool reenumeratePort(int i, int p);
    bool isBootSectorActive(int i, int p, int s);

private:
    void discover();
    bool validController(int i) const;
    int sendPortQuery(int i, int p, PortInfoRecord& record);
    PlatformServices services_;
};

} // namespace kov
