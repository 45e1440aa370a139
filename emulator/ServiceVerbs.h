#pragma once
// The kovraid-emu verbs of the machine's operating system: registry, eventlog, suspend, resume
// (restart is a machine verb), and watch, which prints the events the machine pushes.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace kov::emu {

bool isServiceVerb(const std::string& verb);
// The JSON request of a verb; false and `why` on a usage error.
bool serviceRequest(const std::string& verb, std::vector<std::string> args, nlohmann::json& req,
                    bool& jsonOut, std::string& why);
// Prints the reply of a request made by serviceRequest.
void printServiceReply(const nlohmann::json& req, const nlohmann::json& reply, bool jsonOut);
// kovraid-emu watch: prints every pushed event, one line each, until the machine goes away.
int watchEvents(const std::filesystem::path& socketPath);

} // namespace kov::emu
