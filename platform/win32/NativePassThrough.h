#pragma once
// The sector commands' 80-byte block (the 32-bit layout of SCSI_PASS_THROUGH_DIRECT, see
// WindowsScsi.h) in the SCSI_PASS_THROUGH_DIRECT of this process's own width, the data
// buffer's address in its pointer field, and the driver's answer back in the block.
#include "platform/win32/WindowsScsi.h"

#include <cstdint>
#include <span>

namespace kov::win32 {

struct NativePassThrough {
    SCSI_PASS_THROUGH_DIRECT sptd;
    ULONG align; // the sense area on a 4-byte boundary of its own
    UCHAR sense[sizeof(ScsiPassThroughDirect::sense)];
};

// Fills `native` from `block`, with `data` as the data buffer. False when the block would have
// the driver move more bytes than `data` holds, or its command or sense length exceeds the
// block's areas: nothing may then be sent.
bool toNativePassThrough(const ScsiPassThroughDirect& block, std::span<std::uint8_t> data,
                         NativePassThrough& native);

// The driver's answer (SCSI status, sense length and bytes, the length moved) into `block`.
void fromNativePassThrough(const NativePassThrough& native, ScsiPassThroughDirect& block);

} // namespace kov::win32
