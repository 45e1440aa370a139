#pragma once
// Text across the Windows API: the suite's strings are UTF-8, the API's (the ...W calls) UTF-16.
#include <string>
#include <string_view>

namespace kov::win32 {

// UTF-16 of `utf8`; false (and `wide` empty) when it is not valid UTF-8.
bool toWide(std::string_view utf8, std::wstring& wide);
// UTF-8 of `wide`; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::wstring_view wide);

// The system's words for error `code` (GetLastError), in one line.
std::string errorText(unsigned long code);

} // namespace kov::win32
