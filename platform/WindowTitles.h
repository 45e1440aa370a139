#pragma once
// "Is there a top-level window titled T": the programs find a running copy of themselves, and
// the monitor finds the utility, by their windows' titles. Titles are exact, case-sensitive,
// and seen across the programs of one user. A window holds its title while its registration
// lives; a program that dies leaves no title behind. No display is needed.
#include <memory>
#include <string_view>

namespace kov {

class TitleRegistration {
public:
    virtual ~TitleRegistration() = default;
};

class WindowTitles {
public:
    virtual ~WindowTitles() = default;
    virtual bool exists(std::string_view title) = 0;
    // Announces a window titled `title` until the result is destroyed; nullptr when it cannot.
    virtual std::unique_ptr<TitleRegistration> announce(std::string_view title) = 0;
};

} // namespace kov
