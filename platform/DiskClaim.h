#pragma once
// A writer's hold on its disks for the whole of one change (DeviceIo::openClaim): the handle
// its transfers go through, held from before its first write to after its last and closed when
// the holder lets go. Held open across requests on purpose, where every other request opens
// its path and closes it again: the number a physical-drive path names can move to another
// controller's drive while the change runs, and the held handle is the claim. Move-only.
#include "platform/DeviceIo.h"

#include <span>
#include <string>
#include <string_view>

namespace kov {

class DiskClaim {
public:
    DiskClaim() = default; // holds nothing: every transfer through it fails
    // Opens `path` claiming `disks` of the controller it reaches. Refused: opened() is false
    // and refusal() (with busy()) tells why.
    static DiskClaim open(DeviceIo& io, std::string_view path, std::span<const DiskPosition> disks);
    ~DiskClaim() { release(); }
    DiskClaim(DiskClaim&& other) noexcept { *this = std::move(other); }
    DiskClaim& operator=(DiskClaim&& other) noexcept;
    DiskClaim(const DiskClaim&) = delete;
    DiskClaim& operator=(const DiskClaim&) = delete;

    bool opened() const { return handle_ != kInvalidHandle; }
    // Another program (or another change of this one) holds busy().
    bool inUse() const { return refusal_ == ClaimRefusal::InUse; }
    ClaimRefusal refusal() const { return refusal_; }
    DiskPosition busy() const { return busy_; }
    DeviceIo* io() const { return io_; }
    DeviceHandle handle() const { return handle_; }
    // Closes the handle: the disks are free for other writers. Idempotent.
    void release();

private:
    DeviceIo* io_ = nullptr;
    DeviceHandle handle_ = kInvalidHandle;
    ClaimRefusal refusal_ = ClaimRefusal::None;
    DiskPosition busy_{};
};

// What every program says when a claim is refused because another program uses a disk;
// `disk` is the disk as the program names it to the user ("Disk 2 (KOV KD-20A)").
std::string diskInUseText(std::string_view disk);

} // namespace kov
