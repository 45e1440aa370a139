#pragma once
// A fresh emulated machine for one test: a unique temporary directory (removed at
// destruction) made from a preset or from inline machine.json text, and an in-process
// DeviceIo on it. Refreshes complete instantly unless the test selects the manual mode.
#include "emulator/Machine.h"
#include "platform/emulated/InProcessDeviceIo.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kov::test {

class EmulatedMachine {
public:
    // `presetOrJson`: a preset name ("default", "r2", "r4", "mixed", "r2-small", "r4-small",
    // "empty-r2", ...) or machine.json text starting with '{' (image files named there are
    // created sparse at their sector count). A failure fails the current test (ADD_FAILURE)
    // and leaves machine() unusable; check ok().
    explicit EmulatedMachine(const std::string& presetOrJson = "r2-small");
    ~EmulatedMachine();
    EmulatedMachine(const EmulatedMachine&) = delete;
    EmulatedMachine& operator=(const EmulatedMachine&) = delete;

    bool ok() const { return machine_ != nullptr; }
    DeviceIo& io() { return *io_; }
    emu::Machine& machine() { return *machine_; }
    const std::filesystem::path& dir() const { return dir_; }

    // Sectors [lba, lba + count) of controller 0's only array as the driver presents them; an
    // empty vector, and a failed test, when the controller does not hold exactly one array.
    std::vector<std::uint8_t> onlyArrayData(std::uint64_t lba, std::uint32_t count);

    // A second, independent client session on the same machine.
    std::unique_ptr<InProcessDeviceIo> newClient();

    // Shorthands for the refresh window.
    void useManualRefresh() { machine_->setRefreshMode(emu::RefreshMode::Manual); }
    void completeRefreshes() { machine_->completeRefreshes(); }

private:
    std::filesystem::path dir_;
    std::unique_ptr<emu::Machine> machine_;
    std::unique_ptr<InProcessDeviceIo> io_;
};

} // namespace kov::test
