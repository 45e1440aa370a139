#include "swapwatch/EventRecord.h"

#include "platform/driver/Endian.h"

#include <algorithm>

namespace kov::swapwatch {

ParsedRecord parseEventRecord(std::span<const std::uint8_t> record,
                              std::uint8_t previousAdapterId) {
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
    // The strings come narrow from the platform's narrow read and UTF-16 from its wide read
    // (the emulated log's); a wide string has a zero high byte after its first character.
    // The family and instance characters follow the 20-character prefix.
    if (numStrings == 0 || stringOffset < evrec::kFixedPart || stringOffset + 22 > length)
        return result;
    const bool wide = record[stringOffset + 1] == 0;
    const std::size_t width = wide ? 2 : 1;
    // The name lies among the strings, which end where the data starts: a narrow "\\" and its
    // end look like one wide character, and the data after it must not pass for the rest.
    const std::uint64_t stringsEnd = dataOffset > stringOffset ? dataOffset : length;
    if (stringOffset + 22 * width > std::min<std::uint64_t>(length, stringsEnd))
        return result;
    const auto character = [&](std::size_t k) -> char {
        const std::size_t at = stringOffset + k * width;
        if (wide && record[at + 1] != 0)
            return '?'; // outside Latin-1: matches no name
        return static_cast<char>(record[at]);
    };
    for (std::size_t k = 0; k < 20; ++k)
        if (character(k) != kDriverDevicePrefix[k])
            return result;
    if (dataLength <= evrec::kDataCode || dataOffset < evrec::kFixedPart ||
        dataOffset + dataLength > length)
        return result;

    const char family = character(20);
    const char instance = character(21);
    PlugEvent& e = result.event;
    if (instance == '\0' || family == '\0')
        e.adapterId = kNoInstanceAdapterId;
    else if (family == '1')
        e.adapterId = static_cast<std::uint8_t>(instance - 0x21);
    else if (family == '2')
        e.adapterId = static_cast<std::uint8_t>(instance - 0x11);
    else
        e.adapterId = previousAdapterId;
    e.position = record[dataOffset + evrec::kDataPosition];
    e.code = record[dataOffset + evrec::kDataCode];
    result.kind = e.position > 3 ? RecordKind::Ignored : RecordKind::Event;
    return result;
}

} // namespace kov::swapwatch
