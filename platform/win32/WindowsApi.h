#pragma once
// <windows.h> for the suite's Windows files. Its MessageBox macro (MessageBoxW in a UNICODE
// build) would rename kov::MessageBox in every file that includes both, and such a file would
// no longer link with the rest: the macro goes (nothing here calls the API's message box).
#include <windows.h>

#undef MessageBox
