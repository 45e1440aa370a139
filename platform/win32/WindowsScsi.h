#pragma once
// The Windows SDK's SCSI and IDE structures beside the suite's byte-built ones, with every
// layout the driver relies on checked against them. The SDK's control-code macros carry the
// names of platform/driver/ScsiIoctl.h's constants, so they become constants here and the
// macros go: include this header before anything that includes ScsiIoctl.h.
//
// What is checked, and why:
// - SRB_IO_CONTROL, SCSI_ADDRESS and EVENTLOGRECORD have one layout on 32- and 64-bit Windows;
//   our records must match it field for field.
// - The control message's SENDCMDINPARAMS / SENDCMDOUTPARAMS offsets (target, subport,
//   command register, reply record) are byte-packed in the SDK, the same on both.
// - SCSI_PASS_THROUGH_DIRECT holds a pointer. The 80-byte block of the sector commands is its
//   32-bit layout (what the original 32-bit programs send); a 64-bit process must send the
//   64-bit one (56 bytes, the pointer at 24). The fields before the pointer have the same
//   offsets in both and are checked against our block; the rest is checked for the width the
//   build has, and Win32DeviceIo moves the block's fields into that layout one by one. The
//   32-bit check itself is compiled by the i686 compiler (platform/win32/CMakeLists.txt).
#include "platform/win32/WindowsApi.h"

#include <ntddscsi.h>
#include <winioctl.h>

namespace kov::win32 {
inline constexpr DWORD kIoctlScsiMiniport = IOCTL_SCSI_MINIPORT;
inline constexpr DWORD kIoctlScsiPassThroughDirect = IOCTL_SCSI_PASS_THROUGH_DIRECT;
inline constexpr DWORD kIoctlScsiGetAddress = IOCTL_SCSI_GET_ADDRESS;
} // namespace kov::win32
#undef IOCTL_SCSI_MINIPORT
#undef IOCTL_SCSI_PASS_THROUGH_DIRECT
#undef IOCTL_SCSI_GET_ADDRESS

#include "platform/EventLogRecord.h"
#include "platform/driver/KovMessages.h"
#include "platform/driver/ScsiIoctl.h"

#include <cstddef>

namespace kov::win32 {

static_assert(kIoctlScsiMiniport == IOCTL_SCSI_MINIPORT);
static_assert(kIoctlScsiPassThroughDirect == IOCTL_SCSI_PASS_THROUGH_DIRECT);
static_assert(kIoctlScsiGetAddress == IOCTL_SCSI_GET_ADDRESS);

// SRB_IO_CONTROL, the header of every control message.
static_assert(sizeof(SRB_IO_CONTROL) == sizeof(SrbIoControl));
static_assert(offsetof(SRB_IO_CONTROL, HeaderLength) == offsetof(SrbIoControl, headerLength));
static_assert(offsetof(SRB_IO_CONTROL, Signature) == offsetof(SrbIoControl, signature));
static_assert(sizeof(SRB_IO_CONTROL::Signature) == kSrbSignature.size());
static_assert(offsetof(SRB_IO_CONTROL, Timeout) == offsetof(SrbIoControl, timeout));
static_assert(offsetof(SRB_IO_CONTROL, ControlCode) == offsetof(SrbIoControl, controlCode));
static_assert(offsetof(SRB_IO_CONTROL, ReturnCode) == offsetof(SrbIoControl, returnCode));
static_assert(offsetof(SRB_IO_CONTROL, Length) == offsetof(SrbIoControl, length));

// The request and reply parts that follow the header in the 560-byte buffer.
inline constexpr std::size_t kAfterHeader = sizeof(SRB_IO_CONTROL);
static_assert(ctlmsg::kCommandRegister == kAfterHeader + offsetof(SENDCMDINPARAMS, irDriveRegs) +
                                              offsetof(IDEREGS, bCommandReg));
static_assert(ctlmsg::kTarget == kAfterHeader + offsetof(SENDCMDINPARAMS, bDriveNumber));
static_assert(ctlmsg::kSubport == kAfterHeader + offsetof(SENDCMDINPARAMS, bReserved));
static_assert(ctlmsg::kReplyRecord == kAfterHeader + offsetof(SENDCMDOUTPARAMS, bBuffer));
static_assert(ctlmsg::kLength == ctlmsg::kBufferSize - sizeof(SRB_IO_CONTROL));

// SCSI_ADDRESS, the reply of the address query.
static_assert(sizeof(SCSI_ADDRESS) == sizeof(ScsiAddress));
static_assert(offsetof(SCSI_ADDRESS, Length) == offsetof(ScsiAddress, length));
static_assert(offsetof(SCSI_ADDRESS, PortNumber) == offsetof(ScsiAddress, portNumber));
static_assert(offsetof(SCSI_ADDRESS, PathId) == offsetof(ScsiAddress, pathId));
static_assert(offsetof(SCSI_ADDRESS, TargetId) == offsetof(ScsiAddress, targetId));
static_assert(offsetof(SCSI_ADDRESS, Lun) == offsetof(ScsiAddress, lun));

// EVENTLOGRECORD, the fixed part of an event-log record.
static_assert(sizeof(EVENTLOGRECORD) == sizeof(EventLogRecordHeader));
#define KOV_SAME_OFFSET(field)                                                                     \
    static_assert(offsetof(EVENTLOGRECORD, field) == offsetof(EventLogRecordHeader, field))
KOV_SAME_OFFSET(Length);
KOV_SAME_OFFSET(Reserved);
KOV_SAME_OFFSET(RecordNumber);
KOV_SAME_OFFSET(TimeGenerated);
KOV_SAME_OFFSET(TimeWritten);
KOV_SAME_OFFSET(EventID);
KOV_SAME_OFFSET(EventType);
KOV_SAME_OFFSET(NumStrings);
KOV_SAME_OFFSET(EventCategory);
KOV_SAME_OFFSET(ReservedFlags);
KOV_SAME_OFFSET(ClosingRecordNumber);
KOV_SAME_OFFSET(StringOffset);
KOV_SAME_OFFSET(UserSidLength);
KOV_SAME_OFFSET(UserSidOffset);
KOV_SAME_OFFSET(DataLength);
KOV_SAME_OFFSET(DataOffset);
#undef KOV_SAME_OFFSET

// SCSI_PASS_THROUGH_DIRECT: the fields before the pointer, on every width.
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Length) ==
              offsetof(ScsiPassThroughDirect, length));
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, ScsiStatus) ==
              offsetof(ScsiPassThroughDirect, scsiStatus));
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, PathId) ==
              offsetof(ScsiPassThroughDirect, pathId));
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, TargetId) ==
              offsetof(ScsiPassThroughDirect, targetId));
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Lun) == offsetof(ScsiPassThroughDirect, lun));
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, CdbLength) ==
              offsetof(ScsiPassThroughDirect, cdbLength));
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoLength) ==
              offsetof(ScsiPassThroughDirect, senseInfoLength));
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataIn) ==
              offsetof(ScsiPassThroughDirect, dataIn));
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength) ==
              offsetof(ScsiPassThroughDirect, dataTransferLength));
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue) ==
              offsetof(ScsiPassThroughDirect, timeOutValue));
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT::Cdb) >= sizeof(ScsiPassThroughDirect::cdb));

#ifdef _WIN64
// The 64-bit layout: the pointer at 24 after 4 bytes of padding, 56 bytes in all.
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 24);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == 32);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 36);
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 56);
#else
// The 32-bit layout is the 80-byte block byte for byte: 44 bytes, then the sense area.
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) ==
              offsetof(ScsiPassThroughDirect, dataBuffer));
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) ==
              offsetof(ScsiPassThroughDirect, senseInfoOffset));
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == offsetof(ScsiPassThroughDirect, cdb));
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 44);
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) + 4 == offsetof(ScsiPassThroughDirect, sense));
#endif

} // namespace kov::win32
