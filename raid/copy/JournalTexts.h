#pragma once
// The texts of the copy journal, in the copy dialogs' manner. %s is the reason the system gave.
namespace kov::journal_text {

inline constexpr const char* kCannotBegin =
    "Fail to write the copy journal.\n%s\nNothing has been changed. Terminate this action.";
inline constexpr const char* kCannotGoOn =
    "Fail to write the copy journal.\n%s\nThe copy stops here, before it goes past the last "
    "saved position.\nIt can be finished later from that position ('kovraidctl resume').";
inline constexpr const char* kLagging =
    "Fail to update the copy journal.\n%s\nThe copy goes on; if it is cut short it will "
    "restart from an earlier position.";
inline constexpr const char* kCannotAdopt =
    "This copy can not be taken over:\n%s\nNothing has been changed. Terminate this action.";
inline constexpr const char* kCannotRemove =
    "The copy is over, but its journal could not be removed.\n%s\nRemove it with 'kovraidctl "
    "resume --discard'.";

// Raid at start-up: %s the copy (DescribeJournal).
inline constexpr const char* kFinishQuestion =
    "A copy was interrupted before it could finish:\n  %s\nIts disks are still as it left "
    "them.\n\nDo you want to finish it now ?";
// %s the copy (or the journal's name), the reason, the journal's name.
inline constexpr const char* kCannotFinish =
    "An interrupted copy was found, but it can not be finished:\n  %s\n%s.\nNothing has been "
    "changed. Its journal is kept; remove it with 'kovraidctl resume --discard %s'.";

} // namespace kov::journal_text
