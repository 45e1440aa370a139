#pragma once
// The create page: array type and block size, single disks moved into a source slot and a
// destination list, a plain creation or one that keeps the source disk's data, and CREATE.
#include "library/PageHooks.h"
#include "library/RaidInventory.h"
#include "platform/qt/QtWindowTimers.h"
#include "raid/pages/CopyDialogLauncher.h"
#include "raid/pages/CreateRequest.h"
#include "raid/pages/CreateSelection.h"
#include "raid/pages/ReloadLoop.h"

#include <QWidget>

namespace kov {

// The page's controls (their ids are their objectNames).
namespace create_ctl {
inline constexpr int kTypeList = 1006;
inline constexpr int kBlockList = 1007;
inline constexpr int kNameField = 1008;
inline constexpr int kIllustration = 1081;
inline constexpr int kNote = 1100;
inline constexpr int kMirrorCreateOnly = 1010;
inline constexpr int kMirrorDuplicate = 1011;
inline constexpr int kStripeCreateOnly = 1012;
inline constexpr int kStripeSplit = 1013;
inline constexpr int kAvailableList = 1015;
inline constexpr int kSourceList = 1016;
inline constexpr int kDestinationList = 1017;
inline constexpr int kAdd = 1018;
inline constexpr int kRemove = 1019;
inline constexpr int kDiskInformation = 1080;
inline constexpr int kCreate = 1;
inline constexpr int kReturnToDefault = 2;
} // namespace create_ctl

class CCreateRaid final : public QWidget, public CreatePageHooks, public TimerTarget {
public:
    // Stores itself as the inventory's create page; CREATE opens the copy dialogs through
    // `copyDialogs`.
    CCreateRaid(RaidInventory& inventory, CopyDialogLauncher& copyDialogs,
                QWidget* parent = nullptr);
    ~CCreateRaid() override;

    void ResetCreatePage() override;

    // What the copy dialogs read while they run.
    const CreateRequest& request() const { return request_; }
    const SingleDiskTable& singleDisks() const { return selection_.table; }
    RaidInventory& inventory() { return inventory_; }
    std::uint32_t type() const { return type_; }
    std::uint32_t blockSize() const { return blockSize_; }
    bool reloadRunning() const { return reload_.running(); }

    void onTimer(TimerId id) override { reload_.onTimer(id); }

private:
    void typeChanged(int position);
    void blockSizeChanged(int position);
    void setOption(int id);
    void listSelected(CreateList list);
    void fillLists();
    void showDiskInformation();
    void add();
    void remove();
    void removeByDoubleClick(CreateList list);
    void create();
    MsgOwner owner() const { return this; }

    RaidInventory& inventory_;
    CopyDialogLauncher& copyDialogs_;
    CreateSelection selection_;
    CreateRequest request_;
    std::uint32_t type_ = 1;
    std::uint32_t blockSize_ = kDefaultBlockSize;
    std::uint8_t setId_ = 0x10;
    int mirrorOption_ = 0;
    int stripeOption_ = 0;
    QtWindowTimers timers_{*this};
    ReloadLoop reload_{timers_, inventory_};
};

} // namespace kov
