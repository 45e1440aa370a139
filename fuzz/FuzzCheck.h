#pragma once
// A property a fuzz target checks beyond "no crash": when it fails the input is a finding.
#include <cstdio>
#include <cstdlib>

namespace kov::fuzz {

inline void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

} // namespace kov::fuzz
