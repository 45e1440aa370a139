#pragma once
// The host-side journal of a running copy: enough to finish a copy that a killed process or a
// restarted machine cut short, and to refuse to touch disks that are no longer the ones the
// copy was working on. One file per copy in the user's state directory, written durably
// (temporary file, fsync, rename, fsync of the directory) and removed when the copy finishes
// or is stopped cleanly.
//
// Where a copy may restart:
//
// Duplicate, rebuild and synchronisation read a source that they never write, so any position
// at or below the first chunk not yet confirmed is safe; the journal's position may lag behind
// the copy by any amount, which only costs copying that part again.
//
// The stripe split moves the data disk in place. Source block b (B sectors at 63 + b * B of the
// data disk) goes to member b mod N at row 63 + (b div N) * B; member 0 is the data disk itself,
// so moving block b with b mod N = 0 overwrites the old contents of source block b div N. Once
// blocks 0 .. d - 1 are moved (and block d perhaps in part), the source blocks destroyed are
// those k with k * N <= d, i.e. k <= d div N; every block above that still holds its old data.
// Restarting from block p re-reads source blocks p, p + 1, ..., so p is safe exactly when
//     d div N < p <= d,
// the upper bound because no block may be skipped, the lower one because a block already
// rewritten on the source must not be read again (it would spread the new layout's data as if
// it were the old one's). Block 0 moves onto itself and so is never lost: while d < N every
// p <= d is safe. The split therefore journals p = b before it moves a block b >= max(N, N * p)
// for the p journaled last (the first block whose move would destroy source block p); the
// forced updates are few (blocks N, N^2, N^3, ...), and updates in between only shorten the
// part that is moved again.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kov {

enum class CopyEngine { Duplicate, Split, Rebuild, Synchronize };

// A disk of the copy as it was when the copy began: where it sits and what it is.
struct JournalDisk {
    std::uint8_t port = 0;
    std::uint8_t subport = 0;
    std::uint32_t capacity = 0; // sectors, as IDENTIFY reported them
    std::string serial;         // IDENTIFY words 10..19, blanks removed
    friend bool operator==(const JournalDisk&, const JournalDisk&) = default;
};

struct CopyJournal {
    CopyEngine engine = CopyEngine::Duplicate;
    std::string controller;         // the controller's device name, "Scsi1:"
    std::vector<JournalDisk> disks; // sources first, then targets, in the engine's order
    std::uint8_t sourceCount = 0;   // how many of `disks` are sources
    std::uint32_t blockSize = 0;    // sectors (split: the stripe block; else 0)
    std::uint32_t position = 0;     // split: the next block to move; else the next sector
    friend bool operator==(const CopyJournal&, const CopyJournal&) = default;
};

// The journal as text (one "key value" line each, ending with a CRC-32 of what precedes it).
std::string encodeJournal(const CopyJournal& journal);
// The journal a text holds; nullopt and a message naming the fault when it is not one
// (damaged, cut short, from another version, or with values out of range).
std::optional<CopyJournal> decodeJournal(const std::string& text, std::string& error);

// The journals of one user: $XDG_STATE_HOME/kovraid, else ~/.local/state/kovraid.
class JournalStore {
public:
    explicit JournalStore(std::filesystem::path dir);
    static std::filesystem::path defaultDir();
    const std::filesystem::path& dir() const { return dir_; }

    // The file of the copy whose first target is `target` on `controller`.
    std::filesystem::path pathFor(const CopyJournal& journal) const;
    // Writes the journal durably, replacing the copy's previous one. False and a message when
    // it could not be made durable (the copy must then not go on past what it may lose).
    bool save(const CopyJournal& journal, std::string& error) const;
    // Removes the copy's journal (a finished or cleanly stopped copy leaves none).
    bool remove(const CopyJournal& journal, std::string& error) const;
    // Every journal file present, by name.
    std::vector<std::filesystem::path> list() const;
    // Reads one journal file; nullopt and a message naming the file when it cannot be used.
    static std::optional<CopyJournal> load(const std::filesystem::path& file, std::string& error);

private:
    std::filesystem::path dir_;
};

const char* engineName(CopyEngine engine);

// Split: whether position `block` must be journaled before block `block` moves, when
// `journaled` is the position journaled last and `members` the stripe's member count (see the
// comment at the top).
constexpr bool SplitJournalDue(std::uint32_t block, std::uint32_t journaled,
                               std::uint32_t members) {
    const std::uint64_t first = std::uint64_t{members} * journaled;
    return block >= (first > members ? first : members);
}

} // namespace kov
