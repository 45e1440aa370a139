// machine.json as the emulator reads it, and the IDENTIFY data it synthesises for each disk.
//
// Input: the text of the file. Checked beyond "no crash": a description that parses writes
// back to text that parses to the same description (written text is a fixed point).
#include "emulator/Identify.h"
#include "emulator/MachineConfig.h"
#include "fuzz/FuzzCheck.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kov;
    const std::string text(reinterpret_cast<const char*>(data), size);
    emu::MachineConfig config;
    std::string error;
    if (!emu::parseMachineConfig(text, config, error)) {
        fuzz::check(!error.empty(), "a refused machine.json without a message");
        return 0;
    }
    const std::string written = emu::writeMachineConfig(config);
    emu::MachineConfig again;
    fuzz::check(emu::parseMachineConfig(written, again, error), "written machine.json refused");
    fuzz::check(emu::writeMachineConfig(again) == written, "machine.json changed on a round trip");
    for (const emu::ControllerConfig& c : config.controllers)
        for (const emu::PortConfig& p : c.ports) {
            if (p.disk)
                (void)emu::synthesiseIdentify(*p.disk);
            for (const auto& d : p.subports)
                if (d)
                    (void)emu::synthesiseIdentify(*d);
        }
    return 0;
}
