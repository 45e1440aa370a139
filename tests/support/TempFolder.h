#pragma once
// A fresh folder for one test in the system's temporary folder, removed with its contents when
// the test ends. Named at random, so that builds running the same test at once never meet.
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace kov::test {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "kov-test") {
        std::random_device random;
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        do
            path_ = base / (prefix + "-" + std::to_string(random()));
        while (!std::filesystem::create_directory(path_, ec) && !ec);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace kov::test
