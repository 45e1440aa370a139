// kovraidctl delete: "Delete / Degrade" of the delete page with the delete option.
#include "tools/kovraidctl/CliChange.h"
#include "tools/kovraidctl/Verbs.h"

namespace kov::cli {

int verbDelete(const VerbArgs& args, const VerbEnv& env) {
    return RunArrayChange("delete", args, env, 0);
}

} // namespace kov::cli
