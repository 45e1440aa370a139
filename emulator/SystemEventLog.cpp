/*
 * Keeps the same records twice, in a vector and in a file opened for appending, in the same order.
 * Loading checks the whole file before an object exists; after that, reads are answered from the
 * vector alone. An append reaches the disk first and enters the vector just when the flush has
 * succeeded. A record's number is the first number plus its index, so the sequence may have no
 * gaps. One mutex guards the object's state between threads.
 */
#include "emulator/SystemEventLog.h"

#include "platform/DurableFiles.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace kov::emu {
namespace {

std::uint32_t systemSeconds() {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

} // namespace

std::unique_ptr<SystemEventLog> SystemEventLog::open(const std::filesystem::path& file,
                                                     std::string& error) {
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(file, std::ios::binary);
        if (in)
            bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::vector<std::uint8_t>> records;
    std::size_t at = 0;
    // `at` moves on by whole accepted records, so after the loop it is the length of the good part
    // of the file.
    while (at < bytes.size()) {
        const auto rest = std::span<const std::uint8_t>(bytes).subspan(at);
        const std::uint32_t length = eventLogRecordLength(rest);
        // Too few bytes for a length, or a believable length that runs past the end, is an
        // unfinished last write: 100 bytes left of a 120-byte record stops the loop. A length
        // above the maximum cannot come from that and goes on to the error below.
        if (rest.size() < 4 || (length > rest.size() && length <= kMaxEventLogRecord))
            break; // cut short by a crash during its write
        std::string why;
        // The length test must stay first: it keeps first(length) within the buffer, and it leaves
        // `why` empty, by which the message knows to blame the length.
        if (length > rest.size() || !readEventLogRecord(rest.first(length), why)) {
            error = "the event log " + file.string() + " has a malformed record at byte " +
                    std::to_string(at) + " (" +
                    (why.empty() ? "its length " + std::to_string(length) + " is too large" : why) +
                    "); it was left as it is: repair or remove it";
            return nullptr;
        }
        // Byte 8 holds the record number. The first record may have any number; each later one
        // must be one higher, because record() finds records by subtraction.
        if (!records.empty() &&
            loadLe32(rest.data() + 8) != loadLe32(records.back().data() + 8) + 1) {
            error = "the event log " + file.string() + " numbers the record at byte " +
                    std::to_string(at) + " out of sequence; it was left as it is";
            return nullptr;
        }
        records.emplace_back(rest.begin(), rest.begin() + length);
        at += length;
    }
    // Cutting the file to `at` removes the unfinished tail. With 200 good bytes of 230, the next
    // append would otherwise land behind 30 stray bytes and make the log unreadable at the next
    // load.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || (at < bytes.size() && ::ftruncate(fd, static_cast<off_t>(at)) != 0)) {
        error = "cannot open the event log " + file.string() + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot call it. From here the object owns
    // the descriptor and its destructor closes it.
    auto log = std::unique_ptr<SystemEventLog>(new SystemEventLog(file, fd));
    log->records_ = std::move(records);
    if (!log->records_.empty())
        log->first_ = loadLe32(log->records_.front().data() + 8);
    log->clock_ = systemSeconds;
    return log;
}

SystemEventLog::~SystemEventLog() {
    ::close(fd_);
}

// An empty function brings back the system clock, so append() can call clock_ without testing it.
void SystemEventLog::setClock(std::function<std::uint32_t()> clock) {
    std::lock_guard lock(mutex_);
    clock_ = clock ? std::move(clock) : systemSeconds;
}

Result SystemEventLog::append(EventLogEntry entry, std::uint32_t* number) {
    std::lock_guard lock(mutex_);
    entry.recordNumber = first_ + static_cast<std::uint32_t>(records_.size());
    entry.timeWritten = clock_();
    // Zero counts as "not given"; a caller's own time of the event is kept.
    if (entry.timeGenerated == 0)
        entry.timeGenerated = entry.timeWritten;
    // An entry that cannot be encoded comes back empty, before anything has touched the file.
    std::vector<std::uint8_t> rec = composeEventLogRecord(entry);
    if (rec.empty())
        return Result::failure("the record is too large or a text is not UTF-8");
    std::size_t done = 0;
    // write() may take part of the data or be interrupted by a signal, so it is repeated from
    // where it stopped.
    while (done < rec.size()) {
        const ssize_t n = ::write(fd_, rec.data() + done, rec.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (done != rec.size() || ::fdatasync(fd_) != 0) {
        // Leave no partial record behind for the next reader of the file.
        std::size_t size = 0;
        // The stored records add up to the file's length before this append, which is the length
        // to go back to.
        for (const auto& r : records_)
            size += r.size();
        [[maybe_unused]] const int t = ::ftruncate(fd_, static_cast<off_t>(size));
        return Result::failure("cannot write the event log: " + std::string(std::strerror(errno)));
    }
    records_.push_back(std::move(rec));
    if (number)
        *number = entry.recordNumber;
    return Result::success();
}

std::uint32_t SystemEventLog::count() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::uint32_t>(records_.size());
}

std::uint32_t SystemEventLog::oldest() const {
    std::lock_guard lock(mutex_);
    return records_.empty() ? 0 : first_;
}

std::optional<std::vector<std::uint8_t>> SystemEventLog::record(std::uint32_t number) const {
    std::lock_guard lock(mutex_);
    // Unsigned difference: the numbers of a long log may have wrapped past 0xFFFFFFFF.
    if (number - first_ >= records_.size())
        return std::nullopt;
    return records_[number - first_];
}

std::vector<std::vector<std::uint8_t>> SystemEventLog::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

// The new descriptor is opened before the old one is closed, so fd_ does not name a closed
// descriptor in between.
Result SystemEventLog::clear() {
    std::lock_guard lock(mutex_);
    std::string reason;
    if (!replaceFileDurably(file_, std::span<const char>(), reason))
        return Result::failure("cannot clear " + file_.string() + ": " + reason);
    // The append descriptor still names the replaced file: open the new one.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::failure("cannot reopen the event log: " + std::string(std::strerror(errno)));
    ::close(fd_);
    fd_ = fd;
    records_.clear();
    first_ = 1;
    return Result::success();
}

} // namespace kov::emu
