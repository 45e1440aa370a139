/*
 * Connects the verb tables with both ends of a request. On the command line, the leading words
 * select a row whose parse() fills in the request; in the daemon, the request's "verb" selects a
 * row whose run() makes the reply. Both searches go through the same list of families, so a new
 * family has to be entered there.
 */
#include "emulator/Verbs.h"

#include "emulator/VerbRequest.h"

#include <array>

namespace kov::emu {
namespace {

using nlohmann::json;

constexpr std::array kFamilies = {statusVerbs,  hotPlugVerbs,  faultVerbs,   dataVerbs,
                                  sessionVerbs, registryVerbs, eventLogVerbs};

// The row whose words start `line`, two words before one ("fault add" before the group
// "fault"), and how many words it took.
const Verb* verbOfLine(const VerbArgs& line, std::size_t& wordsTaken) {
    // The first one-word match is only remembered, since a two-word match may still follow in a
    // later row or family. For "fault add" the search passes the row "fault" and returns "fault
    // add" with two words taken. The caller must pass a line that is not empty.
    const Verb* oneWord = nullptr;
    for (const auto family : kFamilies)
        for (const Verb& v : family()) {
            const std::string_view words = v.words;
            const std::size_t gap = words.find(' ');
            if (words.empty() || line[0] != words.substr(0, gap))
                continue;
            if (gap == std::string_view::npos) {
                oneWord = oneWord ? oneWord : &v;
                continue;
            }
            if (line.size() > 1 && line[1] == words.substr(gap + 1)) {
                wordsTaken = 2;
                return &v;
            }
        }
    wordsTaken = 1;
    return oneWord;
}

// The row that runs requests named `name`.
const Verb* verbNamed(std::string_view name) {
    for (const auto family : kFamilies)
        for (const Verb& v : family())
            if (v.run && v.name == name)
                return &v;
    return nullptr;
}

json run(const VerbTarget& target, const json& request) {
    if (!request.is_object() || !request.contains("verb") || !request["verb"].is_string())
        return fail("request without a verb");
    const std::string name = request["verb"];
    const Verb* verb = verbNamed(name);
    // A verb that needs services gets the same answer as an unknown one when the daemon has none,
    // so its run() may count on the pointer.
    if (!verb || (verb->needsServices && !target.services))
        return fail("unknown verb \"" + name + "\"");
    return verb->run(target, request);
}

} // namespace

int parseNoArguments(VerbArgs& args, VerbCall&, std::string&) {
    return args.empty() ? kVerbDone : kVerbUsage;
}

int parseVerbLine(VerbArgs line, const Verb*& verb, VerbCall& call, std::string& why) {
    std::size_t wordsTaken = 0;
    verb = line.empty() ? nullptr : verbOfLine(line, wordsTaken);
    if (!verb) {
        why = line.empty() ? "no verb" : "unknown verb \"" + line[0] + "\"";
        return kVerbUsage;
    }
    line.erase(line.begin(), line.begin() + static_cast<long>(wordsTaken));
    // The request is set before parse(), which adds its arguments to it. A group row has no
    // parse() and ends as a usage error.
    call.request = {{"verb", verb->name}};
    const int status = verb->parse ? verb->parse(line, call, why) : kVerbUsage;
    // A reason given by parse() wins; otherwise the row's usage text is used, then its help line.
    if (status != kVerbDone && why.empty())
        why = verb->usage.empty() ? verb->help : verb->usage;
    return status;
}

void printVerbHelp(std::ostream& out) {
    const char* lead = "verbs: ";
    for (const auto family : kFamilies)
        for (const Verb& v : family()) {
            if (v.help.empty())
                continue;
            out << lead << v.help << "\n";
            // Seven blanks, as wide as "verbs: ", line up the rows after the first.
            lead = "       ";
        }
}

std::string runCommand(const VerbTarget& target, const std::string& request) {
    // With exceptions turned off, bad text gives a discarded value, which must be tested before
    // use.
    const json req = json::parse(request, nullptr, false);
    if (req.is_discarded())
        return fail("the request is not JSON").dump();
    try {
        // Bytes in the reply that are not UTF-8 are replaced here, as a strict dump() would throw
        // and lose the whole reply.
        return run(target, req).dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const std::exception& e) { // json type errors from unexpected value types
        return fail(std::string("bad request: ") + e.what()).dump();
    }
}

} // namespace kov::emu
