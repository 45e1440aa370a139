#include "raid/copy/JournalMark.h"

#include <system_error>

namespace kov {

std::filesystem::path JournalMarkFile(const std::filesystem::path& journalFile) {
    return journalFile.string() + ".lock";
}

std::unique_ptr<OwnerLock> MarkJournal(const std::filesystem::path& journalFile, bool& running,
                                       std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(journalFile.parent_path(), ec);
    auto mark = takeOwnerLock(JournalMarkFile(journalFile), running, error);
    if (running)
        error = "its copy is still running in another program (" + journalFile.filename().string() +
                ")";
    return mark;
}

bool JournalRunning(const std::filesystem::path& journalFile) {
    return ownerLockHeld(JournalMarkFile(journalFile));
}

void RemoveJournalMark(const std::filesystem::path& journalFile) {
    std::error_code ec;
    std::filesystem::remove(JournalMarkFile(journalFile), ec);
}

} // namespace kov
