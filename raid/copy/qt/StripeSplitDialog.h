#pragma once
// The stripe split dialog (resource 156) over the StripeSplit engine.
#include "raid/copy/StripeSplit.h"
#include "raid/copy/qt/CopyDialogView.h"

#include <memory>

namespace kov {

class StripeSplitDialog final : public CopyDialogView {
public:
    StripeSplitDialog(const CopyDialogEnv& env, const CreateRequest& request,
                      CreatePageHooks* createPage);
    ~StripeSplitDialog() override;
    // Modal; true when the split succeeded.
    bool runDialog();
    StripeSplit* engine() { return engine_.get(); }

private:
    std::unique_ptr<StripeSplit> engine_;
};

} // namespace kov
