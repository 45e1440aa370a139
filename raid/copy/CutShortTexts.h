#pragma once
// The texts of a copy that ends before it is done although nobody stopped it (the machine
// stopped answering, the driver did not re-read the disks in time), and of a stop whose undo
// could not be written. In the copy dialogs' manner; %s is the reason the system gave, or the
// bound that ran out.
namespace kov::cut_short {

// What the disks hold: the action is not done and its journal is kept for the resume...
inline constexpr const char* kJournalKept =
    "The action can not go on; its disks stay as they are now.\nIts copy journal is kept: "
    "'kovraidctl resume' can finish it once the machine answers again.";
// ... the same without a journal ...
inline constexpr const char* kNoJournal =
    "The action can not go on; its disks stay as they are now.";
// ... nothing was written on them yet ...
inline constexpr const char* kNothingWritten = "Nothing has been written on the disks.";
// ... or every sector of the action is written already.
inline constexpr const char* kWritten =
    "Every sector of this action is written on the disks; the driver takes them up when it "
    "re-reads them.";

// %s the reason, %s one of the texts above.
inline constexpr const char* kMachineLost = "The connection to the machine is lost: %s.\n%s";
// %s the bound, %s one of the texts above.
inline constexpr const char* kReloadTimedOut =
    "The driver did not re-read the configuration within %s.\n%s";

// A stop whose undo could not be written on every disk: %s what is left on them.
inline constexpr const char* kRestoreFailed =
    "Fail to put the disks back as they were before this action.\n%s\nThe copy journal is "
    "kept ('kovraidctl resume --list').";

} // namespace kov::cut_short
