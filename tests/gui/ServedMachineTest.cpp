// Raid's windows, offscreen, on a machine served by the real daemon (kovraid-emu serve), its
// hot-plug events coming from the daemon as they come to the program: a delete whose question
// stays open while a disk is plugged in, and a duplicate that goes on while a plug-in on the
// other controller renumbers the drives, judged by what the disks hold afterwards.
#include "emulator/Machine.h"
#include "library/RecordText.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "platform/SystemClock.h"
#include "platform/emulated/EmulatedPlatform.h"
#include "platform/emulated/MachineConnection.h"
#include "raid/copy/CopyDialog.h"
#include "raid/copy/MirrorDuplicate.h"
#include "raid/pages/DeleteArray.h"
#include "raid/pages/qt/CCreateRaid.h"
#include "raid/pages/qt/DeleteRaid.h"
#include "raid/pages/qt/ViewInfo.h"
#include "raid/shell/RaidApp.h"
#include "raid/shell/SheetHotPlug.h"
#include "raid/shell/ShellTexts.h"
#include "tests/gui/DialogRig.h"
#include "tests/gui/PagesGuiRig.h"
#include "tests/support/CtlRun.h"
#include "tests/support/DaemonProcess.h"
#include "tests/support/MemoryTitles.h"

#include <QTabWidget>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

namespace kov::test {
namespace {

namespace fs = std::filesystem;
using Sector = std::array<std::uint8_t, 512>;

// The default machine in a folder of its own, served by a daemon process.
class ServedMachine {
public:
    ServedMachine() {
        std::string base = (fs::temp_directory_path() / "kov-served-XXXXXX").string();
        if (::mkdtemp(base.data()) == nullptr)
            return;
        dir_ = base;
        if (RunProgram(KOVRAID_EMU_PATH, dir_, {"init", machine().string(), "--preset", "default"})
                .exitCode != 0)
            return;
        // A short refresh window keeps the test short; its length changes nothing else.
        nlohmann::json config;
        std::ifstream(machine() / "machine.json") >> config;
        config["refreshMs"] = 200;
        std::ofstream(machine() / "machine.json") << config.dump(2);
        daemon_ = std::make_unique<DaemonProcess>(KOVRAID_EMU_PATH, machine());
        ok_ = daemon_->start(DaemonProcess::Clock::now() + std::chrono::seconds(30));
    }
    ~ServedMachine() {
        stop();
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    bool ok() const { return ok_; }
    fs::path machine() const { return dir_ / "machine"; }
    std::string log() const { return daemon_ ? daemon_->log() : std::string(); }

    // A kovraid-emu verb on the running machine; its exit code.
    int emu(std::vector<std::string> args) {
        args.insert(args.begin(), {"--machine", machine().string()});
        const CtlResult r = RunProgram(KOVRAID_EMU_PATH, dir_, std::move(args));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.exitCode;
    }
    int ctl(std::vector<std::string> args) {
        const CtlResult r = RunCtl(KOVRAIDCTL_PATH, machine(), std::move(args), {});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.exitCode;
    }
    // Sector `lba` of the image of the disk at (slot, port, subport), read once the daemon has
    // ended; slot 1's disk on `port` when no slot is named.
    Sector imageSector(int port, std::uint64_t lba) const { return imageSector(1, port, 0, lba); }
    Sector imageSector(int slot, int port, int subport, std::uint64_t lba) const {
        Sector s{};
        std::ifstream image(machine() /
                                ("disk-" + std::to_string(slot) + "-" + std::to_string(port) + "-" +
                                 std::to_string(subport) + ".img"),
                            std::ios::binary);
        image.seekg(static_cast<std::streamoff>(lba * 512));
        image.read(reinterpret_cast<char*>(s.data()), 512);
        return s;
    }
    std::uint64_t sectorsOf(int port) const {
        return fs::file_size(machine() / ("disk-1-" + std::to_string(port) + "-0.img")) / 512;
    }
    void stop() {
        if (daemon_)
            daemon_->stop();
    }

private:
    fs::path dir_;
    std::unique_ptr<DaemonProcess> daemon_;
    bool ok_ = false;
};

// Raid as its main() builds it on the machine, with the boxes answered by the test and no
// notification area.
struct RaidOnTheMachine {
    explicit RaidOnTheMachine(const fs::path& machine) {
        std::string error;
        platform = connectPlatform(machine, error);
        if (!platform) {
            ADD_FAILURE() << error;
            return;
        }
        services.emplace(PlatformServices{*platform->deviceIo, boxes, clock, system, allocator});
        hotPlug = std::make_unique<SheetHotPlug>(*platform->managementEvents);
        raid = std::make_unique<RaidApp>(
            RaidPorts{*services, titles, *platform->registry, *hotPlug, nullptr, [] {
                          return false;
                      }});
        if (!raid->InitInstance()) {
            ADD_FAILURE() << "Raid ended at start-up";
            return;
        }
        hotPlug->attach(*raid->inventory(), *raid->sheet());
        raid->sheet()->start();
        EXPECT_TRUE(waitUntil([&] { return raid->sheet()->painted(); }));
    }
    ~RaidOnTheMachine() {
        if (raid && raid->sheet()) {
            raid->sheet()->OnCommand(shell::kCmdExit);
            waitUntil([&] { return raid->sheet()->ended(); });
        }
    }
    ViewInfo& infoPage() { return *static_cast<ViewInfo*>(raid->sheet()->tabs()->widget(0)); }
    CCreateRaid& createPage() {
        return *static_cast<CCreateRaid*>(raid->sheet()->tabs()->widget(1));
    }
    DeleteRaid& deletePage() { return *static_cast<DeleteRaid*>(raid->sheet()->tabs()->widget(2)); }

    ScriptedMessageBox boxes;
    SystemClock clock;
    HostSystem system;
    HeapAllocator allocator;
    MemoryTitles titles;
    std::unique_ptr<EmulatedPlatform> platform;
    std::optional<PlatformServices> services;
    std::unique_ptr<SheetHotPlug> hotPlug;
    std::unique_ptr<RaidApp> raid;
};

constexpr std::uint64_t kJbodSeed = 5;
constexpr std::uint32_t kJbodSectors = 256;

// The review's case: a JBOD on the R2's disks of ports 1 and 3, a RAID 0 on ports 2 and 4; the
// JBOD's disks pulled and one plugged back, so the RAID 0 is listed first. Delete / Degrade on
// it, and while its confirmation is open the JBOD's other disk returns and takes the first
// slot. Yes deletes the RAID 0; the JBOD keeps its sectors and its data.
TEST(ServedMachine, YesDeletesTheArrayConfirmedWhileAPlugInRenumbersTheArrays) {
    ServedMachine m;
    ASSERT_TRUE(m.ok()) << m.log();
    ASSERT_EQ(m.ctl({"create", "--controller", "0", "--type", "jbod", "--disks", "0,8", "--yes"}),
              0);
    ASSERT_EQ(m.ctl({"create", "--controller", "0", "--type", "raid0", "--disks", "4,12", "--yes"}),
              0);
    ASSERT_EQ(m.emu({"array", "write", "1", "0", "0", "--seed", std::to_string(kJbodSeed),
                     "--count", std::to_string(kJbodSectors)}),
              0);
    ASSERT_EQ(m.emu({"unplug", "1", "0"}), 0);
    ASSERT_EQ(m.emu({"unplug", "1", "2"}), 0);
    ASSERT_EQ(m.emu({"plug", "1", "2"}), 0);

    {
        RaidOnTheMachine raid(m.machine());
        ASSERT_TRUE(raid.raid && raid.raid->sheet());
        DeleteRaid& page = raid.deletePage();
        ASSERT_EQ(lines(page, delete_ctl::kArrayList).front(), "[ 1 ] : KovRAID0_SET0");
        ASSERT_EQ(text(page, delete_ctl::kStatus), "Normal RAID 0 (Stripe)");

        raid.boxes.whileShowing(
            DeleteConfirmation(DeleteAction::DeleteFresh, "KovRAID0_SET0"), [&] {
                ASSERT_EQ(m.emu({"plug", "1", "0"}), 0);
                // The daemon's event, the handler's wait and its refresh.
                ASSERT_TRUE(waitUntil([&] {
                    const auto listed = lines(page, delete_ctl::kArrayList);
                    return listed.size() == 2 && listed.front() == "[ 1 ] : KovJBOD_SET0";
                }));
            });
        raid.boxes.queueAnswer(MsgAnswer::Yes);
        click(page, delete_ctl::kDelete);
        ASSERT_TRUE(page.reloadRunning()) << ::testing::PrintToString(raid.boxes.texts());
        ASSERT_TRUE(waitUntil([&] { return !page.reloadRunning(); }));
        EXPECT_EQ(lines(page, delete_ctl::kArrayList),
                  std::vector<std::string>{"[ 1 ] : KovJBOD_SET0"});
        EXPECT_EQ(text(page, delete_ctl::kStatus), "Normal JBOD");
    }
    m.stop();

    // The disks: the JBOD's members keep their configuration sectors and the data written
    // through the JBOD (it starts at sector 0 of its first member); the RAID 0's members lost
    // theirs and carry fresh boot sectors.
    for (int port : {0, 2}) {
        const Sector config = m.imageSector(port, m.sectorsOf(port) - 16);
        EXPECT_EQ(config[69], 0x10) << "port " << port; // the JBOD's set
        EXPECT_EQ(config[60], port + 1) << "port " << port;
    }
    for (std::uint32_t lba = 0; lba < kJbodSectors; ++lba) {
        Sector expected{};
        emu::Machine::seededSector(kJbodSeed, lba, expected);
        ASSERT_EQ(m.imageSector(0, lba), expected) << "JBOD sector " << lba;
    }
    for (int port : {1, 3}) {
        EXPECT_EQ(m.imageSector(port, m.sectorsOf(port) - 16), Sector{}) << "port " << port;
        const Sector boot = m.imageSector(port, 0);
        EXPECT_EQ(boot[510], 0x55) << "port " << port;
        EXPECT_EQ(boot[511], 0xAA) << "port " << port;
    }
}

// The review's case: a RAID 1 duplicate on the R4 (its port-multiplier disk onto its port-1
// disk), and while it copies a disk plugged into the R2, which comes first in the drive
// numbering: the drive the copy started on is now one of the R2's, whose port-1 disk sits
// where the copy's target sits on the R4. The copy must go on writing the R4's disks, and
// its stop must put back only theirs. The copy is held at a read fault of the source while
// the disk is plugged in; the data after it lands only where it belongs.
struct RenumberCase {
    const char* name;
    MsgAnswer atThePrompt; // Retry: the copy carries on; Abort: it stops and restores
};

class CopyWhileTheDrivesRenumber : public ::testing::TestWithParam<RenumberCase> {};

constexpr std::uint64_t kFaultLba = 500000;
constexpr std::uint64_t kDataLba = 1000000;
constexpr std::uint32_t kDataSectors = 2048;
constexpr std::uint64_t kDataSeed = 11;

TEST_P(CopyWhileTheDrivesRenumber, OnlyTheCopysOwnDisksAreWritten) {
    ServedMachine m;
    ASSERT_TRUE(m.ok()) << m.log();
    ASSERT_EQ(m.emu({"disk", "fill", "2", "0", "0", "--seed", std::to_string(kDataSeed), "--lba",
                     std::to_string(kDataLba), "--count", std::to_string(kDataSectors)}),
              0);
    ASSERT_EQ(m.emu({"unplug", "1", "3"}), 0); // its return renumbers the drives after it
    ASSERT_EQ(
        m.emu({"fault", "add", "2", "0", "0", "read", std::to_string(kFaultLba), "--times", "0"}),
        0);

    {
        RaidOnTheMachine raid(m.machine());
        ASSERT_TRUE(raid.raid && raid.raid->sheet());
        RaidInventory& inventory = *raid.raid->inventory();
        choose(raid.infoPage(), info_ctl::kControllerList, 1); // the R4
        ASSERT_EQ(inventory.selectedController, 1);
        const std::string startedOn = recordText(inventory.controllers[1].physicalDrivePath);

        CCreateRaid& page = raid.createPage();
        choose(page, create_ctl::kTypeList, 2); // RAID 1
        click(page, create_ctl::kMirrorDuplicate);
        auto* available = control<QListWidget>(page, create_ctl::kAvailableList);
        ASSERT_EQ(available->count(), 2); // the port-multiplier disk, then the port-1 disk
        for (int k = 0; k < 2; ++k) {
            available->setCurrentRow(0);
            click(page, create_ctl::kAdd);
        }

        raid.boxes.whileShowing(kCopyFailurePrompt, [&] {
            ASSERT_EQ(m.emu({"plug", "1", "3"}), 0);
            // The sheet's hot-plug refresh maps the drives again: the R4's drive moved.
            ASSERT_TRUE(waitUntil([&] {
                return recordText(inventory.controllers[1].physicalDrivePath) != startedOn;
            })) << startedOn;
            ASSERT_EQ(m.emu({"fault", "clear"}), 0);
        });
        raid.boxes.queueAnswer(MsgAnswer::Yes); // the duplicate's two questions
        raid.boxes.queueAnswer(MsgAnswer::Yes);
        raid.boxes.queueAnswer(GetParam().atThePrompt);
        DialogScript script;
        script.on(duplicate::kCaption, [](QWidget& d) { click(d, duplicate::kStartButton); });
        click(page, create_ctl::kCreate);
        ASSERT_TRUE(waitUntil([&] { return script.done() && raid.boxes.count() >= 4; }))
            << ::testing::PrintToString(raid.boxes.texts()) << script.done();
        const std::vector<std::string> texts = raid.boxes.texts();
        ASSERT_GE(texts.size(), 4u);
        EXPECT_EQ(texts[2], kCopyFailurePrompt);
        if (GetParam().atThePrompt == MsgAnswer::Retry) {
            EXPECT_EQ(texts.back(), duplicate::kSucceeded);
        } else {
            EXPECT_NE(std::find(texts.begin(), texts.end(), duplicate::kCancelled), texts.end())
                << ::testing::PrintToString(texts);
        }
    }
    m.stop();

    // The R2's port-1 disk, where a write through the moved drive would land, is untouched:
    // no copied data, no configuration sector, no fresh boot sector.
    for (std::uint32_t k = 0; k < kDataSectors; ++k)
        ASSERT_EQ(m.imageSector(1, 1, 0, kDataLba + k), Sector{}) << "R2 sector " << kDataLba + k;
    EXPECT_EQ(m.imageSector(1, 1, 0, 0), Sector{});
    EXPECT_EQ(m.imageSector(1, 1, 0, 2400000 - 16), Sector{});
    // The R4's target holds what was copied (the whole source after Retry); the source keeps
    // its data either way.
    for (std::uint32_t k = 0; k < kDataSectors; ++k) {
        Sector expected{};
        emu::Machine::seededSector(kDataSeed, kDataLba + k, expected);
        ASSERT_EQ(m.imageSector(2, 0, 0, kDataLba + k), expected) << "source " << kDataLba + k;
        if (GetParam().atThePrompt == MsgAnswer::Retry) {
            ASSERT_EQ(m.imageSector(2, 1, 0, kDataLba + k), expected) << "target " << kDataLba + k;
        }
    }
    if (GetParam().atThePrompt == MsgAnswer::Abort) {
        EXPECT_EQ(m.imageSector(2, 1, 0, 5000000 - 16), Sector{}); // the mirror's sector undone
    }
}

INSTANTIATE_TEST_SUITE_P(AtTheCopyErrorPrompt, CopyWhileTheDrivesRenumber,
                         ::testing::Values(RenumberCase{"Retry", MsgAnswer::Retry},
                                           RenumberCase{"Abort", MsgAnswer::Abort}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace kov::test
