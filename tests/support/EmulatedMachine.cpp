/*
 * Builds a throwaway machine in its own directory, hands out in-process clients on it and tears
 * everything down in reverse. The constructor writes or creates the machine's files, loads them,
 * then opens the first client; each step runs only if the one before succeeded.
 */
#include "tests/support/EmulatedMachine.h"

#include "emulator/MachineSetup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <unistd.h>

namespace kov::test {
namespace {

std::filesystem::path uniqueDir() {
    static std::atomic<int> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        // The process id separates parallel test processes and the counter separates machines
        // within one. create_directory returns false for a directory that already exists, so a
        // leftover from an earlier run just moves the loop on to the next number.
        auto dir =
            base / ("kov-emu-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (std::filesystem::create_directory(dir, ec))
            return dir;
    }
}

} // namespace

EmulatedMachine::EmulatedMachine(const std::string& presetOrJson) : dir_(uniqueDir()) {
    std::string error;
    bool made = false;
    if (!presetOrJson.empty() && presetOrJson.front() == '{') {
        std::ofstream(dir_ / "machine.json") << presetOrJson;
        made = true;
    } else {
        made = emu::createMachine(dir_, presetOrJson, error, true);
    }
    if (made)
        machine_ = emu::Machine::load(dir_, error);
    if (!machine_) {
        ADD_FAILURE() << "emulated machine \"" << presetOrJson.substr(0, 40) << "\": " << error;
        return;
    }
    machine_->setRefreshMode(emu::RefreshMode::Instant);
    io_ = std::make_unique<InProcessDeviceIo>(*machine_);
}

// The client holds a reference to the machine, so it goes first, and the files go last. The
// error_code overload keeps a failed removal from throwing out of the destructor.
EmulatedMachine::~EmulatedMachine() {
    io_.reset();
    machine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::unique_ptr<InProcessDeviceIo> EmulatedMachine::newClient() {
    return std::make_unique<InProcessDeviceIo>(*machine_);
}

std::vector<std::uint8_t> EmulatedMachine::onlyArrayData(std::uint64_t lba, std::uint32_t count) {
    const auto status = machine_->status();
    EXPECT_EQ(status.controllers[0].arrays.size(), 1u);
    // EXPECT_EQ records the failure but carries on, so this return is what keeps arrays[0] from
    // being read on an empty list.
    if (status.controllers[0].arrays.size() != 1)
        return {};
    std::vector<std::uint8_t> bytes(std::size_t{count} * 512);
    EXPECT_TRUE(machine_->readArray(0, status.controllers[0].arrays[0].index, lba, bytes).ok);
    return bytes;
}

} // namespace kov::test
