#include "platform/qt/ProgramCommandLine.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace kov {

namespace {

void printUsage(std::FILE* out, const ProgramCommandLine& program) {
    std::fprintf(out,
                 "usage: %s [--help | --version] [Qt options such as -platform NAME]\n\n"
                 "%s\nIt runs on the emulated machine in $KOVRAID_MACHINE, else\n"
                 "$XDG_DATA_HOME/kovraid/machine (~/.local/share/kovraid/machine). See %s(1).\n"
                 "\nexit status: 0 ended, 1 no machine answers, 2 usage error\n",
                 program.name, program.summary, program.name);
}

} // namespace

std::optional<int> ProgramCommandLine::answerInfoOptions(int argc, char** argv) const {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", name, version);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage(stdout, *this);
            return 0;
        }
    }
    return std::nullopt;
}

std::optional<int> ProgramCommandLine::refuseLeftovers() const {
    const QStringList args = QCoreApplication::arguments();
    if (args.size() <= 1)
        return std::nullopt;
    std::fprintf(stderr, "%s: unknown argument \"%s\"\n", name, qPrintable(args[1]));
    printUsage(stderr, *this);
    return 2;
}

} // namespace kov
