#pragma once
// The claim a change of the monitor (a resynchronisation, a Delete or Clear rewrite) is written
// through, taken before its first write: when another program uses one of the positions, the
// operator is told and nothing is written.
#include "platform/DiskClaim.h"
#include "platform/MessageBox.h"
#include "swapwatch/AdapterTable.h"
#include "swapwatch/MonitorDriver.h"

#include <cstdint>
#include <span>

namespace kov::swapwatch {

// The claim of `positions` on `adapter`. When another program uses one of them, says so in a
// box (OK, owned by `owner`) and the claim holds nothing (inUse()).
DiskClaim claimForChange(MonitorDriver& driver, const AdapterRecord& adapter,
                         std::span<const std::uint8_t> positions, MessageBox& boxes,
                         MsgOwner owner);

} // namespace kov::swapwatch
