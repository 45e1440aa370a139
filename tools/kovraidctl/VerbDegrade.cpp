// kovraidctl degrade: "Delete / Degrade" of the delete page with the degrade option.
#include "tools/kovraidctl/CliChange.h"
#include "tools/kovraidctl/Verbs.h"

namespace kov::cli {

int verbDegrade(const VerbArgs& args, const VerbEnv& env) {
    return RunArrayChange("degrade", args, env, 1);
}

} // namespace kov::cli
