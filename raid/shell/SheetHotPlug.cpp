/*
 * Forwards the sheet's start and stop requests to a HotPlugNotices that attach() builds, and
 * routes that object's callbacks back to the sheet.
 */
#include "raid/shell/SheetHotPlug.h"

#include "platform/qt/QtWindowTimers.h"
#include "raid/shell/CHighColorPropertySheet.h"
#include "raid/shell/ShellTexts.h"
#include "raid/shell/hotplug/HotPlugNotices.h"

namespace kov {

SheetHotPlug::SheetHotPlug(ManagementEvents& events) : events_(events) {}

// Defaulted here because the header only forward-declares HotPlugNotices, and unique_ptr needs the
// complete type to delete it.
SheetHotPlug::~SheetHotPlug() = default;

void SheetHotPlug::attach(RaidInventory& inventory, CHighColorPropertySheet& sheet) {
    HotPlugNotices::Ports ports{
        [&sheet] { sheet.OnCommand(shell::kCmdSataInfo); },
        [&sheet](int controller) { return sheet.runNonSyncCheck(controller); },
        static_cast<const QWidget*>(&sheet)};
    notices_ =
        std::make_unique<HotPlugNotices>(inventory, events_, std::move(ports), makeQtWindowTimers);
}

bool SheetHotPlug::StartDiskEventListener() {
    return notices_ && notices_->StartDiskEventListener();
}

void SheetHotPlug::StopDiskEventListener() {
    if (!notices_)
        return;
    // Both calls leave notices_ itself in place.
    notices_->destroyMessageDialog();
    notices_->StopDiskEventListener();
}

} // namespace kov
