// The window thread of the mirror duplicate's Qt dialog during a copy: the dialog runs
// offscreen over a served machine with 1 GiB disks, START is clicked from its event loop, and
// a probe posts to the window thread every millisecond; the longest time the window thread
// went without processing events while the copy ran.
#include "bench/common/BenchServices.h"
#include "bench/common/Dd.h"
#include "bench/common/Duplicate.h"
#include "bench/common/ServedMachine.h"
#include "bench/common/WallTime.h"
#include "bench/common/WindowGap.h"
#include "platform/qt/QtWindowThread.h"
#include "platform/qt/QtWindowTimers.h"
#include "raid/copy/CopyJournalPort.h"
#include "raid/copy/qt/MirrorDuplicateDialog.h"
#include "raid/pages/RefreshAfterChange.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

using namespace kov;
using namespace kov::bench;

namespace {

constexpr std::uint32_t kDiskSectors = (1u << 21) + 4096; // a little over 1 GiB

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string error;
    ServedMachine served;
    if (!served.open("kov-dialog-window-bench", fourDiskMachine(kDiskSectors), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    served.machine->fillDisk({0, 0, 0}, 40);
    if (!served.connect(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    BenchServices platform(*served.io);
    RaidInventory& inventory = platform.inventory;
    for (int p = 0; p < 2; ++p)
        runDd("if=" + served.diskImage(p) + " of=/dev/null", kDiskSectors / 128);
    CreateRequest mirror;
    if (!twoDiskRequest(inventory, kTypeRaid1, 0, mirror, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    // The copy keeps its journal as the programs have it do.
    const std::filesystem::path journalDir =
        std::filesystem::temp_directory_path() /
        ("kovraid-dialog-bench-journal-" + std::to_string(::getpid()));
    StoreJournalPort journal{journalDir};
    QtWindowThread window;
    const CopyDialogEnv env{inventory,
                            window,
                            [](TimerTarget& t) { return makeQtWindowTimers(t); },
                            [&inventory](int c) { return RefreshAfterChange(inventory, c); },
                            nullptr,
                            {},
                            &journal};
    MirrorDuplicateDialog dialog(env, mirror, nullptr);
    // The probe runs from the worker's start to the dialog's end; the copy is timed from the
    // worker's start to its last chunk.
    std::optional<WindowGapProbe> probe;
    WallClock::time_point started;
    double copySeconds = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const CopyJob* job = dialog.engine() ? dialog.engine()->job() : nullptr;
        if (job == nullptr)
            return;
        if (!probe && job->running != 0) {
            probe.emplace(window);
            started = WallClock::now();
        }
        if (probe && copySeconds < 0 && job->finished != 0)
            copySeconds = seconds(started);
    });
    watch.start(1);
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.engine()->start(); });
    const bool ok = dialog.runDialog();
    watch.stop();
    const double longestMs = probe ? probe->longestMs() : -1;
    probe.reset();
    std::error_code ec;
    std::filesystem::remove_all(journalDir, ec);
    if (!ok || copySeconds < 0) {
        std::fprintf(stderr, "the duplicate through its dialog failed\n");
        return 1;
    }
    const double megabytes = (mirror.dataSize - 16) / 2048.0;
    std::printf("mirror duplicate through its Qt dialog (offscreen): %.1f MB/s\n",
                megabytes / copySeconds);
    std::printf("longest window-thread gap: %.1f ms (goal: 16 ms)\n", longestMs);
    return 0;
}
