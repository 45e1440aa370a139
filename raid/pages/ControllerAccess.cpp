/*
 * Decides from one controller record, without changing it, whether the pages may act on it.
 */
#include "raid/pages/ControllerAccess.h"

namespace kov {

bool PageRefusesController(const ControllerRecord& c) {
    return c.family == 2 && c.controllerInfo[1] == 0;
}

bool ControllerOffersActions(const ControllerRecord& c) {
    return !PageRefusesController(c) && c.reloadPending == 0;
}

} // namespace kov
