/*
 * Derives the lock file's path from the journal's path, and takes, tests or removes the lock
 * there; the other functions all go through journalMarkFile and so agree on one file.
 */
#include "raid/copy/JournalMark.h"

#include <system_error>

namespace kov {

std::filesystem::path journalMarkFile(const std::filesystem::path& journalFile) {
    return journalFile.string() + ".lock";
}

std::unique_ptr<OwnerLock> markJournal(const std::filesystem::path& journalFile, bool& running,
                                       std::string& error) {
    std::error_code ec;
    // The mark precedes the first save, so the folder may not exist yet. ec is not examined; the
    // lock attempt decides the result.
    std::filesystem::create_directories(journalFile.parent_path(), ec);
    auto mark = takeOwnerLock(journalMarkFile(journalFile), running, error);
    if (running)
        error = "its copy is still running in another program (" + journalFile.filename().string() +
                ")";
    return mark;
}

bool journalRunning(const std::filesystem::path& journalFile) {
    return ownerLockHeld(journalMarkFile(journalFile));
}

void removeJournalMark(const std::filesystem::path& journalFile) {
    std::error_code ec;
    std::filesystem::remove(journalMarkFile(journalFile), ec);
}

} // namespace kov
