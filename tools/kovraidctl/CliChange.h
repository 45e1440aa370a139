#pragma once
// The delete and degrade verbs: one array of one controller, the page's questions, the
// action, the reload and the summary.
#include "tools/kovraidctl/Verbs.h"

namespace kov::cli {

// degradeOption 0 deletes (keeping the data of a RAID 1), 1 degrades a RAID 0+1.
int RunArrayChange(const char* verb, const VerbArgs& args, const VerbEnv& env, int degradeOption);

} // namespace kov::cli
