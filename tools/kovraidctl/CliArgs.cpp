/*
 * Sorts a verb's arguments into flags, option values and positionals in one pass, then answers
 * lookups and checks numbers against ranges. Nothing is thrown on bad input: fail() keeps the
 * first message and parsing goes on. A caller therefore asks ok() after construction, and again
 * after intValue or arrayArgument, which can set an error of their own.
 */
#include "tools/kovraidctl/CliArgs.h"

#include "library/InventoryRecords.h"

#include <charconv>

namespace kov::cli {

CliArgs::CliArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                 const std::set<std::string>& flagOptions) {
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        // A single dash makes no option, so "-1" is a positional. A bare "--" is one too and does
        // not end option parsing.
        if (a.rfind("--", 0) != 0 || a == "--") {
            positionals_.push_back(a);
            continue;
        }
        std::string name = a.substr(2);
        std::string inlineValue;
        bool hasInline = false;
        // Split at the first equals sign: "--name=a=b" gives the value "a=b", and "--name=" an
        // empty one.
        if (auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasInline = true;
        }
        if (flagOptions.count(name)) {
            if (hasInline)
                fail("option --" + name + " takes no value");
            else
                flags_.insert(name);
        } else if (valueOptions.count(name)) {
            if (hasInline) {
                values_.emplace_back(name, inlineValue);
            } else if (k + 1 < args.size()) {
                // ++k consumes the next argument, even one that starts with dashes, so the loop
                // does not parse it again.
                values_.emplace_back(name, args[++k]);
            } else {
                fail("option --" + name + " needs a value");
            }
        } else {
            fail("unknown option --" + name);
        }
    }
}

bool CliArgs::has(const std::string& name) const {
    if (flags_.count(name))
        return true;
    for (const auto& [n, v] : values_)
        if (n == name)
            return true;
    return false;
}

std::optional<std::string> CliArgs::value(const std::string& name) const {
    std::optional<std::string> found;
    for (const auto& [n, v] : values_)
        if (n == name)
            found = v; // the last one wins
    return found;
}

std::optional<int> CliArgs::parseInt(const std::string& text, int lo, int hi) {
    int v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    // p must reach the end, which turns away "12x"; a number too large for int sets ec.
    if (text.empty() || ec != std::errc{} || p != end || v < lo || v > hi)
        return std::nullopt;
    return v;
}

std::optional<std::vector<int>> CliArgs::parseIntList(const std::string& text, int lo, int hi) {
    std::vector<int> out;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        // Without a further comma the length runs past the end and substr cuts it there. In "1,,3"
        // the second piece is empty, so the whole list is refused.
        auto v = parseInt(text.substr(start, comma - start), lo, hi);
        if (!v)
            return std::nullopt;
        out.push_back(*v);
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

std::optional<int> CliArgs::intValue(const std::string& name, int lo, int hi) {
    auto text = value(name);
    // An option not given sets no error; ok() tells it from a bad number.
    if (!text)
        return std::nullopt;
    auto v = parseInt(*text, lo, hi);
    if (!v)
        fail("--" + name + " takes a number from " + std::to_string(lo) + " to " +
             std::to_string(hi) + ", not '" + *text + "'");
    return v;
}

std::optional<int> CliArgs::arrayArgument() {
    if (positionals_.size() != 1) {
        fail("give exactly one ARRAY (its index as 'kovraidctl info' shows it)");
        return std::nullopt;
    }
    const auto array = parseInt(positionals_.front(), 0, kArraysPerController - 1);
    if (!array)
        fail("ARRAY must be an array index from 0 to 15");
    return array;
}

} // namespace kov::cli
