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
inline constexpr const char* kCannotRemove =
    "The copy is over, but its journal could not be removed.\n%s\nRemove it with 'kovraidctl "
    "resume --discard'.";

} // namespace kov::journal_text
