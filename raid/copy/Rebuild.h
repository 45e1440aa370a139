#pragma once
// The Rebuild dialog without a window system: the choice of replacement disks among the single
// disks, the checks at START, the configuration rewrite and its undo, and the copy onto the
// new members (mirror and RAID 0+1 by copying, RAID 5 by reconstruction).
//
// Timers: 33 waits for the reload before the copy, 44 is the progress timer, 40 waits for the
// reload after a stop, 42 waits for the reload after a RAID 5 completion.
#include "library/ConfigSectorCodec.h"
#include "raid/copy/CopyDialog.h"
#include "raid/copy/RebuildConfig.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kov {

// Control ids of the Rebuild dialog.
namespace rebuild_ctl {
inline constexpr int kStart = 1;
inline constexpr int kAdd = 1018;
inline constexpr int kRemove = 1019;
inline constexpr int kAvailableList = 1052;
inline constexpr int kSelectedList = 1053;
inline constexpr int kTitle = 1054;
inline constexpr int kNote = 1055;
inline constexpr int kProgressLabel = 1056;
inline constexpr int kProgress = 1027;
} // namespace rebuild_ctl

inline constexpr TimerId kRebuildWaitTimer = 33;
inline constexpr TimerId kRebuildProgressTimer = 44;
inline constexpr TimerId kRebuildCancelTimer = 40;
inline constexpr TimerId kRebuildFinishTimer = 42;

enum CandidateState : std::uint8_t { kCandidateAvailable = 1, kCandidateSelected = 3 };

struct RebuildCandidate {
    std::uint8_t disk = kUnset8;
    std::uint8_t state = kCandidateAvailable;
};

struct ListItem {
    std::string text;
    std::uint8_t disk = kUnset8; // item data
};

// The two lists of the dialog; the Qt view fills its list boxes from these.
class RebuildListPort {
public:
    virtual ~RebuildListPort() = default;
    virtual void fillList(int control, const std::vector<ListItem>& items) = 0;
};

class Rebuild final : public CopyDialog {
public:
    // `arrayIndex`: the delete page's selected array on the selected controller. `deletePage`
    // (may be null) is refreshed after a mirror rebuild succeeds and when the dialog goes.
    Rebuild(EngineContext context, int arrayIndex, DeletePageHooks* deletePage = nullptr,
            RebuildListPort* lists = nullptr);
    ~Rebuild() override;

    // Initialisation; false when the job could not be created (the dialog has ended).
    bool initialise();

    // --- the lists ---
    std::vector<ListItem> listItems(int control) const;
    void selectAvailable(int index); // selection change in list 1052
    void selectSelected(int index);  // selection change in list 1053
    void add();
    void remove();
    // Selects `disk` in the available list and adds it; false when it is not listed there.
    bool addDisk(std::uint8_t disk);

    void start() override;
    // Carries on the rebuild that `journal` describes, instead of initialise(): the array
    // (`arrayIndex`) already holds the rebuilt configuration; no disk is chosen and nothing
    // asked; the copy restarts at the journaled position and ends as a rebuild does. False
    // when the job could not be created or another program uses a disk (the dialog has
    // ended).
    bool resume(const CopyJournal& journal);
    void stop() override { StopRebuild(); }
    void close() override;
    void onTimer(TimerId id) override;

    // --- state, for views and tests ---
    std::uint8_t disksNeeded() const { return disksNeeded_; }
    const std::array<RebuildCandidate, 4>& candidates() const { return candidates_; }
    std::uint8_t candidateCount() const { return candidateCount_; }
    const std::array<std::uint8_t, 4>& chosen() const { return chosen_; }
    const RebuildMembers& memberDisks() const { return members_; }
    const SectorBytes& savedSector() const { return savedSector_; }
    bool cancelled() const { return cancelled_; }
    const std::string& arrayName() const { return name_; }
    std::string noteText() const;

private:
    std::string candidateLine(std::uint8_t disk) const;
    // The job, the dialog's title and the array's fields in the job; nullptr when the job
    // cannot be allocated (the allocation text was shown).
    const ArrayRecord* openJob();
    void fillLists();
    void enableChoice(bool enabled);
    bool fillTargets();
    bool sizeFits() const;
    void startCopy();
    // arrayCapacity, totalSectors and the RAID 5 log region from the array and source slot 0.
    void fillSizes();
    void workerMirror();
    void workerRaid5();
    // Claims the survivors and the disks to write (ClaimDisks).
    bool claimMembers();
    std::string pairText(int pair, std::uint32_t remaining) const;
    void finishMirror();
    void finishRaid5();
    // The log region of every member rewritten; false only when its buffer cannot be had.
    bool UpdateRaid5Log();
    void StopRebuild();
    // The rest of the stop once no reload is pending: the old sectors back, the new disks
    // stamped, the driver refreshed (timer 40).
    void RestoreAfterStop();
    // Puts the old sectors back (and stamps the new disks when `stamp`); the journal goes once
    // that is written, else the operator is told it failed and the journal stays. False when
    // the machine is lost (the dialog has ended).
    bool UndoRebuild(bool stamp);
    std::uint32_t now();

    int arrayIndex_;
    DeletePageHooks* deletePage_;
    RebuildListPort* lists_;
    std::string name_;
    std::array<RebuildCandidate, 4> candidates_{};
    std::uint8_t candidateCount_ = 0;
    std::uint8_t currentDisk_ = kUnset8;
    std::uint8_t availableSel_ = kUnset8;
    std::uint8_t selectedSel_ = kUnset8;
    std::uint8_t disksNeeded_ = 0;
    std::uint8_t presentMembers_ = 0;
    std::array<std::uint8_t, 4> slotPresent_{};
    std::array<std::uint8_t, 4> chosen_{kUnset8, kUnset8, kUnset8, kUnset8};
    RebuildMembers members_;
    SectorBytes savedSector_{};
    bool configWritten_ = false;   // the rebuilt configuration is on the disks, not yet final
    bool awaitingReload_ = false;  // timer 33: the driver re-reads the rebuilt configuration
    bool stopAfterReload_ = false; // stopped during that wait: restore once it is over
    bool cancelled_ = false;
};

} // namespace kov
