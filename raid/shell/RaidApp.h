#pragma once
// The Raid application: refuses a second copy, builds the one inventory, applies the driver
// version rule, builds the three pages and the sheet, and runs the sheet until "&Exit".
#include "library/PlatformServices.h"
#include "library/RaidInventory.h"
#include "platform/Registry.h"
#include "platform/WindowTitles.h"
#include "platform/qt/QtWindowThread.h"
#include "raid/copy/CopyJournalPort.h"
#include "raid/copy/NonSync.h"
#include "raid/copy/qt/CopyDialogView.h"
#include "raid/copy/qt/NonSyncRaidOptionDialog.h"
#include "raid/pages/CopyDialogLauncher.h"
#include "raid/shell/CHighColorPropertySheet.h"
#include "raid/shell/DiskEventListenerPort.h"
#include "raid/shell/KeySwallower.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace kov {

struct RaidPorts {
    PlatformServices services;
    WindowTitles& titles;
    Registry& registry;
    DiskEventListenerPort& listener;
    // The non-sync option dialog; none: the Qt dialog.
    NonSyncOptionPort* nonSync = nullptr;
    CSystemTray::Availability trayAvailable = {};
    // Where the copies keep their journals; none: no journal, and no interrupted copy is
    // looked for at start-up.
    StoreJournalPort* journal = nullptr;
};

class RaidApp {
public:
    // Installs the Return/Escape filter on the whole application.
    explicit RaidApp(RaidPorts ports);
    // Destroys the sheet and the pages, then the inventory (which closes its handles).
    ~RaidApp();
    RaidApp(const RaidApp&) = delete;
    RaidApp& operator=(const RaidApp&) = delete;

    // Start-up up to the built sheet; false when the program ends here (second copy, no
    // controller, R2 driver too old).
    bool InitInstance();
    // Runs the sheet modally; returns when it has ended.
    void Run();

    RaidInventory* inventory() const { return inventory_.get(); }
    CHighColorPropertySheet* sheet() const { return sheet_.get(); }

private:
    bool driverVersionRefused();
    // Offers to finish the copies whose journals were left behind.
    void offerInterruptedCopies(const CopyDialogEnv& env);
    void message(const char* text);

    RaidPorts ports_;
    KeySwallower keys_;
    std::unique_ptr<RaidInventory> inventory_;
    // The copy and non-sync dialogs the pages and the sheet open; they outlive the sheet.
    std::unique_ptr<QtWindowThread> window_;
    std::unique_ptr<QtNonSyncOptionPort> nonSync_;
    std::unique_ptr<CopyDialogLauncher> launcher_;
    std::unique_ptr<CHighColorPropertySheet> sheet_; // owns the pages
};

} // namespace kov
