// The emulator under load: the real daemon in a child process, several clients on their own
// connections (the programs' socket transport and the library's sector I/O) writing and
// reading through two controllers, another client pulling and plugging a disk and asking for
// refreshes in between, and the daemon killed with SIGKILL twice and started again. Every
// write the daemon confirmed must be on the images after each kill and at the end, and every
// read-back must show what was written. A write in flight at a kill may have been done in part
// (the kernel stops a killed process's pwrite between two pages), as a disk that loses power
// during a command may have written some of its sectors: each sector then holds either its
// confirmed or its new contents, never anything else.
//
// Bounded in count (a few hundred transfers) and in time (a deadline far above what the test
// needs, so that a loaded machine slows it down without failing it). Local only: a Unix
// socket in a temporary machine directory.
#include "emulator/Machine.h"
#include "emulator/Protocol.h"
#include "library/DriverMessages.h"
#include "library/SectorIo.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "platform/SystemClock.h"
#include "platform/emulated/MachineConnection.h"
#include "platform/emulated/SocketDeviceIo.h"
#include "tests/support/DaemonProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace kov::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Two controllers of small disks; the daemon's refresh window is short so that refreshes come
// often without stalling the writers for long. Disk b3, the last of the last controller, is the
// one pulled and plugged: no other disk's physical drive number depends on it.
constexpr const char* kMachineJson = R"({"refreshMs": 20, "controllers": [
  {"slot": 0, "family": 4, "instance": 1, "ports": [
    {"portMultiplier": true, "subports": [{"image": "a0.img", "sectors": 4096},
                                          {"image": "a1.img", "sectors": 4096}, null, null]},
    {"disk": {"image": "a2.img", "sectors": 4096}}]},
  {"slot": 1, "family": 2, "instance": 1, "ports": [
    {"disk": {"image": "b0.img", "sectors": 4096}}, {"disk": {"image": "b1.img", "sectors": 4096}},
    {"disk": {"image": "b2.img", "sectors": 4096}}, {"disk": {"image": "b3.img", "sectors": 4096}}]}]})";

constexpr int kWriters = 3;
constexpr int kBlocksPerDisk = 8;
constexpr int kGenerations = 6;
constexpr std::uint32_t kBlockSectors = 8;
constexpr auto kDeadline = 180s; // the whole run; a few seconds are normal

struct Block {
    int slot, port, subport;
    std::string image;
    std::uint32_t lba;
};

// Writer k owns disk k of each controller; its blocks alternate between the two.
std::vector<Block> blocksOf(int writer) {
    static const Block disks[2][kWriters] = {
        {{0, 0, 0, "a0.img", 0}, {0, 0, 1, "a1.img", 0}, {0, 1, 0, "a2.img", 0}},
        {{1, 0, 0, "b0.img", 0}, {1, 1, 0, "b1.img", 0}, {1, 2, 0, "b2.img", 0}}};
    std::vector<Block> blocks;
    for (int b = 0; b < 2 * kBlocksPerDisk; ++b) {
        Block block = disks[b % 2][writer];
        block.lba = 100 + static_cast<std::uint32_t>(b / 2) * 3 * kBlockSectors; // gaps between
        blocks.push_back(block);
    }
    return blocks;
}

std::vector<std::uint8_t> contents(int writer, int block, int generation, std::uint32_t lba) {
    std::vector<std::uint8_t> data(kBlockSectors * 512);
    const std::uint64_t seed =
        (std::uint64_t(writer) << 32) | (std::uint64_t(block) << 8) | std::uint64_t(generation);
    for (std::uint32_t s = 0; s < kBlockSectors; ++s)
        emu::Machine::seededSector(seed, lba + s, std::span(data).subspan(s * 512, 512));
    return data;
}

// What a block holds after `generation` writes.
std::vector<std::uint8_t> generationOf(int writer, int block, int generation, std::uint32_t lba) {
    return generation == 0 ? std::vector<std::uint8_t>(kBlockSectors * 512)
                           : contents(writer, block, generation, lba);
}

// What each block should hold: the generation the daemon last confirmed, and the one being
// written (the daemon may have written all of it, some of its sectors, or none, when it was
// killed). Generation 0 is a block never written: zeros.
class Ledger {
public:
    void attempt(int writer, int block, int generation) {
        std::lock_guard lock(mutex_);
        entries_[{writer, block}].attempted = generation;
    }
    void confirm(int writer, int block, int generation) {
        std::lock_guard lock(mutex_);
        entries_[{writer, block}].confirmed = generation;
        ++confirmed_;
    }
    int confirmedCount() const {
        std::lock_guard lock(mutex_);
        return confirmed_;
    }
    struct Entry {
        int confirmed = 0;
        int attempted = 0;
    };
    std::map<std::pair<int, int>, Entry> snapshot() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::pair<int, int>, Entry> entries_;
    int confirmed_ = 0;
};

// One program's link to the machine: its own connection, reopened when the daemon went away.
class Client {
public:
    explicit Client(fs::path dir) : dir_(std::move(dir)) { reconnect(); }
    void reconnect() {
        std::string error;
        io_ = connectMachine(dir_, error);
        if (!io_)
            io_ = std::make_unique<DeadIo>();
        services_ = std::make_unique<PlatformServices>(
            PlatformServices{*io_, boxes_, clock_, system_, allocator_});
    }
    const PlatformServices& services() { return *services_; }
    DeviceIo& io() { return *io_; }
    bool command(const std::string& request) {
        auto* socket = dynamic_cast<SocketDeviceIo*>(io_.get());
        std::string reply;
        return socket && socket->command(request, reply) &&
               nlohmann::json::parse(reply, nullptr, false).value("ok", false);
    }

private:
    // While no daemon answers: every request fails.
    struct DeadIo final : DeviceIo {
        bool queryDosDevice(std::string_view, std::array<char, 64>&) override { return false; }
        DeviceHandle open(std::string_view, Access) override { return kInvalidHandle; }
        ClaimedOpen openClaim(std::string_view, std::span<const DiskPosition>) override {
            return {kInvalidHandle, ClaimRefusal::OpenFailed, {}};
        }
        bool control(DeviceHandle, std::uint32_t, std::span<const std::uint8_t>,
                     std::span<std::uint8_t>, std::uint32_t&, std::span<std::uint8_t>) override {
            return false;
        }
        void close(DeviceHandle) override {}
    };
    fs::path dir_;
    std::unique_ptr<DeviceIo> io_;
    ScriptedMessageBox boxes_;
    SystemClock clock_;
    HostSystem system_;
    HeapAllocator allocator_;
    std::unique_ptr<PlatformServices> services_;
};

std::string driveOf(int slot) {
    // Slot 0 shows drives 0..2, slot 1 drives 3..6; the first of each never changes here.
    return slot == 0 ? "\\\\.\\PhysicalDrive0" : "\\\\.\\PhysicalDrive3";
}

std::vector<std::uint8_t> readImage(const fs::path& file, std::uint32_t lba) {
    std::vector<std::uint8_t> data(kBlockSectors * 512);
    std::ifstream in(file, std::ios::binary);
    in.seekg(std::streamoff(lba) * 512);
    in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
    if (in.gcount() != std::streamsize(data.size())) // a sparse end reads as zeros
        std::fill(data.begin() + in.gcount(), data.end(), 0);
    return data;
}

class EmulatorUnderLoad : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kov-stress-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
        std::ofstream(dir_ / "machine.json") << kMachineJson;
        for (const char* image :
             {"a0.img", "a1.img", "a2.img", "b0.img", "b1.img", "b2.img", "b3.img"}) {
            std::ofstream(dir_ / image).close();
            fs::resize_file(dir_ / image, 4096 * 512);
        }
    }
    void TearDown() override {
        daemon_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Every sector of every block holds the generation confirmed last, or the one in flight
    // at the kill.
    void expectImagesHoldConfirmedWrites(const char* when) {
        for (const auto& [key, entry] : ledger_.snapshot()) {
            const auto [writer, b] = key;
            const Block block = blocksOf(writer)[b];
            const auto onImage = readImage(dir_ / block.image, block.lba);
            const bool writing = entry.attempted > entry.confirmed;
            const auto confirmed = generationOf(writer, b, entry.confirmed, block.lba);
            const auto inFlight = generationOf(writer, b, entry.attempted, block.lba);
            std::string lost; // the sectors that hold neither
            for (std::uint32_t s = 0; s < kBlockSectors; ++s) {
                const auto sector = [s](const std::vector<std::uint8_t>& data) {
                    return std::span(data).subspan(s * 512, 512);
                };
                if (!std::ranges::equal(sector(onImage), sector(confirmed)) &&
                    !(writing && std::ranges::equal(sector(onImage), sector(inFlight))))
                    lost += " " + std::to_string(block.lba + s);
            }
            EXPECT_TRUE(lost.empty())
                << when << ": writer " << writer << " block " << b << " lost generation "
                << entry.confirmed << " in sectors" << lost
                << (writing ? " (" + std::to_string(entry.attempted) + " was in flight)" : "");
        }
    }

    void writer(int k) {
        Client client(dir_);
        const std::vector<Block> blocks = blocksOf(k);
        for (int i = 0; i < kGenerations * static_cast<int>(blocks.size()) && !timedOut(); ++i) {
            const int b = i % static_cast<int>(blocks.size());
            const int generation = i / static_cast<int>(blocks.size()) + 1;
            const Block& block = blocks[b];
            const auto data = contents(k, b, generation, block.lba);
            ledger_.attempt(k, b, generation);
            // Unconfirmed (a refresh window, a daemon being restarted): the same write again.
            const DiskPosition disk{static_cast<std::uint8_t>(block.port),
                                    static_cast<std::uint8_t>(block.subport)};
            // Each write as a change of its own: its disk claimed, written, let go.
            const auto write = [&] {
                const DiskClaim claim =
                    DiskClaim::open(client.io(), driveOf(block.slot), std::array{disk});
                return WriteSectors(client.services(), claim, disk.port, disk.subport, data,
                                    block.lba);
            };
            while (!write()) {
                if (!retryAfterFailure(client))
                    return;
            }
            ledger_.confirm(k, b, generation);
            std::vector<std::uint8_t> back(data.size());
            while (!ReadSectors(client.services(), driveOf(block.slot),
                                static_cast<std::uint8_t>(block.port),
                                static_cast<std::uint8_t>(block.subport), back, block.lba)) {
                if (!retryAfterFailure(client))
                    return;
            }
            if (back != data)
                ++mismatches_;
        }
    }

    // Pulls and plugs b3 and refreshes both adapters, over and over, until the writers end.
    void hotPlugger() {
        Client client(dir_);
        bool pulled = false;
        // At least one pull and one refresh, however quickly the writers are done.
        while ((!writersDone_.load() || hotPlugs_.load() == 0 || refreshes_.load() == 0) &&
               !timedOut()) {
            const std::string verb = pulled ? "plug" : "unplug";
            if (client.command(R"({"verb":")" + verb + R"(","slot":1,"port":3,"subport":0})")) {
                pulled = !pulled;
                ++hotPlugs_;
            }
            for (const char* adapter : {"\\\\.\\Scsi0:", "\\\\.\\Scsi1:"}) {
                const DeviceHandle h = client.io().open(adapter, Access::ReadWrite);
                if (h != kInvalidHandle && RefreshDevice(client.io(), h))
                    ++refreshes_;
                if (h != kInvalidHandle)
                    client.io().close(h);
            }
            if (!client.command(R"({"verb":"status"})"))
                client.reconnect();
            std::this_thread::sleep_for(2ms);
        }
    }

    bool retryAfterFailure(Client& client) {
        if (timedOut())
            return false;
        ++retries_;
        std::this_thread::sleep_for(1ms);
        client.reconnect();
        return true;
    }
    bool timedOut() const { return abandoned_.load() || Clock::now() > deadline_; }
    // What the daemons said, for a failure's message.
    std::string daemonLog() const { return daemon_ ? daemon_->log() : std::string(); }

    fs::path dir_;
    std::unique_ptr<DaemonProcess> daemon_;
    Ledger ledger_;
    const Clock::time_point deadline_ = Clock::now() + kDeadline;
    std::atomic<bool> writersDone_{false};
    std::atomic<bool> abandoned_{false}; // the daemon did not come back: every thread stops
    std::atomic<int> mismatches_{0}, retries_{0}, hotPlugs_{0}, refreshes_{0};
};

TEST_F(EmulatorUnderLoad, ConfirmedWritesSurviveHotPlugsRefreshesAndKilledDaemons) {
    daemon_ = std::make_unique<DaemonProcess>(KOVRAID_EMU_PATH, dir_);
    ASSERT_TRUE(daemon_->start(deadline_)) << "kovraid-emu serve did not answer: " << daemonLog();

    std::vector<std::thread> threads;
    for (int k = 0; k < kWriters; ++k)
        threads.emplace_back([this, k] { writer(k); });
    std::thread plugger([this] { hotPlugger(); });

    const int total = kWriters * 2 * kBlocksPerDisk * kGenerations;
    bool restarted = true;
    for (const int at : {total / 3, 2 * total / 3}) {
        while (ledger_.confirmedCount() < at && !timedOut())
            std::this_thread::sleep_for(1ms);
        daemon_->killHard();
        expectImagesHoldConfirmedWrites("after SIGKILL");
        restarted = daemon_->start(deadline_);
        if (!restarted) {
            abandoned_ = true;
            break;
        }
    }
    for (auto& t : threads)
        t.join();
    writersDone_ = true;
    plugger.join();
    ASSERT_TRUE(restarted) << "kovraid-emu serve did not come back: " << daemonLog();

    ASSERT_FALSE(timedOut()) << "the run did not end within its deadline";
    EXPECT_EQ(ledger_.confirmedCount(), total) << daemonLog();
    EXPECT_EQ(mismatches_.load(), 0) << "a read-back differed from what was written";
    EXPECT_GT(hotPlugs_.load(), 0);
    EXPECT_GT(refreshes_.load(), 0);
    // Every block ends at its last generation, on the images and through a new client.
    Client reader(dir_);
    for (int k = 0; k < kWriters; ++k) {
        const std::vector<Block> blocks = blocksOf(k);
        for (int b = 0; b < static_cast<int>(blocks.size()); ++b) {
            const Block& block = blocks[b];
            const auto expected = contents(k, b, kGenerations, block.lba);
            EXPECT_EQ(readImage(dir_ / block.image, block.lba), expected)
                << "writer " << k << " block " << b;
            std::vector<std::uint8_t> viaDaemon(expected.size());
            EXPECT_TRUE(ReadSectors(
                reader.services(), driveOf(block.slot), static_cast<std::uint8_t>(block.port),
                static_cast<std::uint8_t>(block.subport), viaDaemon, block.lba));
            EXPECT_EQ(viaDaemon, expected) << "writer " << k << " block " << b;
        }
    }
    RecordProperty("retries", retries_.load());
    RecordProperty("hotPlugs", hotPlugs_.load());
    RecordProperty("refreshes", refreshes_.load());
}

} // namespace
} // namespace kov::test
