#include "platform/DeviceIo.h"

#include "platform/driver/ScsiIoctl.h"

namespace kov {

// A pass-through block too short to contain the status byte counts as refused; other control codes
// are never refused here.
bool passThroughRefused(std::uint32_t code, std::span<const std::uint8_t> block) {
    return code == IOCTL_SCSI_PASS_THROUGH_DIRECT &&
           (block.size() <= offsetof(ScsiPassThroughDirect, scsiStatus) ||
            block[offsetof(ScsiPassThroughDirect, scsiStatus)] != 0);
}

std::size_t DeviceIo::controlSequence(std::span<ControlStep> steps,
                                      const std::function<void()>& meanwhile) {
    if (meanwhile)
        meanwhile();
    std::size_t done = 0;
    for (ControlStep& step : steps) {
        const bool ok = step.held != kInvalidHandle
                            ? control(step.held, step.code, step.block, step.block,
                                      step.bytesReturned, step.data)
                            : controlOnce(step.path, step.access, step.code, step.block, step.block,
                                          step.bytesReturned, step.data);
        if (!ok || passThroughRefused(step.code, step.block))
            break;
        ++done;
    }
    return done;
}

} // namespace kov
