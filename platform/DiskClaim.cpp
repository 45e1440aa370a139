#include "platform/DiskClaim.h"

#include <utility>

namespace kov {

DiskClaim DiskClaim::open(DeviceIo& io, std::string_view path,
                          std::span<const DiskPosition> disks) {
    const ClaimedOpen claimed = io.openClaim(path, disks);
    DiskClaim claim;
    claim.io_ = &io;
    claim.handle_ = claimed.refusal == ClaimRefusal::None ? claimed.handle : kInvalidHandle;
    claim.refusal_ = claimed.refusal;
    claim.busy_ = claimed.busy;
    return claim;
}

DiskClaim& DiskClaim::operator=(DiskClaim&& other) noexcept {
    if (this != &other) {
        release();
        io_ = std::exchange(other.io_, nullptr);
        handle_ = std::exchange(other.handle_, kInvalidHandle);
        refusal_ = std::exchange(other.refusal_, ClaimRefusal::None);
        busy_ = other.busy_;
    }
    return *this;
}

void DiskClaim::release() {
    if (io_ && handle_ != kInvalidHandle)
        io_->close(handle_);
    handle_ = kInvalidHandle;
}

std::string diskInUseText(std::string_view disk) {
    return std::string(disk) +
           " is in use by another program.\nNothing has been written. Try again when that "
           "program has finished.";
}

} // namespace kov
