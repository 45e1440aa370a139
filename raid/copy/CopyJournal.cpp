/*
 * Turns a copy's journal into checksummed text and back, and keeps one such text per copy in a
 * directory. Encoding writes what it is given unchecked; decoding is strict, testing the checksum
 * first, then each line, then how the values fit together, so a journal it returns has at least
 * one source and one target. The store derives the file name from the journal itself, so saving,
 * replacing and removing meet at the same file without any shared state. Failures come back as a
 * false or empty result with a message, and loading puts the file's path in front of the decoder's
 * reason.
 */
#include "raid/copy/CopyJournal.h"

#include "platform/DurableFiles.h"
#include "platform/StateDirectory.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

namespace kov {
namespace {

constexpr const char* kMagic = "kovraid-copy-journal 1";
// The trailing blank belongs to the key: the encoder appends the digits directly and the decoder
// starts reading them right after it.
constexpr const char* kChecksumKey = "crc32 ";

// The decoder recognises only engines listed here, so a new engine needs an entry as well as a
// word in engineName.
constexpr std::array<CopyEngine, 4> kEngines = {CopyEngine::Duplicate, CopyEngine::Split,
                                                CopyEngine::Rebuild, CopyEngine::Synchronize};

std::uint32_t crc32(const std::string& text) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : text) {
        crc ^= c;
        // The subtraction yields a mask of all ones when the low bit is set and zero otherwise, so
        // the polynomial is applied without a branch. Changing any step makes journals already on
        // disk fail their checksum.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string hex8(std::uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// The whole text must be digits of the base: from_chars takes no leading blank, no sign for an
// unsigned type and no 0x prefix, and reports overflow. `out` may be changed even on failure: "7"
// with a maximum of 3 stores 7 and returns false.
bool number(const std::string& text, std::uint32_t& out, std::uint32_t max, int base = 10) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out, base);
    return ec == std::errc() && ptr == end && !text.empty() && out <= max;
}

// The serial as one token: what IDENTIFY gives after blanks are removed, never empty.
bool serialToken(const std::string& s) {
    // Ten IDENTIFY words of two bytes each give at most 20 characters.
    if (s.empty() || s.size() > 20)
        return false;
    // A blank inside the serial would split the disk line into five values, which decodeJournal
    // refuses.
    for (unsigned char c : s)
        if (c <= ' ' || c >= 0x7F)
            return false;
    return true;
}

} // namespace

// These words are part of the file format, since decodeJournal matches them exactly; renaming one
// makes existing journals unreadable.
const char* engineName(CopyEngine engine) {
    switch (engine) {
    case CopyEngine::Duplicate:
        return "duplicate";
    case CopyEngine::Split:
        return "split";
    case CopyEngine::Rebuild:
        return "rebuild";
    case CopyEngine::Synchronize:
        return "sync";
    }
    return "";
}

std::string encodeJournal(const CopyJournal& j) {
    std::ostringstream out;
    out << kMagic << "\n"
        << "engine " << engineName(j.engine) << "\n"
        << "controller " << j.controller << "\n"
        << "sources " << unsigned{j.sourceCount} << "\n";
    // The order of the disk lines carries meaning: the decoder keeps it, and sourceCount alone
    // tells where the sources end and the targets begin.
    for (const JournalDisk& d : j.disks)
        out << "disk " << unsigned{d.port} << " " << unsigned{d.subport} << " " << d.capacity << " "
            << d.serial << "\n";
    out << "block " << j.blockSize << "\n"
        << "position " << j.position << "\n";
    // The checksum covers the newline that ends the position line, and the decoder cuts its body
    // at the same byte.
    const std::string body = out.str();
    return body + kChecksumKey + hex8(crc32(body)) + "\n";
}

std::optional<CopyJournal> decodeJournal(const std::string& text, std::string& error) {
    // The checksum line closes the journal; a journal cut short or changed fails here.
    const std::size_t sum = text.rfind(kChecksumKey);
    const std::size_t digits = sum + std::strlen(kChecksumKey);
    std::uint32_t stored = 0;
    // The npos test must come first: it also covers an empty text, for which back() is not
    // allowed, and it keeps the wrapped value of `digits` from being used. The key must begin a
    // line, and the final newline proves the last digit was not cut off.
    if (sum == std::string::npos || (sum != 0 && text[sum - 1] != '\n') || text.back() != '\n' ||
        !number(text.substr(digits, text.size() - digits - 1), stored, 0xFFFFFFFFu, 16)) {
        error = "the journal is cut short (no checksum line)";
        return std::nullopt;
    }
    const std::string body = text.substr(0, sum);
    if (crc32(body) != stored) {
        error = "the journal is damaged (its checksum does not match)";
        return std::nullopt;
    }
    std::istringstream in(body);
    std::string line;
    if (!std::getline(in, line) || line != kMagic) {
        error = "not a copy journal of this version";
        return std::nullopt;
    }
    CopyJournal j;
    std::map<std::string, int> seen;
    const auto bad = [&](const std::string& what) {
        error = "the journal is damaged (" + what + ")";
        return std::nullopt;
    };
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        ++seen[key];
        std::vector<std::string> values;
        for (std::string w; words >> w;)
            values.push_back(w);
        std::uint32_t v = 0;
        // The value count and range sit in the conditions, so a known key with a bad value, such
        // as "sources 5", falls through to the last branch and is refused just like an unknown key
        // or an empty line.
        if (key == "engine" && values.size() == 1) {
            bool known = false;
            for (CopyEngine e : kEngines)
                if (values[0] == engineName(e)) {
                    j.engine = e;
                    known = true;
                }
            if (!known)
                return bad("unknown engine \"" + values[0] + "\"");
        } else if (key == "controller" && values.size() == 1) {
            j.controller = values[0];
        } else if (key == "sources" && values.size() == 1 && number(values[0], v, 4)) {
            j.sourceCount = static_cast<std::uint8_t>(v);
        } else if (key == "disk" && values.size() == 4) {
            JournalDisk d;
            std::uint32_t port = 0, subport = 0;
            if (!number(values[0], port, 3) || !number(values[1], subport, 3) ||
                !number(values[2], d.capacity, 0xFFFFFFFFu) || !serialToken(values[3]))
                return bad("disk line \"" + line + "\"");
            d.port = static_cast<std::uint8_t>(port);
            d.subport = static_cast<std::uint8_t>(subport);
            d.serial = values[3];
            j.disks.push_back(d);
        } else if (key == "block" && values.size() == 1 && number(values[0], v, 0xFFFFFFFFu)) {
            j.blockSize = v;
        } else if (key == "position" && values.size() == 1 && number(values[0], v, 0xFFFFFFFFu)) {
            j.position = v;
        } else {
            return bad("line \"" + line + "\"");
        }
    }
    // Looking up a missing key gives 0, so one test catches both absence and repetition. Disk
    // lines may repeat and are counted below instead.
    for (const char* key : {"engine", "controller", "sources", "block", "position"})
        if (seen[key] != 1)
            return bad(std::string("\"") + key + "\" missing or repeated");
    const std::size_t n = j.disks.size();
    const bool split = j.engine == CopyEngine::Split;
    // With sourceCount below n, disks[sourceCount] exists, which pathFor relies on to find the
    // first target.
    if (n < 2 || n > 8 || j.sourceCount == 0 || j.sourceCount >= n)
        return bad("disk count");
    // A split has one source, which is also member 0 of a stripe of two to four disks, and needs a
    // block size. The other engines must carry 0: three disks, one source and block 128 pass as a
    // split but fail as a rebuild.
    if (split ? (j.blockSize == 0 || j.sourceCount != 1 || n > 4) : j.blockSize != 0)
        return bad("block size");
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b)
            if (j.disks[a].port == j.disks[b].port && j.disks[a].subport == j.disks[b].subport)
                return bad("a disk named twice");
    return j;
}

JournalStore::JournalStore(std::filesystem::path dir) : dir_(std::move(dir)) {}

std::filesystem::path JournalStore::defaultDir() {
    return userStateDirectory() / "kovraid";
}

// Controller "Scsi1:" with a first target at port 2, subport 0 gives copy-Scsi1-2-0.journal. The
// position is not part of the name, so each later save replaces the earlier one. A journal without
// a target makes at() throw.
std::filesystem::path JournalStore::pathFor(const CopyJournal& j) const {
    // Named after the controller and the first target: one running copy writes to a disk.
    std::string name = "copy-";
    for (char c : j.controller)
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    const JournalDisk& target = j.disks.at(j.sourceCount);
    name += "-" + std::to_string(target.port) + "-" + std::to_string(target.subport) + ".journal";
    return dir_ / name;
}

bool JournalStore::save(const CopyJournal& journal, std::string& error) const {
    std::error_code ec;
    // The error code is not read here; the outcome of the save rests on replaceFileDurably.
    std::filesystem::create_directories(dir_, ec);
    const std::filesystem::path file = pathFor(journal);
    const std::string text = encodeJournal(journal);
    std::string reason;
    if (!replaceFileDurably(file, text, reason)) {
        error = "cannot write the copy journal " + file.string() + ": " + reason;
        return false;
    }
    return true;
}

bool JournalStore::remove(const CopyJournal& journal, std::string& error) const {
    const std::filesystem::path file = pathFor(journal);
    std::string reason;
    if (!removeFileDurably(file, reason)) {
        error = "cannot remove the copy journal " + file.string() + ": " + reason;
        return false;
    }
    return true;
}

std::vector<std::filesystem::path> JournalStore::list() const {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With the error code, a directory that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec))
        if (entry.path().extension() == ".journal")
            files.push_back(entry.path());
    // Directory iteration has no defined order, so sorting keeps the list stable between calls.
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<CopyJournal> JournalStore::load(const std::filesystem::path& file,
                                              std::string& error) {
    // A journal is a few hundred bytes; anything much longer is not one. Only a regular file is
    // read: whatever else sits under a journal's name (a FIFO) is refused, never waited on.
    std::string text;
    std::string reason;
    if (!readDurableFile(file, 1u << 16, text, reason)) {
        error = file.string() + ": " + reason;
        return std::nullopt;
    }
    std::string why;
    auto journal = decodeJournal(text, why);
    if (!journal)
        error = file.string() + ": " + why;
    return journal;
}

} // namespace kov
