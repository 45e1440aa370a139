// The copy journal as read back from the user's state directory (the file may be damaged, cut
// short or edited). Input: the file's text. Checked beyond "no crash": a journal that is taken
// encodes to text that decodes to the same journal.
#include "fuzz/FuzzCheck.h"
#include "raid/copy/CopyJournal.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kov;
    std::string error;
    const auto journal =
        decodeJournal(std::string(reinterpret_cast<const char*>(data), size), error);
    if (!journal) {
        fuzz::check(!error.empty(), "a refused journal without a message");
        return 0;
    }
    const auto again = decodeJournal(encodeJournal(*journal), error);
    fuzz::check(again && *again == *journal, "a journal changed on a round trip");
    return 0;
}
