#pragma once
// The mark a copy keeps on its journal while it runs (platform/OwnerLock.h), on a file beside
// the journal ("copy-Scsi1-1-0.journal.lock"; the journal itself is replaced at every save, so
// a lock on it would not last). Taken before the journal is first written, or before a resumed
// copy touches anything, and kept until the copy has finished and its journal is gone, or the
// program ends. A journal whose mark is held belongs to a copy that still runs, however long
// ago it was saved: it is not offered, listed as cut short, or resumed.
#include "platform/OwnerLock.h"

#include <filesystem>
#include <memory>
#include <string>

namespace kov {

std::filesystem::path journalMarkFile(const std::filesystem::path& journalFile);
// The mark of `journalFile`. nullptr when another program's copy holds it (`running` set) or
// it cannot be taken (`error` says why).
std::unique_ptr<OwnerLock> markJournal(const std::filesystem::path& journalFile, bool& running,
                                       std::string& error);
// Whether the copy of `journalFile` still runs, in this program or another.
bool journalRunning(const std::filesystem::path& journalFile);
// Removes the mark's file once the journal is gone (with the mark still held, so that no one
// takes a mark on a file that is about to go).
void removeJournalMark(const std::filesystem::path& journalFile);

} // namespace kov
