#pragma once
// printf-style formatting of the dialogs' texts into a std::string.
#include <cstddef>
#include <string>

namespace kov {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
FormatText(const char* format, ...);

// The text of a NUL-terminated record field of `size` bytes.
std::string RecordString(const char* text, std::size_t size);

} // namespace kov
