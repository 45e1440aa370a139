// kovraidctl info: JSON and tables of an emulated machine, exit codes and usage errors.
#include "library/ConfigSectorCodec.h"
#include "library/RaidInventory.h"
#include "library/RecordText.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "tests/support/EmulatedMachine.h"
#include "tests/support/FailingAllocator.h"
#include "tests/support/FakeClock.h"
#include "tools/kovraidctl/InfoCommand.h"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>

namespace kov::cli {
namespace {

using nlohmann::json;

// Runs `info` on an in-process machine and keeps what it printed.
class Info : public ::testing::Test {
protected:
    // Results come back in two ways: the exit code is returned, while the printed text and the
    // number of connection attempts stay in members until the next run overwrites them. A test
    // that needs the text of two runs must parse or check the first before starting the second.
    int run(const VerbArgs& args) {
        connects = 0;
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        // The command gets a callback instead of ready services, so it decides itself when to
        // connect. That lets ExitCodes check that a bad option is refused with connects still 0.
        const int code = runInfo(
            args,
            [this](std::string& error) -> const PlatformServices* {
                ++connects;
                // Both a null machine and one that failed to load count as unreachable. The text
                // set here ends up in the command's message, as in "cannot reach the machine:
                // nothing answers".
                if (!machine || !machine->ok()) {
                    error = "nothing answers";
                    return nullptr;
                }
                // Held in a member because the callback hands out a raw pointer that must stay
                // valid after it returns; a local object would be gone by the time the command
                // used it.
                services = std::make_unique<PlatformServices>(
                    PlatformServices{machine->io(), boxes, clock, system, allocator});
                return services.get();
            },
            out, err);
        stdoutText = readAll(out);
        stderrText = readAll(err);
        return code;
    }
    // The machine stays in the fixture afterwards, so a caller can open its own inventory on it
    // and compare. A failed run is only recorded here, and parsing goes on with whatever was
    // printed.
    json runJson(const std::string& preset) {
        machine = std::make_unique<test::EmulatedMachine>(preset);
        EXPECT_EQ(run({"--json"}), 0) << stderrText;
        return json::parse(stdoutText);
    }
    // Takes over the stream: it is closed here, which also deletes the temporary file, so each
    // stream can be read only once.
    static std::string readAll(std::FILE* f) {
        std::string text;
        // The command left the position at the end of its output. Going back to the start is also
        // what C requires between writing and reading the same stream.
        std::rewind(f);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
        return text;
    }

    std::unique_ptr<test::EmulatedMachine> machine;
    ScriptedMessageBox boxes;
    test::FakeClock clock;
    HostSystem system;
    test::FailingAllocator allocator;
    // Declared after the machine, boxes, clock, system and allocator it is built from, so it is
    // destroyed before them.
    std::unique_ptr<PlatformServices> services;
    int connects = 0;
    std::string stdoutText, stderrText;
};

TEST_F(Info, JsonHoldsEveryRecordOfTheDefaultMachine) {
    const json doc = runJson("default");
    ASSERT_EQ(doc["controllerCount"], 2);
    const json& controllers = doc["controllers"];
    ASSERT_EQ(controllers.size(), 2u);

    // The same machine as the library sees it.
    PlatformServices s{machine->io(), boxes, clock, system, allocator};
    // A second, independent reading of the same machine gives the expected values, so the test
    // follows the preset instead of repeating its contents as constants.
    const RaidInventory inv(s);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const json& c = controllers[i];
        const ControllerRecord& r = inv.controllers[i];
        EXPECT_EQ(c["index"], i);
        EXPECT_EQ(c["devicePath"], recordText(r.devicePath));
        EXPECT_EQ(c["family"], r.family);
        EXPECT_EQ(c["instance"], r.instance);
        EXPECT_EQ(c["scsiPort"], r.scsiPort);
        EXPECT_EQ(c["physicalDrivePath"], recordText(r.physicalDrivePath));
        EXPECT_EQ(c["controllerInfo"], json(r.controllerInfo));
        EXPECT_EQ(c["singleDiskCount"], r.singleDiskCount);
        EXPECT_EQ(c["sataDiskCount"], r.sataDiskCount);
        EXPECT_EQ(c["arrayCount"], r.arrayCount);
        ASSERT_EQ(c["ports"].size(), 4u);
        ASSERT_EQ(c["disks"].size(), 16u);
        ASSERT_EQ(c["arrays"].size(), 16u);
        // Disks are numbered port * 4 + subport, so four ports give 16 entries, and an empty place
        // still has its entry.
        for (int d = 0; d < 16; ++d) {
            const json& disk = c["disks"][d];
            const DiskRecord& rd = r.disks[d];
            EXPECT_EQ(disk["index"], d);
            EXPECT_EQ(disk["present"], rd.present);
            EXPECT_EQ(disk["capacity"], rd.capacity);
            EXPECT_EQ(disk["udmaMode"], rd.udmaMode);
            EXPECT_EQ(disk["ncq"], rd.ncq);
            // An absent disk has no model text and its JSON value is null, so there is no string
            // to compare. The unset case is checked separately below.
            if (rd.present) {
                EXPECT_EQ(disk["model"], recordText(rd.model));
            }
            if (rd.present && !rd.isAtapi) {
                EXPECT_EQ(disk["capacityText"], recordText(rd.capacityText));
            }
        }
        for (int a = 0; a < 16; ++a) {
            EXPECT_EQ(c["arrays"][a]["index"], a);
            EXPECT_EQ(c["arrays"][a]["members"].size(), 4u);
            EXPECT_EQ(c["arrays"][a]["members"][3]["index"], 3);
        }
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(c["ports"][p]["index"], p);
    }
    // Unset values: 255 for a byte, all bits for 32 bits, null for a text never set.
    const json& empty = controllers[0]["disks"][1];
    EXPECT_EQ(empty["present"], 0);
    EXPECT_EQ(empty["arrayIndex"], 255);
    EXPECT_EQ(empty["configLba"], 4294967295u);
    EXPECT_TRUE(empty["model"].is_null());
    // The optical drive: a model, but no serial or capacity text.
    const json& optical = controllers[1]["disks"][3];
    EXPECT_EQ(optical["isAtapi"], 1);
    EXPECT_TRUE(optical["model"].is_string());
    EXPECT_TRUE(optical["serial"].is_null());
    // This port is what puts the optical drive at index 3: port 0 * 4 + subport 3.
    EXPECT_EQ(controllers[1]["ports"][0]["pmAttached"], 1);
    EXPECT_EQ(controllers[1]["ports"][0]["subportCount"], 4);
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(Info, ArraysAppearInJsonAndTables) {
    machine = std::make_unique<test::EmulatedMachine>("r2-small");
    ASSERT_TRUE(machine->ok());
    {
        // The block ends the setup inventory before the command runs, so the command has to find
        // the array from what was left on the machine.
        PlatformServices s{machine->io(), boxes, clock, system, allocator};
        RaidInventory inv(s);
        const std::uint8_t ports[] = {0, 1};
        for (std::uint8_t port : ports) {
            ConfigSectorFields fields;
            // Both members get the same descriptor, built from the full port list; of the fields
            // set here only memberPort differs between them.
            fields.descriptor = composeDescriptor(kTypeRaid1, ports);
            fields.name = "Mirror";
            // Stored counting from 1: port 0 is written as 1 and port 1 as 2. The sum is an int,
            // hence the cast.
            fields.memberPort = static_cast<std::uint8_t>(port + 1);
            fields.setId = 0x30;
            fields.capacity = 3000;
            // The claim covers just the disk being written, index 0 for port 0 and 4 for port 1.
            // The explicit uint8_t matters, as std::array would otherwise deduce int elements from
            // the product.
            ASSERT_TRUE(inv.writeConfigSector(inv.claimDisks(0, std::array{std::uint8_t(port * 4)}),
                                              0, port * 4, composeConfigSector(fields)));
        }
        // Applied once, after the loop, so that both members' sectors are already on the disks
        // when the configuration is taken up.
        ASSERT_TRUE(inv.applyConfiguration(0, "refresh failed"));
    }
    ASSERT_EQ(run({"--json"}), 0) << stderrText;
    const json doc = json::parse(stdoutText);
    const json& array = doc["controllers"][0]["arrays"][0];
    EXPECT_EQ(array["exists"], 1);
    EXPECT_EQ(array["type"], 3);
    EXPECT_EQ(array["presentMembers"], 2);
    EXPECT_EQ(array["members"][0]["diskIndex"], 0);
    EXPECT_EQ(array["members"][1]["diskIndex"], 4);
    // An array has four member slots; the mirror fills the first two and the others read 0.
    EXPECT_EQ(array["slotPresent"], json({1, 1, 0, 0}));
    EXPECT_EQ(doc["controllers"][0]["arrayCount"], 1);
    // The link must hold in both directions: the array lists disk 4, and disk 4 names array 0.
    EXPECT_EQ(doc["controllers"][0]["disks"][4]["arrayIndex"], 0);

    ASSERT_EQ(run({}), 0) << stderrText;
    // Unescaped, the expected text is \\.\Scsi0: with the family after it.
    EXPECT_NE(stdoutText.find("Controller 0: \\\\.\\Scsi0:  R2"), std::string::npos) << stdoutText;
    EXPECT_NE(stdoutText.find("RAID 1 (Mirror)"), std::string::npos) << stdoutText;
    EXPECT_NE(stdoutText.find("0,4"), std::string::npos) << stdoutText;
    EXPECT_NE(stdoutText.find("KOV KD-"), std::string::npos);
    EXPECT_EQ(stdoutText.find(" \n"), std::string::npos); // no trailing blanks
}

// A broken array whose first member's sector no longer holds a type: the driver's record
// keeps its unset texts, which the table shows as "-" (the JSON as null).
TEST_F(Info, AnArrayWithoutATypeShowsItsUnsetFieldsAsDashes) {
    machine = std::make_unique<test::EmulatedMachine>("r2-small");
    ASSERT_TRUE(machine->ok());
    std::uint32_t configLba = 0;
    {
        PlatformServices s{machine->io(), boxes, clock, system, allocator};
        RaidInventory inv(s);
        const std::uint8_t ports[] = {0, 1};
        for (std::uint8_t port : ports) {
            ConfigSectorFields fields;
            fields.descriptor = composeDescriptor(kTypeRaid1, ports);
            fields.name = "Mirror";
            fields.memberPort = static_cast<std::uint8_t>(port + 1);
            fields.setId = 0x30;
            fields.capacity = 3000;
            ASSERT_TRUE(inv.writeConfigSector(inv.claimDisks(0, std::array{std::uint8_t(port * 4)}),
                                              0, port * 4, composeConfigSector(fields)));
        }
        ASSERT_TRUE(inv.applyConfiguration(0, "refresh failed"));
        // Copied out because the inventory ends with this block, while the sector number is needed
        // below to overwrite that sector directly.
        configLba = inv.controllers[0].disks[0].configLba;
    }
    // The address is controller, port, subport, so this removes disk 4 and leaves disk 0 as the
    // only member.
    ASSERT_TRUE(machine->machine().unplug({0, 1, 0}, false).ok);
    const std::vector<std::uint8_t> zero(512);
    // Written straight to the disk, with no new applyConfiguration, so the array keeps its record
    // although its sector is now all zeros.
    ASSERT_TRUE(machine->machine().writeDisk({0, 0, 0}, configLba, zero).ok);

    ASSERT_EQ(run({"--json"}), 0) << stderrText;
    const json doc = json::parse(stdoutText);
    const json& array = doc["controllers"][0]["arrays"][0];
    ASSERT_EQ(array["type"], 0);
    EXPECT_TRUE(array["name"].is_null());
    EXPECT_TRUE(array["capacityText"].is_null());

    ASSERT_EQ(run({}), 0) << stderrText;
    // Unset record bytes are 255, so a 0xFF in the table would mean an unset text was printed raw.
    EXPECT_EQ(stdoutText.find('\xFF'), std::string::npos) << stdoutText;
    const auto row = stdoutText.find("\n    0     -");
    ASSERT_NE(row, std::string::npos) << stdoutText;
    // Cuts out this one row, so a dash in another row cannot satisfy the check. The search for its
    // end starts at row + 1 because row itself is the newline before it; starting there would give
    // an empty string.
    EXPECT_NE(stdoutText.substr(row, stdoutText.find('\n', row + 1) - row).find(" -  "),
              std::string::npos)
        << stdoutText;
}

TEST_F(Info, ExitCodes) {
    struct Case {
        const char* name;
        const char* preset; // nullptr: nothing answers
        VerbArgs args;
        int code;
        int connects;
        const char* stderrHas;
    };
    // The cases keep only a pointer to this text, so it must be a named string that outlives them.
    // As a preset it also shows that the machine accepts JSON as well as a preset name.
    const std::string onlyOthers =
        R"({"controllers": [], "otherAdapters": [{"slot": 0, "target": "\\Device\\Ide\\IdePort0",
            "physicalDrives": 1}]})";
    const Case cases[] = {
        {"unknown option", "r2-small", {"--bogus"}, 2, 0, "unknown option --bogus"},
        {"flag with a value", "r2-small", {"--json=1"}, 2, 0, "option --json takes no value"},
        {"positional", "r2-small", {"extra"}, 2, 0, "unexpected argument 'extra'"},
        {"help", "r2-small", {"--help"}, 0, 0, ""},
        {"unreachable", nullptr, {}, 1, 1, "cannot reach the machine: nothing answers"},
        {"no controller", onlyOthers.c_str(), {"--json"}, 1, 1, "no controller found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, the "unreachable" case would still find the r2-small machine made for
        // "help" just before it.
        machine.reset();
        if (c.preset)
            machine = std::make_unique<test::EmulatedMachine>(c.preset);
        EXPECT_EQ(run(c.args), c.code);
        EXPECT_EQ(connects, c.connects);
        EXPECT_NE(stderrText.find(c.stderrHas), std::string::npos) << stderrText;
        // A failing run must leave stdout empty even with --json, so a script reading it never
        // gets half a document; the reason goes to stderr.
        if (c.code != 0) {
            EXPECT_EQ(stdoutText, "");
        }
    }
}

// The installed binary: the verb table, and the connection failure of a missing machine.
TEST(InfoBinary, UsageAndUnreachableMachine) {
    struct Case {
        std::string args;
        int code;
    };
    const Case cases[] = {
        {"--help", 0},
        {"info --help", 0},
        {"info --json --bogus", 2},
        {"--machine /nonexistent/kovraid-machine info", 1},
        {"--machine /nonexistent/kovraid-machine info --json", 1},
    };
    for (const Case& c : cases) {
        const std::string command =
            std::string(KOVRAIDCTL_PATH) + " " + c.args + " >/dev/null 2>&1";
        // The result is a wait status, not the exit code itself, so it has to be taken apart with
        // the macros below. The shell passes on the command's own code, or 127 if it cannot find
        // the binary, which matches no case.
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.args;
        EXPECT_EQ(WEXITSTATUS(status), c.code) << c.args;
    }
}

} // namespace
} // namespace kov::cli
