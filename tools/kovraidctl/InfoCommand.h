#pragma once
// `kovraidctl info [--json]`, with the connection injected so that tests run it in-process.
#include "library/PlatformServices.h"
#include "tools/kovraidctl/Verbs.h"

#include <cstdio>
#include <functional>
#include <string>

namespace kov::cli {

// Connects to the machine: the services to use, or nullptr with a readable error.
using ServicesSource = std::function<const PlatformServices*(std::string& error)>;

// Parses the arguments (exit 2 on a usage error, before connecting), builds the inventory as
// the utility does at start-up and prints it. Exit 1 when the machine cannot be reached or
// has no controller.
int runInfo(const VerbArgs& args, const ServicesSource& connect, std::FILE* out, std::FILE* err);

} // namespace kov::cli
