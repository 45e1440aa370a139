/*
 * Runs the info verb: parses the arguments, connects, reads the inventory and prints it as text or
 * JSON. The report and the requested help go to `out` and errors go to `err`, so redirected output
 * holds no diagnostics.
 */
#include "tools/kovraidctl/InfoCommand.h"

#include "library/RaidInventory.h"
#include "tools/kovraidctl/CliArgs.h"
#include "tools/kovraidctl/CliContext.h"
#include "tools/kovraidctl/InfoReport.h"

namespace kov::cli {
namespace {

// Used as a printf format whose single %s takes the machine synopsis, so a literal percent sign
// added here must be doubled. By the numbering it describes, port 2 subport 1 is disk 9.
constexpr const char* kInfoUsage =
    "usage: kovraidctl %sinfo [--json]\n\n"
    "Finds the controllers as the utility does at start-up and prints each one with its\n"
    "ports, disks and arrays. Disks are numbered port x 4 + subport (0 to 15), arrays by\n"
    "the driver's index, controllers from 0.\n\n"
    "  --json   every record of the inventory as JSON: keys are the record field names,\n"
    "           an unset byte is 255 (4294967295 for 32-bit fields), a text that was\n"
    "           never set is null\n";

} // namespace

int runInfo(const VerbArgs& args, const ServicesSource& connect, std::FILE* out, std::FILE* err) {
    CliArgs cli(args, {}, {"json", "help"});
    // Help is looked at before the parse errors, and before connecting, so it needs no reachable
    // machine.
    if (cli.has("help")) {
        std::fprintf(out, kInfoUsage, MachineSynopsis());
        return kExitOk;
    }
    if (!cli.ok() || !cli.positionals().empty()) {
        // A parse error takes precedence; the first positional is read only when parsing went
        // well, and then the list is known not to be empty.
        const std::string message =
            cli.ok() ? "unexpected argument '" + cli.positionals().front() + "'" : cli.error();
        std::fprintf(err, "kovraidctl info: %s\n\n", message.c_str());
        std::fprintf(err, kInfoUsage, MachineSynopsis());
        return kExitUsage;
    }

    std::string error;
    const PlatformServices* services = connect(error);
    if (!services) {
        std::fprintf(err, "kovraidctl info: cannot reach the machine: %s\n", error.c_str());
        return kExitRefused;
    }
    const RaidInventory inventory(*services);
    // What a machine that stopped answering left of the inventory is no picture of it.
    if (const std::string lost = services->io.lostReason(); !lost.empty()) {
        std::fprintf(err, "kovraidctl info: %s\n", lost.c_str());
        return kExitRefused;
    }
    // Tested after the lost check, so that a machine that went away is not reported as one without
    // controllers.
    if (inventory.controllerCount == 0) {
        std::fputs("kovraidctl info: no controller found\n", err);
        return kExitRefused;
    }
    const std::string text =
        cli.has("json") ? inventoryJson(inventory).dump(2) + "\n" : inventoryText(inventory);
    std::fputs(text.c_str(), out);
    std::fflush(out);
    return kExitOk;
}

} // namespace kov::cli
