/*
 * Formats in two passes, one to measure the text and one to write it, and cuts a fixed-size record
 * field at its first NUL, if it has one.
 */
#include "raid/copy/RebuildFormat.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kov {

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        std::vector<char> buf(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, again);
        out.assign(buf.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    return out;
}

std::string RecordString(const char* text, std::size_t size) {
    return std::string(text, ::strnlen(text, size));
}

} // namespace kov
