/*
 * Decides whether the process may open its window, prepares the window's data, and answers what
 * the first paint and a minimise do. The steps communicate through MonitorFlags and the tables the
 * inventory fills.
 */
#include "swapwatch/MonitorStartup.h"

#include "swapwatch/MonitorTexts.h"
#include "swapwatch/ResyncKey.h"

namespace kov::swapwatch {

ProcessStart StartProcess(MonitorDriver& driver, WindowTitles& titles, MessageBox& boxes) {
    // This test comes first, so without an adapter the process ends silently even if another copy
    // is running.
    if (driver.FindAdapterByOrdinal(1).family == kFamilyNotFound)
        return ProcessStart::Quit;
    if (titles.exists(kMonitorTitle)) {
        boxes.show(
            {"This AP has been opened !", kMonitorCaption, MsgButtons::Ok, MsgIcon::None, nullptr});
        return ProcessStart::AlreadyRunning;
    }
    return ProcessStart::OpenWindow;
}

void StartMonitorWindow(MonitorInventory& inventory, Registry& registry, WindowTitles& titles,
                        MessageBox& boxes, MonitorFlags& flags) {
    if (!titles.exists(kUtilityTitle))
        DeleteResyncKey(registry, boxes, flags.syncPromptAllowed);
    // Must follow the deletion above, or a stale key would decide the prompt.
    flags.syncPromptAllowed = CheckResyncKey(registry, boxes) ? 1 : 0;
    inventory.Initialise();
    flags.firstPaint = 1;
    // Runs after Initialise, which clears the rebuilding flags and fills the table that the key is
    // applied to.
    ApplyResyncKey(registry, inventory.table());
}

FirstPaint OnPaint(MonitorFlags& flags, const NonSyncTable& nonSync) {
    if (flags.firstPaint != 1)
        return FirstPaint::Nothing;
    // Cleared before the decision, so later paints return Nothing.
    flags.firstPaint = 0;
    return nonSync.any() && flags.syncPromptAllowed == 1 ? FirstPaint::Prompt
                                                         : FirstPaint::RefreshAll;
}

bool MinimiseHides(const NonSyncTable& nonSync, std::uint8_t syncPromptAllowed) {
    const bool raid1 = nonSync.raid1NonSyncCount != 0;
    const bool raid01 = nonSync.raid01NonSyncCount != 0;
    return (!raid1 && !raid01) || (raid1 && raid01 && syncPromptAllowed == 0);
}

} // namespace kov::swapwatch
