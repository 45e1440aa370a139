#pragma once
// Which controllers the pages may act on. A controller whose driver is too old offers nothing;
// one whose driver re-reads a configuration written to it offers nothing until its records
// were reloaded, since its array records are not what the driver holds meanwhile.
#include "library/InventoryRecords.h"

namespace kov {

// A controller change refuses a controller with this message when its driver is too old: the
// start-up rule (family 2 and controllerInfo word 1 equal to 0).
inline constexpr const char* kOldR2Driver = "The R2 driver must larger than or equal to 2.10.0.0";
bool PageRefusesController(const ControllerRecord& c);

// Neither refused nor waiting for its reload: creating, deleting and the copies may act on it.
bool ControllerOffersActions(const ControllerRecord& c);

} // namespace kov
