#include "platform/win32/NativePassThrough.h"

#include <cstring>

namespace kov::win32 {

bool toNativePassThrough(const ScsiPassThroughDirect& block, std::span<std::uint8_t> data,
                         NativePassThrough& native) {
    const std::uint32_t length = block.dataTransferLength;
    if (length > data.size() || block.cdbLength > block.cdb.size() ||
        block.senseInfoLength > block.sense.size())
        return false;
    native = {};
    native.sptd.Length = sizeof native.sptd;
    native.sptd.PathId = block.pathId;
    native.sptd.TargetId = block.targetId;
    native.sptd.Lun = block.lun;
    native.sptd.CdbLength = block.cdbLength;
    native.sptd.SenseInfoLength = block.senseInfoLength;
    native.sptd.DataIn = block.dataIn;
    native.sptd.DataTransferLength = length;
    native.sptd.TimeOutValue = block.timeOutValue;
    native.sptd.DataBuffer = length > 0 ? data.data() : nullptr;
    native.sptd.SenseInfoOffset = offsetof(NativePassThrough, sense);
    std::memcpy(native.sptd.Cdb, block.cdb.data(), block.cdb.size());
    return true;
}

void fromNativePassThrough(const NativePassThrough& native, ScsiPassThroughDirect& block) {
    block.scsiStatus = native.sptd.ScsiStatus;
    block.senseInfoLength = native.sptd.SenseInfoLength;
    block.dataTransferLength = native.sptd.DataTransferLength;
    std::memcpy(block.sense.data(), native.sense, sizeof native.sense);
}

} // namespace kov::win32
