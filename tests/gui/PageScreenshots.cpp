// Renders the pages and the SATA settings dialogs of Raid, filled from the default machine
// with a mirror and a span created on it, into PNG files: kov_page_screenshots OUTPUT_DIR.
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "raid/pages/CreateArray.h"
#include "raid/pages/RefreshAfterChange.h"
#include "raid/pages/qt/CCreateRaid.h"
#include "raid/pages/qt/DeleteRaid.h"
#include "raid/pages/qt/NCQSet.h"
#include "raid/pages/qt/SATAFeatureSet.h"
#include "raid/pages/qt/ViewInfo.h"
#include "tests/support/EmulatedMachine.h"
#include "tests/support/FakeClock.h"
#include "tests/support/MemoryRegistry.h"
#include "tests/support/RecordingCopyDialogs.h"
#include "widgets/Fonts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTreeWidget>

#include <cstdio>
#include <vector>

namespace {

using namespace kov;

// Creates an array of `disks` (the first the source) on the selected controller, as the page.
bool create(RaidInventory& inventory, std::uint32_t type, const std::vector<std::uint8_t>& disks) {
    SingleDiskTable table;
    if (!CollectSingleDisks(inventory, table))
        return false;
    // The position in `disks` decides the role: with {0, 4} the entry of disk 0 becomes the source
    // and that of disk 4 a destination. A number that matches no table entry is passed over
    // without an error.
    for (std::size_t k = 0; k < disks.size(); ++k)
        for (SingleDiskEntry& e : table.entries)
            if (e.disk == disks[k])
                e.role = k == 0 ? kRoleSource : kRoleDestination;
    CreateRequest r = BuildCreateRequest(inventory, table, type, 128, ChooseSetId(inventory, type));
    // The capacity is worked out on the finished request, before CreateArray receives it.
    ComputeCapacity(inventory, r);
    // The refresh runs only after a successful creation, and its own failure makes the result
    // false too.
    return CreateArray(inventory, r) == CreateResult::Created && RefreshAfterChange(inventory);
}

bool save(QWidget& widget, const QString& dir, const char* name) {
    // The widget is shown and the pending events handled before the grab, so that layout and first
    // painting are done when the picture is taken.
    widget.show();
    QApplication::processEvents();
    const QString path = dir + "/" + name + ".png";
    // The suffix in the path selects the PNG format. QPixmap does not create directories, so a
    // missing output directory ends here as false.
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", path.toLocal8Bit().constData());
    return saved;
}

template <class T> T* child(QWidget& root, int id) {
    // Controls carry their numeric id as object name, so id 12 is looked up as "12". The result is
    // null unless a descendant has both that name and type T.
    return root.findChild<T*>(QString::number(id));
}

} // namespace

int main(int argc, char** argv) {
    // The platform plugin is loaded by the QApplication constructor, so the variable must be set
    // before it. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Checked after QApplication is built, because that removes the options Qt itself understands
    // from argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: kov_page_screenshots OUTPUT_DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    installFontSubstitutions();

    test::EmulatedMachine machine("default");
    if (!machine.ok())
        return 1;
    ScriptedMessageBox boxes(MsgAnswer::Ok);
    test::FakeClock clock{1700000000};
    HostSystem system;
    HeapAllocator allocator;
    PlatformServices services{machine.io(), boxes, clock, system, allocator};
    RaidInventory inventory(services);
    test::MemoryRegistry registry;
    test::RecordingCopyDialogs copyDialogs;

    // A mirror on the R2 (two single disks stay), a span over the port multiplier's first
    // disk and the disk of port 2 on the R4.
    inventory.selectedController = 1;
    // create() works on the selected controller, so the selection is set before each call.
    bool ok = create(inventory, kTypeJbod, {0, 4});
    inventory.selectedController = 0;
    // create() stands left of && so that the mirror is attempted even when the span failed; `ok`
    // stays true only if both succeeded.
    ok = create(inventory, kTypeRaid1, {0, 4}) && ok;
    if (!ok) {
        std::fprintf(stderr, "kov_page_screenshots: creating the arrays failed\n");
        return 1;
    }

    // Each picture that could not be saved adds one, and the run goes on to the next.
    int failures = 0;
    {
        ViewInfo info(inventory, registry);
        info.setWindowTitle("Kov Raid Utility");
        failures += !save(info, dir, "raid-info-physical");
        child<QAbstractButton>(info, info_ctl::kArrayRadio)->click();
        failures += !save(info, dir, "raid-info-arrays");
        child<QAbstractButton>(info, info_ctl::kFeatureRadio)->click();
        failures += !save(info, dir, "raid-info-features");
        // The list stays on entry 1 while the two settings dialogs below are built and saved, and
        // goes back to entry 0 afterwards.
        child<QComboBox>(info, info_ctl::kControllerList)->setCurrentIndex(1);
        failures += !save(info, dir, "raid-info-r4");
        auto* tree = child<QTreeWidget>(info, info_ctl::kTree);
        tree->setCurrentItem(tree->topLevelItem(0));
        failures += !save(info, dir, "raid-info-port-multiplier");

        SATAFeatureSet features(inventory, registry);
        child<QAbstractButton>(features, feature_ctl::kPortRadios[0])->click();
        failures += !save(features, dir, "raid-sata-feature-set");
        NCQSet ncq(inventory, registry);
        child<QAbstractButton>(ncq, ncq_ctl::kPortRadios[1])->click();
        failures += !save(ncq, dir, "raid-ncq-set");
        child<QComboBox>(info, info_ctl::kControllerList)->setCurrentIndex(0);
    }
    {
        inventory.selectedController = 0;
        CCreateRaid createPage(inventory, copyDialogs);
        auto* types = child<QComboBox>(createPage, create_ctl::kTypeList);
        types->setCurrentIndex(1);
        // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex,
        // so the signal is raised by hand.
        Q_EMIT types->activated(1);
        child<QListWidget>(createPage, create_ctl::kAvailableList)->setCurrentRow(0);
        child<QAbstractButton>(createPage, create_ctl::kAdd)->click();
        // Row 0 is selected again after the add, so the picture does not depend on what the add
        // left selected.
        child<QListWidget>(createPage, create_ctl::kAvailableList)->setCurrentRow(0);
        failures += !save(createPage, dir, "raid-create");
    }
    {
        DeleteRaid deletePage(inventory, copyDialogs);
        failures += !save(deletePage, dir, "raid-delete");
    }
    return failures == 0 ? 0 : 1;
}
