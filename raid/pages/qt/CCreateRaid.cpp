#include "raid/pages/qt/CCreateRaid.h"

#include "library/RecordText.h"
#include "platform/driver/RaidConfigSector.h"
#include "raid/pages/ArrayNames.h"
#include "raid/pages/ControllerAccess.h"
#include "raid/pages/CreateArray.h"
#include "raid/pages/CreateOperation.h"
#include "raid/pages/qt/ControlTable.h"
#include "raid/pages/qt/PageControls.h"
#include "widgets/StyledLabel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

namespace kov {
namespace {

using K = ControlKind;
using namespace create_ctl;

// The position in this array is the CreateList value, cast in both directions below, so the order
// must follow that enum.
constexpr int kListIds[3] = {kAvailableList, kSourceList, kDestinationList};
constexpr int kItemHeight = 15;

// Dialog 130.
constexpr ControlSpec kControls[] = {
    {-1, K::Text, "Raid Type :", 10, 10, 48, 10},
    {kTypeList, K::DropList, "", 60, 8, 118, 13},
    {-1, K::Text, "Block Size :", 10, 26, 48, 10},
    {kBlockList, K::DropList, "", 60, 24, 60, 13},
    {-1, K::Text, "Raid Name :", 10, 42, 48, 10},
    {kNameField, K::ReadOnlyEdit, "", 60, 40, 118, 13},
    {-1, K::Text, "< RAID Type Illustration >", 190, 8, 200, 10},
    {kIllustration, K::Label, "", 190, 19, 284, 36},
    {-1, K::Group, "[ Create Option ]", 5, 58, 470, 50},
    {-1, K::Text, "For Raid 1 (Mirror) :", 12, 72, 78, 10},
    {kMirrorCreateOnly, K::Radio, "Create Only", 92, 72, 58, 10},
    {kMirrorDuplicate, K::Radio, "Create and Duplicate for DATA disk", 152, 72, 150, 10},
    {-1, K::Text, "For Raid 0 (Stripe) :", 12, 89, 78, 10},
    {kStripeCreateOnly, K::Radio, "Create Only", 92, 89, 58, 10},
    {kStripeSplit, K::Radio, "Create and Split for DATA disk", 152, 89, 150, 10},
    {kNote, K::Label,
     "< Create Note for Duplicate and Split > : Source disk can't be your BOOT OS disk. If yes, "
     "your OS would crash.",
     306, 68, 164, 34},
    {-1, K::Group, "[ Available Disks ]", 5, 112, 170, 142},
    {kAvailableList, K::List, "", 11, 124, 158, 124},
    {kAdd, K::Button, "ADD >>", 181, 160, 58, 16},
    {kRemove, K::Button, "<< REMOVE", 181, 186, 58, 16},
    {-1, K::Group, "[ Selected Disks ]", 245, 112, 230, 142},
    {-1, K::Text, "[ Source Disk ] :", 251, 124, 200, 10},
    {kSourceList, K::List, "", 251, 135, 218, 15},
    {-1, K::Text, "[ Destination Disks ] :", 251, 156, 200, 10},
    {kDestinationList, K::List, "", 251, 167, 218, 81},
    {kDiskInformation, K::Label, "", 5, 258, 324, 46},
    {kCreate, K::Button, "CREATE", 334, 282, 62, 18},
    {kReturnToDefault, K::Button, "Return to default", 402, 282, 73, 18},
};

} // namespace

CCreateRaid::CCreateRaid(RaidInventory& inventory, CopyDialogLauncher& copyDialogs, QWidget* parent)
    : QWidget(parent), inventory_(inventory), copyDialogs_(copyDialogs) {
    setObjectName("CCreateRaid");
    setWindowTitle("Create Raid");
    // The controls must exist before the lookups by id that follow, both here and in
    // ResetCreatePage().
    BuildControls(*this, 480, 306, kControls);
    inventory_.createPage = this;

    const bool background = inventory_.useLabelBackground();
    auto* information = control<StyledLabel>(*this, kDiskInformation);
    information->setFont("Times New Roman", 10, false);
    information->setTextColour(QColor(0, 0, 255), false);
    auto* illustration = control<StyledLabel>(*this, kIllustration);
    illustration->setFont("Times New Roman", 9, false);
    illustration->setTextColour(QColor(0, 0, 0), false);
    if (background) {
        information->setBackColour(fromColorRef(0xEEF3F4), false);
        illustration->setBackColour(fromColorRef(0xF9FAFA), false);
    }
    // The source list is only one row high, so a scroll bar would take the room of its single
    // entry.
    for (int id : {kSourceList})
        control<QListWidget>(*this, id)->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // QComboBox::activated fires for a choice by the user, not for setCurrentIndex(). Code that
    // sets a position must therefore also update the member or call the handler itself.
    connect(control<QComboBox>(*this, kTypeList), &QComboBox::activated, this,
            &CCreateRaid::typeChanged);
    connect(control<QComboBox>(*this, kBlockList), &QComboBox::activated, this,
            &CCreateRaid::blockSizeChanged);
    for (int id : {kMirrorCreateOnly, kMirrorDuplicate, kStripeCreateOnly, kStripeSplit})
        connectRadio(*this, id, [this, id] { setOption(id); });
    for (int l = 0; l < 3; ++l) {
        auto* list = control<QListWidget>(*this, kListIds[l]);
        const auto which = static_cast<CreateList>(l);
        // Row -1 means that a list lost its current item; passing it on would replace the choice
        // just made in another list.
        connect(list, &QListWidget::currentRowChanged, this, [this, which](int row) {
            if (row >= 0)
                listSelected(which);
        });
        connect(list, &QListWidget::itemDoubleClicked, this, [this, which] {
            if (which == CreateList::Available)
                add();
            else
                removeByDoubleClick(which);
        });
    }
    connectButton(*this, kAdd, [this] { add(); });
    connectButton(*this, kRemove, [this] { remove(); });
    connectButton(*this, kCreate, [this] { create(); });
    connectButton(*this, kReturnToDefault, [this] { ResetCreatePage(); });

    // The hook set above and this mark are tested together by the code that resets open pages, so
    // both are needed before the page takes part in a reload or a change of controller.
    inventory_.createPageOpen = 1;
    ResetCreatePage();
}

CCreateRaid::~CCreateRaid() {
    // The reload stops first, so that no later tick works on a page being destroyed.
    reload_.stop();
    // The hook is cleared only while it points to this page; another page that has registered
    // since keeps its own.
    if (inventory_.createPage == this)
        inventory_.createPage = nullptr;
    inventory_.createPageOpen = 0;
}

void CCreateRaid::ResetCreatePage() {
    auto* note = control<StyledLabel>(*this, kNote);
    note->setFont("Times New Roman", 9, false);
    note->setTextColour(QColor(0, 0, 255), false);
    if (inventory_.useLabelBackground())
        note->setBackColour(fromColorRef(0xF9F9F9), false);

    const ControllerRecord& c = inventory_.controllers[inventory_.selectedController];
    auto* types = control<QComboBox>(*this, kTypeList);
    types->clear();
    for (std::uint32_t type : OfferedCreateTypes(c))
        types->addItem(QString::fromLatin1(ArrayTypeDisplayName(type)));
    types->setCurrentIndex(0);
    typeChanged(0);

    auto* blocks = control<QComboBox>(*this, kBlockList);
    blocks->clear();
    for (const char* choice : kBlockSizeChoices)
        blocks->addItem(QString::fromLatin1(choice));
    blocks->setCurrentIndex(2);
    blockSize_ = kDefaultBlockSize;
    blocks->setEnabled(false);

    for (int id : {kMirrorCreateOnly, kStripeCreateOnly, kMirrorDuplicate, kStripeSplit}) {
        auto* radio = control<QRadioButton>(*this, id);
        radio->setChecked(id == kMirrorCreateOnly || id == kStripeCreateOnly);
        radio->setEnabled(false);
    }
    mirrorOption_ = 0;
    stripeOption_ = 0;

    selection_.clearChoice();
    control(*this, kCreate)->setEnabled(false);
    control(*this, kReturnToDefault)->setEnabled(false);
    if (!ControllerOffersActions(c)) {
        // No disk to choose: a refused controller, or records the driver no longer holds.
        selection_.table = {};
        fillLists();
        showDiskInformation();
        return;
    }
    if (!CollectSingleDisks(inventory_, selection_.table, owner()))
        return;
    fillLists();
    showDiskInformation();
    const bool any = selection_.table.count > 0;
    control(*this, kCreate)->setEnabled(any);
    control(*this, kReturnToDefault)->setEnabled(any);
}

void CCreateRaid::typeChanged(int position) {
    type_ = position < 1 ? kTypeJbod : static_cast<std::uint32_t>(position + 1);
    const CreateTypeOptions options = OptionsOfType(type_);
    auto* blocks = control<QComboBox>(*this, kBlockList);
    if (!options.blockSize) {
        blocks->setCurrentIndex(2);
        blockSize_ = kDefaultBlockSize;
    }
    blocks->setEnabled(options.blockSize);
    for (int id : {kMirrorCreateOnly, kMirrorDuplicate})
        control(*this, id)->setEnabled(options.mirrorOptions);
    for (int id : {kStripeCreateOnly, kStripeSplit})
        control(*this, id)->setEnabled(options.stripeOptions);
    control<StyledLabel>(*this, kIllustration)->setText(TypeIllustration(type_));
    setId_ = ChooseSetId(inventory_, type_);
    control<QLineEdit>(*this, kNameField)
        ->setText(QString::fromStdString(CreatePageArrayName(type_, setId_)));
}

void CCreateRaid::blockSizeChanged(int position) {
    blockSize_ = blockSizeForPosition(position);
}

void CCreateRaid::setOption(int id) {
    // The four radios form two independent pairs, so only the partner of the pressed one is
    // cleared. Pressing the split option leaves the mirror pair as it was.
    const int sibling = id == kMirrorCreateOnly   ? kMirrorDuplicate
                        : id == kMirrorDuplicate  ? kMirrorCreateOnly
                        : id == kStripeCreateOnly ? kStripeSplit
                                                  : kStripeCreateOnly;
    control<QRadioButton>(*this, sibling)->setChecked(false);
    if (id == kMirrorCreateOnly || id == kMirrorDuplicate)
        mirrorOption_ = id == kMirrorDuplicate ? 1 : 0;
    else
        stripeOption_ = id == kStripeSplit ? 1 : 0;
}

// The rows must keep the order of disksIn(), because listSelected() and removeByDoubleClick() hand
// selection_ only a row number and a list.
void CCreateRaid::fillLists() {
    const ControllerRecord& c = inventory_.controllers[inventory_.selectedController];
    for (int l = 0; l < 3; ++l) {
        auto* list = control<QListWidget>(*this, kListIds[l]);
        // Clearing a list changes its current row; with signals blocked, a redraw can't be taken
        // for a choice by the user.
        const QSignalBlocker block(list);
        list->clear();
        for (std::uint8_t disk : selection_.disksIn(static_cast<CreateList>(l))) {
            auto* item =
                new QListWidgetItem(QString::fromStdString(recordText(c.disks[disk].model)), list);
            item->setData(Qt::UserRole, disk);
            if (l != static_cast<int>(CreateList::Source))
                item->setSizeHint(QSize(0, kItemHeight));
        }
    }
}

void CCreateRaid::showDiskInformation() {
    control<StyledLabel>(*this, kDiskInformation)
        ->setText(QString::fromStdString(DiskInformationText(
            inventory_.controllers[inventory_.selectedController], selection_.selectedDisk)));
}

// Keeps at most one list with a highlighted row, so that ADD, REMOVE and the disk information all
// refer to the same disk.
void CCreateRaid::listSelected(CreateList which) {
    auto* list = control<QListWidget>(*this, kListIds[static_cast<int>(which)]);
    selection_.select(which, list->currentRow());
    for (int l = 0; l < 3; ++l)
        if (l != static_cast<int>(which)) {
            auto* other = control<QListWidget>(*this, kListIds[l]);
            // Without the blocker, clearing the other lists would send their row changes while
            // this choice is still being handled.
            const QSignalBlocker block(other);
            other->clearSelection();
            other->setCurrentRow(-1);
        }
    showDiskInformation();
}

// When selection_ refuses the move, the lists stay untouched, which also keeps the highlighted
// row.
void CCreateRaid::add() {
    if (!selection_.add())
        return;
    fillLists();
    showDiskInformation();
}

void CCreateRaid::remove() {
    if (!selection_.remove())
        return;
    fillLists();
    showDiskInformation();
}

// Unlike remove(), this names the list and its current row itself instead of relying on the
// earlier selection.
void CCreateRaid::removeByDoubleClick(CreateList which) {
    auto* list = control<QListWidget>(*this, kListIds[static_cast<int>(which)]);
    if (!selection_.removeFrom(which, list->currentRow()))
        return;
    fillLists();
    showDiskInformation();
}

void CCreateRaid::create() {
    request_ = BuildCreateRequest(inventory_, selection_.table, type_, blockSize_, setId_);
    const auto openCopyDialog = [this](CreateMode mode, const CreateRequest& request) {
        if (mode == CreateMode::Split)
            copyDialogs_.RunStripeSplit(request, this);
        else
            copyDialogs_.RunMirrorDuplicate(request, this);
    };
    switch (RunCreate(inventory_, request_, CreateModeOf(type_, mirrorOption_, stripeOption_),
                      openCopyDialog, owner())) {
    case CreateOutcome::Declined:
    case CreateOutcome::Changed:
    case CreateOutcome::InUse: // nothing was written
        ResetCreatePage();
        break;
    case CreateOutcome::Created:
        // Until the reload shows the new array, the page shows its disks as they were; a
        // second CREATE would write the same sectors again.
        control(*this, kCreate)->setEnabled(false);
        reload_.start(request_.controller);
        break;
    case CreateOutcome::WriteFailed:
        inventory_.services().messageBox.show(
            {kCreateWriteFailed, kProgramCaption, MsgButtons::Ok, MsgIcon::None, owner()});
        control(*this, kCreate)->setEnabled(false);
        reload_.start(request_.controller);
        break;
    case CreateOutcome::Stopped:
    case CreateOutcome::ApplyFailed:
    case CreateOutcome::CopyDialogRan:
        break;
    }
}

} // namespace kov
