#pragma once
// The main sheet's hot-plug listener over the machine's management events. The notices need
// the inventory and the sheet, which exist only once start-up has built them: attach() hands
// them over before the sheet initialises and starts the listener.
#include "platform/ManagementEvents.h"
#include "raid/shell/DiskEventListenerPort.h"

#include <memory>

namespace kov {

class CHighColorPropertySheet;
class HotPlugNotices;
class RaidInventory;

class SheetHotPlug final : public DiskEventListenerPort {
public:
    explicit SheetHotPlug(ManagementEvents& events);
    ~SheetHotPlug() override;

    // The plug-in's out-of-step check is the sheet's own, over the sheet's one list.
    void attach(RaidInventory& inventory, CHighColorPropertySheet& sheet);

    // False before attach(), as when the service cannot be reached.
    bool StartDiskEventListener() override;
    // "&Exit": the message dialog goes with the subscription.
    void StopDiskEventListener() override;

private:
    ManagementEvents& events_;
    std::unique_ptr<HotPlugNotices> notices_;
};

} // namespace kov
