#pragma once
// The Broken Raid Rebuild dialog (resource 159) over the Rebuild engine: the two lists of
// single disks, Add / Remove, START, and the copy or RAID 5 reconstruction.
#include "raid/copy/Rebuild.h"
#include "raid/copy/qt/CopyDialogView.h"

#include <memory>

class QListWidget;

namespace kov {

class RebuildDialog final : public CopyDialogView, public RebuildListPort {
public:
    RebuildDialog(const CopyDialogEnv& env, int arrayIndex, DeletePageHooks* deletePage);
    ~RebuildDialog() override;
    // Modal; true when the rebuild succeeded.
    bool runDialog();
    Rebuild* engine() { return engine_.get(); }

    void fillList(int control, const std::vector<ListItem>& items) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QListWidget* list(int id);
    void refill(int control);

    std::unique_ptr<Rebuild> engine_;
    bool filling_ = false;
};

} // namespace kov
