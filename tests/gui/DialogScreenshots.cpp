// Pictures of the copy, non-sync and hot-plug dialogs for the documentation: each dialog as an
// operator sees it (the duplicate mid-copy, its bar moving). Runs only when
// KOV_SCREENSHOT_DIR names the folder to write into; otherwise every case is skipped.
#include "emulator/MachineConfig.h"
#include "raid/copy/MirrorDuplicate.h"
#include "raid/copy/RebuildTexts.h"
#include "raid/copy/StripeSplit.h"
#include "raid/copy/Synchronize.h"
#include "raid/copy/qt/NonSyncRaidOptionDialog.h"
#include "raid/copy/qt/QtCopyDialogLauncher.h"
#include "raid/shell/hotplug/MSGDlg.h"
#include "tests/gui/DialogRig.h"
#include "widgets/Fonts.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QProgressBar>

#include <filesystem>

namespace kov::test {
namespace {

constexpr std::uint64_t kSeed = 11;

// An R2 controller with four disks large enough to show real sizes, small enough to copy fast.
std::string pictureMachine() {
    // The machine is returned as configuration text, which DialogRig accepts where a preset name
    // would otherwise stand.
    emu::MachineConfig config;
    emu::ControllerConfig c;
    c.slot = 0;
    c.family = 2;
    c.instance = 1;
    // Sizes in sectors: 300000 * 512 is about 154 MB. They grow with the port, so a disk always
    // fits onto one of a higher port, as the mirror from port 1 to port 2 needs.
    const std::uint64_t sizes[] = {300000, 400000, 500000, 600000};
    for (std::size_t p = 0; p < 4; ++p) {
        emu::PortConfig port;
        emu::DiskConfig d;
        d.image = "disk" + std::to_string(p) + ".img";
        d.sectors = sizes[p];
        d.serial = "EMUPIC000000000" + std::to_string(p);
        port.disk = d;
        c.ports.push_back(port);
    }
    config.controllers.push_back(c);
    return emu::writeMachineConfig(config);
}

class Screenshots : public ::testing::Test {
protected:
    void SetUp() override {
        const QByteArray dir = qgetenv("KOV_SCREENSHOT_DIR");
        // A skip in SetUp also keeps the test body from running, so no case gets as far as saving
        // with an empty dir_.
        if (dir.isEmpty())
            GTEST_SKIP() << "KOV_SCREENSHOT_DIR is not set";
        dir_ = QString::fromLocal8Bit(dir);
        std::filesystem::create_directories(dir_.toStdString());
        // Static because each case gets a fresh fixture object, while the substitutions are needed
        // once per process.
        static bool fonts = false;
        if (!fonts) {
            installFontSubstitutions();
            fonts = true;
        }
    }
    void save(QWidget& w, const char* name) {
        w.adjustSize();
        // Lets the layout and paint events caused by the resize run before the picture is taken.
        QApplication::processEvents();
        EXPECT_TRUE(w.grab().save(dir_ + "/" + name)) << name;
    }
    QString dir_;
};

TEST_F(Screenshots, MirrorDuplicateWhileCopying) {
    DialogRig rig(pictureMachine());
    // The first port is the source: port 1 is copied to port 2.
    CreateRequest request = rig.request(kTypeRaid1, {1, 2});
    ASSERT_TRUE(CheckSourceFits(*rig.inventory, request));
    // Atomic because the worker evaluates the gate's condition while the window thread sets the
    // flag.
    std::atomic<bool> release{false};
    rig.gate.holdAt(0x61, 2, 1200 * 128, [&] { return release.load(); });
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    QtCopyDialogLauncher launcher(rig.env());
    DialogScript script;
    // Registered before the launch: the dialog is modal, so the run below returns only after this
    // step has closed it.
    script.on(duplicate::kCaption, [&](QWidget& d) {
        control<QAbstractButton>(d, duplicate::kStartButton)->click();
        auto* bar = control<QProgressBar>(d, duplicate::kProgressBar);
        // Both conditions are needed, as the worker can already be held before the bar has been
        // updated.
        EXPECT_TRUE(waitUntil([&] { return rig.gate.held() && bar->value() > 0; }));
        save(d, "raid-mirror-duplicate.png");
        // Released before closing, since a worker still held at the gate could not come to an end.
        release = true;
        d.close();
    });
    launcher.RunMirrorDuplicate(request, nullptr);
}

TEST_F(Screenshots, StripeSplitBeforeStart) {
    DialogRig rig(pictureMachine());
    // Blocks of 128 sectors, that is 64 KiB. The copy is never started, so no gate is needed.
    CreateRequest request = rig.request(kTypeRaid0, {0, 1, 2}, 128);
    ASSERT_TRUE(CheckSourceFits(*rig.inventory, request));
    QtCopyDialogLauncher launcher(rig.env());
    DialogScript script;
    script.on(split::kCaption, [&](QWidget& d) {
        save(d, "raid-stripe-split.png");
        d.close();
    });
    launcher.RunStripeSplit(request, nullptr);
}

TEST_F(Screenshots, RebuildWithADiskChosen) {
    DialogRig rig(pictureMachine());
    std::uint32_t filled = 0;
    // The last argument leaves the array blank; the picture needs no data, and filling would take
    // many driver writes.
    ASSERT_GE(rig.create(kTypeRaid1, {1, 2}, kSeed, filled, false), 0);
    ASSERT_TRUE(rig.m().unplug(DialogRig::at(2), false).ok);
    // Plugged with `true`, the disk turns up as available for the rebuild. The non-sync case
    // leaves the flag out and gets the old half back, out of step.
    ASSERT_TRUE(rig.m().plug(DialogRig::at(2), true).ok);
    rig.reload();
    QtCopyDialogLauncher launcher(rig.env());
    DialogScript script;
    script.on(text::kRebuildCaption, [&](QWidget& d) {
        auto* available = control<QListWidget>(d, rebuild_ctl::kAvailableList);
        // Finds the disk of port 2 by its index, 2 * 4 = 8, so the order of the list does not
        // matter.
        for (int k = 0; k < available->count(); ++k)
            if (available->item(k)->data(Qt::UserRole).toInt() == 2 * 4)
                available->setCurrentRow(k);
        control<QAbstractButton>(d, rebuild_ctl::kAdd)->click();
        save(d, "raid-rebuild.png");
        d.close();
    });
    // Looked up through port 1, the member that stayed in the array.
    launcher.RunRebuild(rig.arrayOf(1), nullptr);
}

TEST_F(Screenshots, NonSyncOptionAndSynchronize) {
    DialogRig rig(pictureMachine());
    std::uint32_t filled = 0;
    ASSERT_GE(rig.create(kTypeRaid1, {1, 2}, kSeed, filled, false), 0);
    ASSERT_TRUE(rig.m().unplug(DialogRig::at(2), false).ok);
    ASSERT_TRUE(rig.m().plug(DialogRig::at(2)).ok);
    rig.reload();
    QtNonSyncOptionPort port(rig.env());
    NonSyncCheck check(*rig.inventory, port);
    DialogScript script;
    script.on(text::kOptionCaption, [&](QWidget& d) {
        // Chosen before the picture, so that it shows the option selected; OK then leads on to the
        // synchronize dialog.
        control<QAbstractButton>(d, nonsync_ctl::kSynchronize)->click();
        save(d, "raid-nonsync-option.png");
        control<QAbstractButton>(d, nonsync_ctl::kOk)->click();
    });
    script.on(text::kSyncCaption, [&](QWidget& d) {
        save(d, "raid-synchronize.png");
        d.close();
    });
    // Closing the synchronize dialog brings the option dialog back. Steps run strictly in order,
    // so this one cannot catch the first appearance, although the title is the same.
    script.on(text::kOptionCaption, [](QWidget& d) { d.close(); });
    EXPECT_TRUE(check.Check(0));
}

TEST_F(Screenshots, HotPlugMessages) {
    DialogRig rig(pictureMachine());
    std::uint32_t filled = 0;
    ASSERT_GE(rig.create(kTypeRaid1, {1, 2}, kSeed, filled, false), 0);
    struct Shot {
        std::int32_t option;
        int port;
        const char* file;
    };
    // Nothing is really unplugged; the texts are made from the inventory as it stands. Port 2 is a
    // member of the mirror, ports 3 and 0 hold single disks.
    for (const Shot& s : {Shot{kDiskPlugOut, 2, "raid-hotplug-plug-out.png"},
                          Shot{kDiskPlugIn, 3, "raid-hotplug-plug-in.png"},
                          Shot{kDiskPlugInUnstable, 0, "raid-hotplug-unstable.png"}}) {
        MSGDlg dialog;
        dialog.fill(DescribeDiskEvent(
            *rig.inventory, {s.option, static_cast<std::uint8_t>(s.port), std::uint8_t{0}}));
        // show() does not block, so the picture can be taken right after it.
        dialog.show();
        save(dialog, s.file);
    }
}

} // namespace
} // namespace kov::test
