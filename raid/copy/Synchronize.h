#pragma once
// The Synchronize dialog without a window system: copies the members that carry the non-sync
// mark onto the others, pair by pair, without touching any configuration sector. Whether the
// mark is to be cleared afterwards is left in clearRequested() for the option dialog.
//
// Timer 5 is the progress timer; there is no wait before the copy.
#include "raid/copy/CopyDialog.h"
#include "raid/copy/NonSync.h"

#include <cstdint>
#include <string>

namespace kov {

namespace sync_ctl {
inline constexpr int kStart = 1;
inline constexpr int kTitle = 1066;
inline constexpr int kSource1 = 1067;
inline constexpr int kSource2 = 1068;
inline constexpr int kTarget1 = 1069;
inline constexpr int kTarget2 = 1070;
inline constexpr int kCombination1 = 1071;
inline constexpr int kCombination2 = 1072;
inline constexpr int kProgress = 1027;
inline constexpr int kProgressLabel = 1056;
} // namespace sync_ctl

inline constexpr TimerId kSyncProgressTimer = 5;

class Synchronize final : public CopyDialog {
public:
    // `arrayIndex` on the selected controller; `pairs` as PickSyncPairs chose them.
    Synchronize(EngineContext context, int arrayIndex, const SyncPairs& pairs);
    ~Synchronize() override;

    // Initialisation; false when the job could not be created (the dialog has ended).
    bool initialise();

    // "Combination 1" (pair 0) and "Combination 2" (pair 1): swap source and target.
    void combination(int pair);

    void start() override;
    // Carries on the synchronisation that `journal` describes (pairs as it lists them), after
    // initialise(): no question; the copy restarts at the journaled position.
    void resume(const CopyJournal& journal);
    void stop() override;
    void close() override;
    void onTimer(TimerId id) override;

    // Set when the mark is to be cleared once the dialog has ended.
    bool clearRequested() const { return clearRequested_; }
    bool cancelled() const { return cancelled_; }
    const std::string& arrayName() const { return name_; }
    // "%s  (SATA-%d)  %s" (or the port-multiplier form) of a disk.
    std::string diskText(std::uint8_t disk) const;

private:
    void showPairs();
    void worker();
    // Claims the sources and targets of the pairs (ClaimDisks).
    bool claimPairs();

    int arrayIndex_;
    SyncPairs pairs_;
    std::string name_;
    bool clearRequested_ = false;
    bool cancelled_ = false;
};

} // namespace kov
