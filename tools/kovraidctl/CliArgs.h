#pragma once
// A small option parser shared by the verbs: "--name value", "--flag" and positionals.
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kov::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = 2;

class CliArgs {
public:
    // valueOptions take a value ("--controller 0"), flagOptions do not ("--yes").
    CliArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
            const std::set<std::string>& flagOptions);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    bool has(const std::string& name) const;
    std::optional<std::string> value(const std::string& name) const;
    const std::vector<std::string>& positionals() const { return positionals_; }

    // Integer option or positional; sets the error when it is not a number in [lo, hi].
    std::optional<int> intValue(const std::string& name, int lo, int hi);
    static std::optional<int> parseInt(const std::string& text, int lo, int hi);
    // The verb's one positional, an array index (0 to 15) as 'kovraidctl info' shows it; sets
    // the error when there is not exactly one or it is not such an index.
    std::optional<int> arrayArgument();
    // "1,2,3" -> {1,2,3}; empty optional when malformed.
    static std::optional<std::vector<int>> parseIntList(const std::string& text, int lo, int hi);

    void fail(std::string message) {
        if (error_.empty())
            error_ = std::move(message);
    }

private:
    std::vector<std::pair<std::string, std::string>> values_;
    std::set<std::string> flags_;
    std::vector<std::string> positionals_;
    std::string error_;
};

} // namespace kov::cli
