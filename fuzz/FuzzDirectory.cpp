/*
 * Gives the process one scratch directory and moves whole files in and out of it. The directory
 * hangs on a function-local static, so its path stays the same from input to input and a target
 * can overwrite one file there.
 */
#include "fuzz/FuzzDirectory.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace kov::fuzz {
namespace {

struct MadeDirectory {
    std::filesystem::path path;
    MadeDirectory() {
        const char* tmp = std::getenv("TMPDIR");
        const std::string templ =
            (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/kov-fuzz-XXXXXX";
        std::vector<char> name(templ.begin(), templ.end());
        // mkdtemp writes the final name over the X's, so it needs a writable, terminated buffer.
        name.push_back('\0');
        if (!::mkdtemp(name.data())) {
            std::fprintf(stderr, "fuzz: no temporary directory\n");
            std::abort();
        }
        path = name.data();
    }
    ~MadeDirectory() {
        // With an error code the removal reports failure instead of throwing out of a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

} // namespace

const std::filesystem::path& processDirectory() {
    static const MadeDirectory dir;
    return dir.path;
}

void writeFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open or write also shows here, once the buffered bytes are pushed out.
    if (!out.flush()) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", file.c_str());
        std::abort();
    }
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace kov::fuzz
