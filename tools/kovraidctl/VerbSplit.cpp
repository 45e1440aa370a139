// kovraidctl split: the create page's "Create and Split for DATA disk" from a terminal.
#include "raid/copy/StripeSplit.h"
#include "tools/kovraidctl/CliCopyVerb.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace kov::cli {
namespace {

// Turns the command line into one disk list and a block size, then hands both to RunCopyVerb with
// a callback that builds the StripeSplit engine. The argument checks all come before that call, so
// a usage error returns without starting a copy. The table gives block sizes in 512-byte units:
// 16k is 32.
const std::map<std::string, std::uint32_t> kBlocks = {
    {"16k", 32}, {"32k", 64}, {"64k", 128}, {"128k", 256}, {"256k", 512},
};

int usage(const std::string& message) {
    std::fprintf(stderr, "kovraidctl split: %s\n", message.c_str());
    return kExitUsage;
}

} // namespace

int verbSplit(const VerbArgs& args, const VerbEnv& env) {
    CliArgs cli(args, {"controller", "source", "targets", "block", "on-error"}, {"yes"});
    const auto controller = cli.intValue("controller", 0, kMaxControllers - 1);
    const auto source = cli.intValue("source", 0, kDisksPerController - 1);
    const auto onError = ParseOnError(cli);
    if (!cli.ok())
        return usage(cli.error());
    // These optionals are dereferenced below, so the test must stay ahead of the first use.
    if (!controller || !source || !cli.value("targets"))
        return usage("--controller, --source and --targets are required");
    if (!cli.positionals().empty())
        return usage("unexpected argument '" + cli.positionals().front() + "'");
    auto targets = CliArgs::parseIntList(*cli.value("targets"), 0, kDisksPerController - 1);
    if (!targets)
        return usage("--targets takes disk indexes from 0 to 15, separated by commas");
    // The source goes first and the targets follow in the order typed: --source 2 --targets 0,3
    // gives 2, 0, 3.
    std::vector<int> disks{*source};
    disks.insert(disks.end(), targets->begin(), targets->end());
    // Counting over the joined list catches a target that repeats the source as well as one given
    // twice: source 1 with targets 0,1 stops at disk 1.
    for (int d : disks)
        if (std::count(disks.begin(), disks.end(), d) > 1)
            return usage("disk " + std::to_string(d) + " is named twice");
    // The source counts as a member, so four members leave room for three targets.
    if (disks.size() > static_cast<std::size_t>(kMembersPerArray))
        return usage("a stripe has at most 4 members");
    std::uint32_t blockSize = kDefaultBlockSize;
    if (auto block = cli.value("block")) {
        std::string lower = *block;
        // tolower is undefined for negative values, hence the unsigned char parameter.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto found = kBlocks.find(lower);
        if (found == kBlocks.end())
            return usage("--block takes 16k, 32k, 64k, 128k or 256k");
        blockSize = found->second;
    }

    return RunCopyVerb("split", env, *controller, disks, CreateMode::Split, blockSize,
                       cli.has("yes"), onError, [](CopyVerbSetup& setup) {
                           return RunCopyEngine(
                               setup, split::kProgressBar, split::kProgressLabel,
                               {{split::kSourceEdit, "Source"}, {split::kTargetEdit, "Target"}},
                               [&setup](EngineContext context) -> std::unique_ptr<CopyDialog> {
                                   // initDialog() runs on the finished object, before ownership
                                   // passes to the caller as a CopyDialog.
                                   auto engine =
                                       std::make_unique<StripeSplit>(context, setup.request);
                                   engine->initDialog();
                                   return engine;
                               });
                       });
}

} // namespace kov::cli
