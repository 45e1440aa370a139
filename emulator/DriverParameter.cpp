/*
 * Turns the driver's parameter text into per-port settings, all or nothing. The text is first cut
 * into words; each section is then looked up in a single table that gives its key, target field
 * and largest value, so the parsing loop has no code for particular keys. The first problem ends
 * the parse with a message in `error`; on success `error` is left as it was.
 */
#include "emulator/DriverParameter.h"

#include <charconv>
#include <vector>

namespace kov::emu {
namespace {

struct Section {
    const char* key;
    std::uint8_t DriverPortParameters::*field;
    int most; // largest value accepted
};

constexpr Section kSections[] = {
    {"PartialEnable=", &DriverPortParameters::PartialEnable, 1},
    {"SlumberEnable=", &DriverPortParameters::SlumberEnable, 1},
    {"ICCPartialEnable=", &DriverPortParameters::ICCPartialEnable, 1},
    {"ICCPartialTimer=", &DriverPortParameters::ICCPartialTimer, 60},
    {"ICCSlumberEnable=", &DriverPortParameters::ICCSlumberEnable, 1},
    {"ICCSlumberTimer=", &DriverPortParameters::ICCSlumberTimer, 60},
    {"NCQEnable=", &DriverPortParameters::NCQEnable, 1},
};

// The views point into `text`, so they are valid only while its storage lives. Runs of blanks
// yield no empty word: " a  b " gives "a" and "b".
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() &&
               (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' &&
               text[i] != '\n')
            ++i;
        if (i > start)
            out.push_back(text.substr(start, i - start));
    }
    return out;
}

} // namespace

std::optional<DriverParameters> parseDriverParameter(std::string_view text, std::string& error) {
    DriverParameters params{};
    bool seen[std::size(kSections)] = {};
    const std::vector<std::string_view> w = words(text);
    for (std::size_t i = 0; i < w.size();) {
        std::size_t s = 0;
        // Whole words are compared, so "PartialEnable=0" without a blank is an unknown key.
        while (s < std::size(kSections) && w[i] != kSections[s].key)
            ++s;
        if (s == std::size(kSections)) {
            error = "unknown key \"" + std::string(w[i]) + "\"";
            return std::nullopt;
        }
        if (seen[s]) {
            error = std::string(kSections[s].key) + " appears twice";
            return std::nullopt;
        }
        seen[s] = true;
        for (std::size_t port = 0; port < 4; ++port) {
            const std::size_t at = i + 1 + port;
            // Stays -1 when from_chars overflows: 99999999999 is consumed to its end, yet the
            // range test below rejects it. The pointer comparison rejects trailing text, as in
            // "12x".
            int value = -1;
            const bool number =
                at < w.size() &&
                std::from_chars(w[at].data(), w[at].data() + w[at].size(), value).ptr ==
                    w[at].data() + w[at].size();
            if (!number || value < 0 || value > kSections[s].most) {
                error = std::string(kSections[s].key) + " needs four values from 0 to " +
                        std::to_string(kSections[s].most) + "; value " + std::to_string(port + 1) +
                        (at < w.size() ? " is \"" + std::string(w[at]) + "\"" : " is missing");
                return std::nullopt;
            }
            params[port].*kSections[s].field = static_cast<std::uint8_t>(value);
        }
        // One key and its four values, all shown to exist by the loop above.
        i += 5;
    }
    for (std::size_t s = 0; s < std::size(kSections); ++s)
        if (!seen[s]) {
            error = std::string(kSections[s].key) + " is missing";
            return std::nullopt;
        }
    return params;
}

} // namespace kov::emu
