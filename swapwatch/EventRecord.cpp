#include "swapwatch/EventRecord.h"

#include "platform/driver/Endian.h"

#include <cstring>

namespace kov::swapwatch {

ParsedRecord parseEventRecord(std::span<const std::uint8_t> record) {
    ParsedRecord result;
    if (record.size() < evrec::kFixedPart)
        return result;
    const std::uint32_t length = loadLe32(&record[evrec::kLength]);
    if (length < evrec::kFixedPart || length > record.size())
        return result;
    const std::uint64_t stringOffset = loadLe32(&record[evrec::kStringOffset]);
    const std::uint64_t dataOffset = loadLe32(&record[evrec::kDataOffset]);
    const std::uint32_t dataLength = loadLe32(&record[evrec::kDataLength]);
    const std::uint16_t numStrings = loadLe16(&record[evrec::kNumStrings]);
    // The family and instance characters follow the 20-character prefix.
    if (numStrings == 0 || stringOffset < evrec::kFixedPart || stringOffset + 22 > length)
        return result;
    if (std::memcmp(&record[stringOffset], kDriverDevicePrefix, 20) != 0)
        return result;
    if (dataLength <= evrec::kDataCode || dataOffset < evrec::kFixedPart ||
        dataOffset + dataLength > length)
        return result;

    const char family = static_cast<char>(record[stringOffset + 20]);
    const char instance = static_cast<char>(record[stringOffset + 21]);
    PlugEvent& e = result.event;
    if (instance == '\0' || family == '\0')
        e.adapterId = kNoInstanceAdapterId;
    else if (family == '1')
        e.adapterId = static_cast<std::uint8_t>(instance - 0x21);
    else if (family == '2')
        e.adapterId = static_cast<std::uint8_t>(instance - 0x11);
    else
        e.adapterId = kNoInstanceAdapterId; // names no adapter the monitor serves
    e.position = record[dataOffset + evrec::kDataPosition];
    e.code = record[dataOffset + evrec::kDataCode];
    result.kind = e.position > 3 ? RecordKind::Ignored : RecordKind::Event;
    return result;
}

} // namespace kov::swapwatch
