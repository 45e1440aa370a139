#pragma once
// The non-sync synchronising dialog (resource 161) over the Synchronize engine: the pairs,
// their Combination swaps, START and the copy.
#include "raid/copy/Synchronize.h"
#include "raid/copy/qt/CopyDialogView.h"

#include <memory>

namespace kov {

class SynchronizeDialog final : public CopyDialogView {
public:
    SynchronizeDialog(const CopyDialogEnv& env, int arrayIndex, const SyncPairs& pairs);
    ~SynchronizeDialog() override;
    // Modal; returns whether the mark is to be cleared afterwards (clearRequested).
    bool runDialog();
    Synchronize* engine() { return engine_.get(); }

private:
    std::unique_ptr<Synchronize> engine_;
};

} // namespace kov
