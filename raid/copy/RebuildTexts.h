/*
 * Holds captions, plain messages and printf formats as shared constants. In a format, the
 * placeholders fix the number, order and type of the arguments, so changing one means changing the
 * calls that use it. One string reaches beyond the screen: Raid5RebuildName prints kRaid5SetName
 * into the name stored in the configuration sector.
 */
#pragma once
// Every text the rebuild and synchronisation engines show, as the operator has always seen
// them (spelling included).
namespace kov::text {

// --- Rebuild dialog ----------------------------------------------------------------------
inline constexpr const char* kRebuildCaption = "Broken Raid Rebuild";
inline constexpr const char* kRebuildJobFail = "The Rebuild Structure creation fail.";
// Takes one string ahead of the fixed words; the two spaces after it are part of the title.
inline constexpr const char* kRebuildTitle = "%s  Rebuilding Option";
inline constexpr const char* kRebuildProgressLabel = "< Disk Copy Remianing Sector>";
// Complete as it stands, with the count of one disk written in, so it can be shown before an
// array's name or capacity is known.
inline constexpr const char* kRebuildNoteDefault = "<Note> Needs 1 disk(s) to rebuild.";
// Takes a string, an int and two more strings. The capacities are therefore formatted by the
// caller, units included, before they are inserted.
inline constexpr const char* kRebuildNoteMirror =
    "<Note>\n  %s  needs %d disk to rebuild. Rebuild capacity is %s.\n  So, selected disk "
    "capacity must be greater than or equal to %s.";
// Same argument list as the mirror note, but the text itself says "2 x", so the third argument
// must be the size of one half and not of the whole array.
inline constexpr const char* kRebuildNoteRaid01 =
    "<Note>\n  %s  needs %d disk to rebuild. All rebuild capacity is  2 x%s.\n  So, all selected "
    "disk capacity must be greater than or equal to %s.";
// Two strings and then one int for the SATA number; the port-and-subport variant below needs two
// ints, so the two formats cannot share one call.
inline constexpr const char* kCandidateLine = "%s  %s  (SATA-%d)";
inline constexpr const char* kCandidateLinePm = "%s %s  (port %d-Subport %d)";

inline constexpr const char* kRebuildErrorCaption = "Rebuild Error Message";
inline constexpr const char* kSelectRebuildDisk = "Please Select the Rebuild Disk !";
// Takes the number of disks as an int, unlike kRebuildNoteDefault, which has it fixed.
inline constexpr const char* kNeedsDisks = "Needs %d disk(s) to rebuild.";
inline constexpr const char* kInsufficientSizeCaption = "Insufficient Disk Size Message";
inline constexpr const char* kInsufficientSize =
    "Insufficient size for selected disk !\nPlease Check.";
inline constexpr const char* kConfirmingCaption = "Confirming Message";
// The single placeholder sits in the middle, after "completed", and takes a string naming what the
// operator will obtain. The line breaks are embedded, so the message box needs no further layout.
inline constexpr const char* kRebuildConfirm =
    "Rebuilding action needs much more time!\nOnce begining, don't restart your computer or it "
    "will cause the action fail.\nIf success, you would obtain a completed %s.\nWhatever, "
    "original data of destination disk would lose as soon as beginning to start "
    "rebuilding.\nPlease check the importance of selected rebuild disk data.\n\nDo you want to "
    "continue ?";
// Not one of the dialog's historical texts: shown when no surviving member's configuration
// sector can be read at START, so that nothing is rewritten that could not be put back.
inline constexpr const char* kReadConfigFail =
    "Fail to read the configuration of the array members.\nTerminate this action";
inline constexpr const char* kRefreshBeforeRebuildFail =
    "Fail to refresh the device before rebuilding.\nTerminate this action";
// By this point the old configuration has been put back, so the text advises a restart instead of
// announcing that the action ends, as kRefreshBeforeRebuildFail does.
inline constexpr const char* kRefreshAfterRestoreFail =
    "Fail to refresh the device after restoring Config.\nPlease restart windows to refresh it.";
inline constexpr const char* kRefreshNormalRaid5Fail =
    "Fail to refresh the device as normal RAID 5.\nPlease restart windows to refresh it.";

inline constexpr const char* kAllocMirrorRebuild =
    "Allocate buf for MIRROR or RAID 0+1 rebuild fail.";
// Each of the three buffers has its own text, so the message tells which allocation failed.
inline constexpr const char* kAllocRaid5Buf1 = "Allocate buf1 for RAID 5 rebuild fail.";
inline constexpr const char* kAllocRaid5Buf2 = "Allocate buf2 for RAID 5 rebuild fail.";
inline constexpr const char* kAllocRaid5Buf3 = "Allocate buf3 for RAID 5 rebuild fail.";
inline constexpr const char* kAllocRaid5Log = "Allocate buf for updateRAID5Log fail.";
inline constexpr const char* kErrorCaption = "Error";

// These four formats cover the combinations of a source and a target, each named either by port
// and subport or by disk number. This one takes four ints, source first, and then a double. The
// sector count must be converted to GB beforehand; 12.5 prints as " 12.50".
inline constexpr const char* kPairPmPm = "Copy data from Port %1d-Subport %1d to Port "
                                         "%1d-Subport%1d : Copy Remaining Capacity = %6.2f GB";
// Three ints and a double: source port, source subport, target disk.
inline constexpr const char* kPairPmDisk =
    "Copy data from Port %1d-Subport %1d to Disk %1d : Copy Remaining Capacity = %6.2f GB";
// Also three ints and a double, but here the first is the source disk and the next two are the
// target's port and subport. Mixing it up with the format above would compile and show wrong
// places.
inline constexpr const char* kPairDiskPm =
    "Copy data from Disk %1d to Port %1d-Subport%1d : Copy Remaining Capacity = %6.2f GB";
inline constexpr const char* kPairDiskDisk =
    "Copy data from Disk %1d to Disk %1d : Copy Remaining Capacity = %6.2f GB";
// The empty precision counts as zero, so the double is printed without decimals in a field six
// wide.
inline constexpr const char* kMirrorRebuildDone = "Disk Copy Remaining capacity = %6.lf GB";
inline constexpr const char* kRaid5Remaining = "Copy Remaining capacity = %6.2f GB";
// Expects a long holding sectors, where kRaid5Remaining expects a double holding GB; a 32-bit
// unsigned count needs a cast.
inline constexpr const char* kRaid5Done = "Disk Copy Remaining Sectors = %ld";

inline constexpr const char* kRebuildSucceed = " Congratulations! Rebuild Succeed.";
inline constexpr const char* kRebuildCancelled =
    " User cancel Rebuild, so copy can not be finished !\n Terminate this action.";
// Not one of the dialog's historical texts: what the disks may hold when the undo of a stop
// could not be written (CutShortTexts.h).
inline constexpr const char* kRestoreLeft =
    "The new disk is copied only in part, and the members may still carry the rebuilt "
    "configuration.";
// The number passed in is already one-based. The result must fit the 40-byte name buffer of
// Raid5RebuildName, which truncates anything longer.
inline constexpr const char* kRaid5SetName = "KovRaid5_SET%d";

// --- Non-sync handling -------------------------------------------------------------------
inline constexpr const char* kSyncJobFail = "The Synchronizing Structure creation fail.";
inline constexpr const char* kSyncCaption =
    "Non-Synchronized 'Mirror (RAID 1)' / 'RAID 0+1' synchronizing ";
inline constexpr const char* kSyncTitle = "%s  Synchronizing !";
inline constexpr const char* kSyncProgressLabel = "<Disk Copy Remaining Sectors>";
// The int stands between the two strings here, whereas kCandidateLine has it last.
inline constexpr const char* kSyncDiskLine = "%s  (SATA-%d)  %s";
inline constexpr const char* kSyncDiskLinePm = "%s  (port %d - subport %d)  %s";
inline constexpr const char* kSyncConfirm =
    "Synchronizing action needs much more time!\nOnce begining, don't restart your computer or "
    "it will cause the action fail.\nIf success, you would obtain a synchronized %s and you can "
    "feel relieved to use it.\n\nDo you want to continue ?";
inline constexpr const char* kQuestionCaption = "Question";
// Asks whether the warning should be cleared; kSyncConfirmClear holds the longer text that spells
// out what clearing means for the data.
inline constexpr const char* kSyncAskClear = "You select to ignore the non-sync warning message "
                                             "!\nThen, do you want to 'Clear' the non-sync "
                                             "warning message ?";
inline constexpr const char* kSyncConfirmClear =
    "After clearing the non-sync warning message, it never occur except for hot-plug occuring "
    "on this raid array in next time.\nBecause you give up modifying the non-sync raid array, "
    "it may look like normal disk but its data are not correct.\nIf using it, the disk may "
    "occur some problems any time.\n\nPlease make sure that you want to continue ?";
inline constexpr const char* kAllocSync = "Allocate buf for MIRROR or RAID 0+1 synchronize fail.";
// Takes the combination number as an int and then the capacity in GB as a double. kSyncRemaining
// has the same argument list, so one caller can switch between them.
inline constexpr const char* kSyncAllCapacity = "combination %1d copying : All Copy Capacity = "
                                                "%6.2f GB";
inline constexpr const char* kSyncRemaining =
    "combination %1d copying : Copy Remaining capacity = %6.2f GB";
// Takes a long without a unit, unlike the two formats above, which take GB as a double.
inline constexpr const char* kSyncDone = "Disk Copy Remaining Capacity = %ld";
inline constexpr const char* kSyncSucceed = "Congratulations! Synchronization Succeed.";
inline constexpr const char* kSyncCancelled =
    " User cancel Duplication,so copy can not be finished !\n Terminate this action.";
inline constexpr const char* kCannotSynchronize =
    "Unknown error! Selected non-sync raid array can't be synchronied.";
// Has two string placeholders, so the argument must be passed twice, even when both places show
// the same name.
inline constexpr const char* kClearConfirm =
    "This would ignore the non-sync warning suggestion.\nAnd the warning message would never "
    "occur except for one member of %s plugged out and in again.\n%s may look like normal disk "
    "but its data are not correct.\nYou can use it, but the disk may occur some problems any "
    "time.\n\n Please make sure that you want to continue ?";

} // namespace kov::text
