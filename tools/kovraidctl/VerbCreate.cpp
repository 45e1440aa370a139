#include "tools/kovraidctl/Verbs.h"

#include <cstdio>

namespace kov::cli {

int verbCreate(const VerbArgs&, const VerbEnv&) {
    std::fputs("kovraidctl: this verb is not available yet\n", stderr);
    return 1;
}

} // namespace kov::cli
