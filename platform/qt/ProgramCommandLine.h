#pragma once
// The command line of a desktop program: Qt's own options (-platform, -display, ...), which
// the application object takes, plus --help and --version. Those two are answered before the
// application object is made, so that they need no display; any other argument is refused.
#include <optional>

namespace kov {

struct ProgramCommandLine {
    const char* name;    // the program, as it is started
    const char* summary; // one sentence: what it is
    const char* version;

    // --help or --version among argv: printed on stdout; the exit status, else nullopt.
    std::optional<int> answerInfoOptions(int argc, char** argv) const;
    // Once the application object has taken Qt's options: arguments left over are refused
    // with the usage on stderr (exit status 2); nullopt when none is left.
    std::optional<int> refuseLeftovers() const;
};

} // namespace kov
