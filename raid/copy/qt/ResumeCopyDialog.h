#pragma once
// A small dialog that finishes one interrupted copy: what the copy is, the engine's progress
// bar and label, and the engine's own boxes. The engine runs as in its own dialog, from the
// journaled position and without its questions.
#include "raid/copy/InterruptedCopies.h"
#include "raid/copy/qt/CopyDialogView.h"

namespace kov {

inline constexpr const char* kResumeCaption = "Finishing Interrupted Copy";

// Runs the copy to its end; true when the engine reported success. A synchronisation that
// succeeded has its array's non-sync mark cleared, as the option dialog does.
bool RunResumedCopy(const CopyDialogEnv& env, const InterruptedCopy& copy);

} // namespace kov
