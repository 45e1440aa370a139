#pragma once
// The create flow's questions and refusals (CreateOperation asks them), shared by the create
// page and the command line.
#include <cstdint>

namespace kov {

inline constexpr const char* kCreateBootWarning =
    " One of the selected HDDs may be the  BOOT OS  device. Please check !\n If yes, your "
    "system would crash.\n\n Are you sure to continue ? \n";
inline constexpr const char* kWarningCaption = "Warning Message";
inline constexpr const char* kConfirmCaption = "Confirming Message";
inline constexpr const char* kInsufficientSizeCaption = "Insufficient Disk Size Message";
inline constexpr const char* kSplitTooSmall =
    "Insufficient Disk Size !\nThe size 'minimum disk size of all disks * Disk numbers'  must "
    "be larger than Source disk size.\nPlease Check.";
// The size rule passed, but the source's data would reach past the new stripe's rows.
inline constexpr const char* kSplitDataTooLarge =
    "Insufficient Disk Size !\nThe data of the Source disk does not fit in the new stripe: it "
    "would reach the members' configuration sectors.\nPlease select larger destination disks.";
inline constexpr const char* kDuplicateTooSmall =
    "Insufficient size of destination disk for duplicating.\nThe destination disk size must be "
    "lager than source disk size !\n\nPlease select again.";
inline constexpr const char* kSplitQuestion =
    "Splitting action needs much more time!\nOnce begining, don't restart your computer or it "
    "will cause the action fail !\nBecause the data of source disk has been split, can't be "
    "rebuilt if data splitting fail.\nBesides, all data of destination disks would lose as soon "
    "as beginning to start splitting.\n\n Please make sure that you want to continue ?";
inline constexpr const char* kDuplicateQuestion =
    "Duplicating action needs much more time!\nOnce begining, don't restart your computer or it "
    "will cause the action fail.\nIf success, all data of destination disk would be replaced by "
    "data of source disk.\nBesides, original data of destination disk would lose as soon as "
    "beginning to start duplicating.\n\nPlease make sure that you want to continue ?";

// The confirmation of the create-only case for `type`.
const char* CreateOnlyConfirmation(std::uint32_t type);

} // namespace kov
