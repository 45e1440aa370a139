#pragma once
// Window titles of one test only: what a program announces is seen by the programs of the
// same test, and nothing of the desktop's.
#include "platform/WindowTitles.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace kov::test {

class MemoryTitles final : public WindowTitles {
public:
    struct Held final : TitleRegistration {
        Held(MemoryTitles& t, std::string n) : titles(t), name(std::move(n)) {
            ++titles.held[name];
        }
        ~Held() override { --titles.held[name]; }
        MemoryTitles& titles;
        std::string name;
    };
    bool exists(std::string_view title) override {
        auto it = held.find(std::string(title));
        return it != held.end() && it->second > 0;
    }
    std::unique_ptr<TitleRegistration> announce(std::string_view title) override {
        return std::make_unique<Held>(*this, std::string(title));
    }
    std::map<std::string, int> held;
};

} // namespace kov::test
