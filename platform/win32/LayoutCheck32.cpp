// Compiled on its own by the 32-bit Windows compiler (see CMakeLists.txt): WindowsScsi.h's
// checks for the 32-bit layouts, above all the 80-byte sector block against the 32-bit
// SCSI_PASS_THROUGH_DIRECT of the SDK.
#include "platform/win32/WindowsScsi.h"

#ifdef _WIN64
#error "this file checks the 32-bit layouts: compile it with the i686 compiler"
#endif
