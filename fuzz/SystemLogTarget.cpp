// The System event log's file (System.evt) as the emulator loads it when the machine starts.
//
// Input: the bytes of the file. Checked beyond "no crash": a refused file has a reason and is
// left as it was; an accepted one keeps every whole record it had, byte for byte and numbered
// in sequence (only a record cut short at the end is dropped), each one readable, and a record
// appended afterwards is there, after them, when the file is loaded again.
#include "emulator/SystemEventLog.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzDirectory.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kov;
    const std::filesystem::path file = fuzz::processDirectory() / "System.evt";
    const std::string input(reinterpret_cast<const char*>(data), size);
    fuzz::writeFile(file, {data, size});
    std::string error;
    auto log = emu::SystemEventLog::open(file, error);
    if (!log) {
        fuzz::check(!error.empty(), "a refused log without a reason");
        fuzz::check(fuzz::readFile(file) == input, "a refused log was changed");
        return 0;
    }
    const auto records = log->records();
    fuzz::check(log->count() == records.size(), "a count that is not the records'");
    std::string kept;
    for (std::size_t i = 0; i < records.size(); ++i) {
        fuzz::check(readEventLogRecord(records[i], error).has_value(), "an unreadable record kept");
        const auto number = static_cast<std::uint32_t>(log->oldest() + i);
        fuzz::check(loadLe32(records[i].data() + 8) == number, "records numbered out of sequence");
        fuzz::check(log->record(number) == records[i], "a record not found by its number");
        kept.append(records[i].begin(), records[i].end());
    }
    fuzz::check(input.starts_with(kept), "the records kept are not the file's");
    fuzz::check(fuzz::readFile(file) == kept, "the file holds more or less than the records kept");

    EventLogEntry entry;
    entry.source = "kovraid4";
    entry.strings = {"\\Device\\Scsi\\KovRaid21"};
    entry.data.assign(56, 0);
    std::uint32_t number = 0;
    const bool appended = static_cast<bool>(log->append(entry, &number));
    log.reset();
    auto again = emu::SystemEventLog::open(file, error);
    fuzz::check(again != nullptr, "a log refused after an append");
    auto expected = records;
    if (appended) {
        fuzz::check(records.empty() || number == loadLe32(records.back().data() + 8) + 1,
                    "an appended record numbered out of sequence");
        const auto added = again->record(number);
        fuzz::check(added.has_value(), "an appended record is missing");
        expected.push_back(*added);
    }
    fuzz::check(again->records() == expected, "the log changed on a round trip");
    return 0;
}
