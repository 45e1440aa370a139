// registry.json as the emulator loads it when the machine starts.
//
// Input: the text of the file. Checked beyond "no crash": a refused file has a reason and is
// left as it was; an accepted one, once written back by a change, loads to the same keys and
// values (nothing it held is lost), and the text written is a fixed point.
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzDirectory.h"
#include "fuzz/RegistrySnapshot.h"

#include <string>

namespace {

using namespace kov;

// Makes the store write its file: a key no input names is created and deleted again.
void rewrite(emu::RegistryStore& store) {
    const std::string probe = "kov fuzz probe";
    std::string path = probe;
    for (int n = 0; store.keyExists(path); ++n)
        path = probe + std::to_string(n);
    bool created = false;
    fuzz::check(static_cast<bool>(store.createKey(path, created)) && created,
                "a new key could not be created");
    fuzz::check(static_cast<bool>(store.deleteKey(path)), "a new key could not be deleted");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = fuzz::processDirectory() / "registry.json";
    fuzz::writeFile(file, {data, size});
    std::string error;
    auto store = emu::RegistryStore::open(file, error);
    if (!store) {
        fuzz::check(!error.empty(), "a refused registry without a reason");
        fuzz::check(fuzz::readFile(file) == std::string(reinterpret_cast<const char*>(data), size),
                    "a refused registry was changed");
        return 0;
    }
    const auto loaded = fuzz::snapshot(*store);
    rewrite(*store);
    fuzz::check(fuzz::snapshot(*store) == loaded, "a key created and deleted left a trace");
    const std::string written = fuzz::readFile(file);

    auto again = emu::RegistryStore::open(file, error);
    fuzz::check(again != nullptr, "a written registry is refused");
    fuzz::check(fuzz::snapshot(*again) == loaded, "the registry lost or changed on a round trip");
    rewrite(*again);
    fuzz::check(fuzz::readFile(file) == written, "the written registry is not a fixed point");
    return 0;
}
