#pragma once
// A scripted controller driver behind RecordingDeviceIo, for inventory tests that need replies
// the emulated machine would never give (odd targets, broken arrays, malformed records).
// Everything is plain data the test sets before it builds the inventory.
#include "library/DriverMessages.h"
#include "platform/driver/KovMessages.h"
#include "tests/support/RecordingDeviceIo.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kov::test {

// IDENTIFY data built word by word.
class IdentifyBuilder {
public:
    IdentifyBuilder();
    IdentifyBuilder& word(int n, std::uint16_t value);
    // Words `first`.. with the text's characters two per word, high byte first, space-padded.
    IdentifyBuilder& text(int first, int words, const std::string& value);
    IdentifyBuilder& model(const std::string& value) { return text(27, 20, value); }
    IdentifyBuilder& serial(const std::string& value) { return text(10, 10, value); }
    IdentifyBuilder& lba28(std::uint32_t sectors);
    IdentifyBuilder& lba48(std::uint64_t sectors); // also sets word 86 bit 10
    const IdentifyData& data() const { return data_; }

private:
    IdentifyData data_{};
};

struct FakeDisk {
    IdentifyData identify;
    std::map<std::uint32_t, std::array<std::uint8_t, 512>> sectors; // unwritten sectors read 0
    bool failReads = false;
};

struct FakeController {
    int slot = 0;                                  // N of "ScsiN:"
    std::string target;                            // device target
    std::map<std::pair<int, int>, FakeDisk> disks; // (port, subport)
    std::map<int, PortInfoRecord> ports;           // PORT_QUERY replies; missing: default
    std::map<int, ArrayInfoRecord> arrays;         // missing: exists 0
    std::optional<ControllerInfoRecord> info;      // missing: the request fails
    std::vector<int> physicalDrives;               // drive numbers that show this adapter
};

class FakeDriver {
public:
    explicit FakeDriver(RecordingDeviceIo& io);
    FakeController& addController(int slot, const std::string& target);
    // An adapter of another kind that only answers the device-name query.
    void addOtherAdapter(int slot, const std::string& target);
    FakeController* controllerAt(int slot);

    // Port-command applies received, in order.
    std::vector<PortInfoRecord> applied;
    int refreshes = 0;

private:
    bool answer(const ControlRequest& request, std::span<std::uint8_t> out,
                std::span<std::uint8_t> data);
    bool answerMiniport(FakeController& c, std::span<std::uint8_t> out);
    bool answerTransfer(FakeController& c, std::span<std::uint8_t> out,
                        std::span<std::uint8_t> data);

    RecordingDeviceIo& io_;
    std::vector<FakeController> controllers_;
};

ArrayInfoRecord makeArrayInfo(std::uint8_t type, std::uint32_t capacity,
                              std::vector<std::pair<int, int>> members,
                              const std::string& name = "");
PortInfoRecord makePortInfo(bool pmAttached, std::uint8_t subportCount = 0);

} // namespace kov::test
