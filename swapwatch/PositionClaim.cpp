#include "swapwatch/PositionClaim.h"

#include "swapwatch/IdentifyInterpretation.h"
#include "swapwatch/MonitorTexts.h"

#include <cstdio>
#include <string>

namespace kov::swapwatch {

DiskClaim claimForChange(MonitorDriver& driver, const AdapterRecord& adapter,
                         std::span<const std::uint8_t> positions, MessageBox& boxes,
                         MsgOwner owner) {
    DiskClaim claim = driver.ClaimPositions(adapter.devicePath, positions);
    if (!claim.inUse())
        return claim;
    // Named as the monitor's lists name it: the position from 1, and the model.
    const int position = claim.busy().port;
    char name[80];
    if (position < kPositions) {
        std::string model = compactModel(adapter.devices[position].model);
        model.erase(model.find_last_not_of(' ') + 1);
        std::snprintf(name, sizeof name, "Disk %d (%s)", position + 1, model.c_str());
    } else
        std::snprintf(name, sizeof name, "Disk %d", position + 1);
    boxes.show({diskInUseText(name), kMonitorCaption, MsgButtons::Ok, MsgIcon::None, owner});
    return claim;
}

} // namespace kov::swapwatch
