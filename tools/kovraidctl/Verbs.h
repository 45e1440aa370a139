#pragma once
// One function per kovraidctl verb, each in its own file. A verb parses its own arguments
// (exit 2 on a usage error before anything is touched), connects, acts, and returns the exit
// code: 0 done, 1 refused or failed (message on stderr), 2 usage.
#include <filesystem>
#include <string>
#include <vector>

namespace kov::cli {

struct VerbEnv {
    std::filesystem::path machineDir; // --machine, else KOVRAID_MACHINE, else the default
};

using VerbArgs = std::vector<std::string>;

int verbInfo(const VerbArgs& args, const VerbEnv& env);
int verbCreate(const VerbArgs& args, const VerbEnv& env);
int verbDelete(const VerbArgs& args, const VerbEnv& env);
int verbDegrade(const VerbArgs& args, const VerbEnv& env);
int verbDuplicate(const VerbArgs& args, const VerbEnv& env);
int verbSplit(const VerbArgs& args, const VerbEnv& env);
int verbRebuild(const VerbArgs& args, const VerbEnv& env);
int verbSync(const VerbArgs& args, const VerbEnv& env);
int verbClearNonSync(const VerbArgs& args, const VerbEnv& env);
int verbResume(const VerbArgs& args, const VerbEnv& env);

} // namespace kov::cli
