/*
 * Shows a controller's devices as a tree beside a property list, in a physical, an array or a SATA
 * feature view. controllerChanged() and the view radios lead to showView(), which has buildTree()
 * fill the tree and number its items in the controller's records, then selects the first item;
 * showItem() turns the selected item into a title and a list. treeView_ tells which tree is built
 * and currentView_ which title is shown, and the two can differ. The page also opens the port
 * setting dialogs and starts a re-enumeration, and it registers itself in the shared inventory
 * while it lives.
 */
#include "raid/pages/qt/ViewInfo.h"

#include "raid/pages/InfoTree.h"
#include "raid/pages/SelectedController.h"
#include "raid/pages/qt/ControlTable.h"
#include "raid/pages/qt/NCQSet.h"
#include "raid/pages/qt/PageControls.h"
#include "raid/pages/qt/SATAFeatureSet.h"
#include "widgets/Resources.h"
#include "widgets/StyledLabel.h"

#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <algorithm>

namespace kov {
namespace {

using K = ControlKind;
using namespace info_ctl;

// Dialog 129.
constexpr ControlSpec kControls[] = {
    {-1, K::Text, "[ Select one adapter controller that you want to use ] :", 8, 9, 200, 10},
    {kControllerList, K::DropList, "", 210, 7, 150, 13},
    {kPhysicalRadio, K::Radio, "Physical Device View", 8, 25, 100, 10},
    {kArrayRadio, K::Radio, "Raid Array View", 112, 25, 80, 10},
    {kFeatureRadio, K::Radio, "SATA Device Feature Supported View", 196, 25, 160, 10},
    {-1, K::Group, "[ DEVICE DISTRIBUTION ]", 5, 38, 152, 178},
    {kTree, K::Tree, "", 11, 50, 140, 160},
    {-1, K::Group, "[ INFORMATION DESCRIPTION ]", 162, 38, 314, 178},
    {kViewIcon, K::Icon, "", 168, 50, 22, 20},
    {kViewTitle, K::Label, "", 192, 50, 278, 20},
    {kPropertyList, K::ListView, "", 168, 74, 302, 136},
    {-1, K::Group, "[ Special Capabilities for  M7(R4)  Controller ]", 5, 220, 471, 86},
    {-1, K::Text,
     "1. The power management and native command queue settings of each port can be "
     "changed if supported.",
     12, 233, 350, 10},
    {kChangeSetting, K::Button, "Change Setting", 376, 230, 92, 14},
    {-1, K::Text,
     "2. If you find the device won't refresh automatically when it plugged In/Out from port "
     "mutiplier.",
     12, 251, 456, 10},
    {-1, K::Text,
     "Please select the port and press the re-enumerate button to refresh device distribution "
     "for plugged in/out port.",
     20, 262, 448, 10},
    {-1, K::Text, "Selected one port to re-enumerate : ", 12, 285, 124, 10},
    {kPortRadios[0], K::Radio, "Port 1", 140, 285, 40, 10},
    {kPortRadios[1], K::Radio, "Port 2", 184, 285, 40, 10},
    {kPortRadios[2], K::Radio, "Port 3", 228, 285, 40, 10},
    {kPortRadios[3], K::Radio, "Port 4", 272, 285, 40, 10},
    {kReenumerate, K::Button, "Re-enumerate Port Multiplier", 340, 281, 128, 16},
};

// Used both for rendering the images and as the tree's icon size, so that the two agree.
constexpr int kTreeImageSize = 18;

QIcon treeImage(int resource) {
    return QIcon(
        resourcePixmap(ResourceSet::Raid, resource, QSize(kTreeImageSize, kTreeImageSize)));
}

// Images by tree: physical 0 port multiplier, 1 disk, 2 ATAPI; array 0 disk, 1 array;
// SATA features 0 disk, 1 ATAPI.
int imageResource(int view, int image) {
    // The index isn't checked: image must be 0 to 2 for the physical tree and 0 or 1 for the
    // others. For example, image 1 is resource 148 in the physical tree, 149 in the array tree and
    // 147 in the feature tree.
    static constexpr int physical[] = {168, 148, 147};
    static constexpr int array[] = {148, 149};
    static constexpr int feature[] = {148, 147};
    switch (view) {
    case kPhysicalView:
        return physical[image];
    case kArrayView:
        return array[image];
    default:
        return feature[image];
    }
}

// An item field is unset when it is 0, as buildTree() leaves it for records without a node, or
// kUnset32.
bool treeItemSet(std::uint32_t item) {
    return item != 0 && item != kUnset32;
}

} // namespace

ViewInfo::ViewInfo(RaidInventory& inventory, Registry& registry, QWidget* parent)
    : QWidget(parent), inventory_(inventory), registry_(registry),
      runDialog_([](QDialog& dialog) { dialog.exec(); }) {
    setObjectName("ViewInfo");
    setWindowTitle("Device Information View");
    BuildControls(*this, 481, 311, kControls);
    // Makes the page reachable through the inventory; the destructor takes the pointer back.
    inventory_.infoPage = this;

    auto* title = control<StyledLabel>(*this, kViewTitle);
    title->setBold(true, false);
    title->setFont("Comic Sans MS", 15, false);
    title->setTextColour(QColor(0, 0, 255), false);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (inventory_.useLabelBackground()) {
        title->setBackColour(fromColorRef(0xFEFCFC), false);
        control<StyledLabel>(*this, kViewIcon)->setBackColour(fromColorRef(0xFEFCFC), false);
    }
    auto* tree = control<QTreeWidget>(*this, kTree);
    tree->setIconSize(QSize(kTreeImageSize, kTreeImageSize));
    // Long model names scroll rather than being cut.
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A stretched last section would fill the header instead of following its contents, and no
    // horizontal scrolling would result.
    tree->header()->setStretchLastSection(false);
    // Hidden but kept, since choosePort() and enableInfoViews() go through all four port radios.
    control<QRadioButton>(*this, kPortRadios[2])->hide();
    control<QRadioButton>(*this, kPortRadios[3])->hide();

    connect(control<QComboBox>(*this, kControllerList), &QComboBox::currentIndexChanged, this,
            &ViewInfo::controllerChanged);
    connectRadio(*this, kPhysicalRadio, [this] { showView(kPhysicalView); });
    connectRadio(*this, kArrayRadio, [this] { showView(kArrayView); });
    connectRadio(*this, kFeatureRadio, [this] { showView(kFeatureView); });
    for (int p = 0; p < 4; ++p)
        connectRadio(*this, kPortRadios[p], [this, p] { choosePort(p); });
    connect(tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { showItem(item); });
    connectButton(*this, kChangeSetting, [this] { changeSetting(); });
    connectButton(*this, kReenumerate, [this] { reenumerate(); });

    // Initialisation: controller 0, then its physical view when it has arrays.
    inventory_.infoPageOpen = 1;
    controller_ = 0;
    // Kept equal to controller_, because the setting dialogs find their controller through
    // selectedController and not through this page.
    inventory_.selectedController = 0;
    auto* controllers = control<QComboBox>(*this, kControllerList);
    {
        // Adding the first item to an empty combo box moves its index from -1 to 0 and emits
        // currentIndexChanged; the blocker keeps controllerChanged() from running while the list
        // is being filled.
        const QSignalBlocker block(controllers);
        for (int i = 0; i < inventory_.controllerCount; ++i)
            controllers->addItem(
                QString::fromStdString(ControllerListEntry(inventory_.controllers[i])));
        controllers->setCurrentIndex(0);
    }
    if (enableInfoViews())
        showView(kPhysicalView);
    else
        showEmpty();
}

ViewInfo::~ViewInfo() {
    // Stopped first, so that what reenumerate() started doesn't go on while the page is being torn
    // down.
    reload_.stop();
    // Cleared only if it still points here, so another page that has registered since keeps its
    // entry.
    if (inventory_.infoPage == this)
        inventory_.infoPage = nullptr;
    inventory_.infoPageOpen = 0;
}

// Rebuilds the physical view of the current controller from its records, or empties the page if
// the controller is refused. The enabled states of the radios and buttons are left as they are.
void ViewInfo::ShowPhysicalView() {
    if (PageRefusesController(inventory_.controllers[controller_]))
        showEmpty();
    else
        showView(kPhysicalView);
}

// Opens the controls that InfoControlsFor() allows for the current controller and returns whether
// a view may be shown. The enabled states are set even when the answer is no, so a controller
// without views also closes what the previous one had open. Callers follow true with showView()
// and false with showEmpty().
bool ViewInfo::enableInfoViews() {
    const InfoControls allowed = InfoControlsFor(inventory_.controllers[controller_]);
    control<QRadioButton>(*this, kPhysicalRadio)->setEnabled(allowed.viewRadios);
    control<QRadioButton>(*this, kArrayRadio)->setEnabled(allowed.viewRadios);
    control<QRadioButton>(*this, kFeatureRadio)->setEnabled(allowed.featureRadio);
    control<QPushButton>(*this, kChangeSetting)->setEnabled(allowed.changeSetting);
    control<QPushButton>(*this, kReenumerate)->setEnabled(allowed.reenumerate);
    for (int p = 0; p < 4; ++p) {
        auto* radio = control<QRadioButton>(*this, kPortRadios[p]);
        radio->setEnabled(allowed.portRadios[p]);
        radio->setChecked(false);
    }
    // Goes together with unchecking the port radios: a port picked for the previous controller
    // must not be re-enumerated on the next one.
    reenumeratePort_ = 255;
    if (!allowed.result)
        return false;
    control<QRadioButton>(*this, kPhysicalRadio)->setChecked(true);
    control<QRadioButton>(*this, kArrayRadio)->setChecked(false);
    control<QRadioButton>(*this, kFeatureRadio)->setChecked(false);
    return true;
}

// Builds the tree of the given view, selects its first item and shows that item's properties. It
// can be called again for the same view to rebuild it from the current records.
void ViewInfo::showView(int view) {
    const int radios[] = {kPhysicalRadio, kArrayRadio, kFeatureRadio};
    for (int v = 0; v < 3; ++v)
        control<QRadioButton>(*this, radios[v])->setChecked(v == view);

    const ControllerRecord& c = inventory_.controllers[controller_];
    auto* tree = control<QTreeWidget>(*this, kTree);
    // Clearing the tree and setting the current item would otherwise emit currentItemChanged and
    // run showItem() in the middle of the rebuild. That is also why showItem() is called directly
    // further down.
    const QSignalBlocker block(tree);
    QTreeWidgetItem* first = nullptr;
    // Has to come before the search, because it writes the item numbers that the search looks for
    // and fills items_ with the matching items.
    buildTree(view);
    if (view == kPhysicalView) {
        // The first item is chosen in the order of the records, which need not be the order of the
        // tree. In the physical view that is a disk, even if a port multiplier stands above it.
        for (const DiskRecord& d : c.disks)
            if (!first && treeItemSet(d.deviceTreeItem))
                first = items_[d.deviceTreeItem];
    } else if (view == kArrayView) {
        // An array of type 0 is passed over, even if its item field is set.
        for (const ArrayRecord& a : c.arrays)
            if (!first && treeItemSet(a.arrayTreeItem) && a.type != 0)
                first = items_[a.arrayTreeItem];
    } else {
        for (const DiskRecord& d : c.disks)
            if (!first && treeItemSet(d.featureTreeItem))
                first = items_[d.featureTreeItem];
    }
    treeView_ = view;
    setTitle(view);
    if (first) {
        tree->setCurrentItem(first);
        showItem(first);
    } else {
        // With nothing to select, index -1 stands for no record, and the list still gets the
        // layout of the view.
        switch (view) {
        case kPhysicalView:
            fillList(view, PhysicalProperties(c, -1));
            break;
        case kArrayView:
            fillList(view, ArrayProperties(c, -1));
            break;
        default:
            fillList(view, FeatureProperties(c, -1));
            break;
        }
    }
}

void ViewInfo::showEmpty() {
    // A controller without arrays (or refused) shows nothing of the previous one.
    auto* tree = control<QTreeWidget>(*this, kTree);
    {
        const QSignalBlocker block(tree);
        tree->clear();
        // tree->clear() deletes the items, so the pointers in items_ have to go with them.
        items_.clear();
    }
    // Without a tree view, showItem() falls into its default branch and changes nothing.
    treeView_ = kNoView;
    setTitle(kNoView);
    fillList(kNoView, {});
}

// Sets the heading and icon for a view and remembers it in currentView_. The view can differ from
// the tree's: selecting a port multiplier in the physical tree shows kPortView while treeView_
// stays kPhysicalView. A repeated view returns early, so moving between items of one kind doesn't
// reload the icon.
void ViewInfo::setTitle(int view) {
    if (view == currentView_)
        return;
    currentView_ = view;
    const InfoViewSpec& viewLayout = InfoViewSpecOf(view);
    auto* title = control<StyledLabel>(*this, kViewTitle);
    title->setText(QString::fromLatin1(viewLayout.title));
    control<StyledLabel>(*this, kViewIcon)
        ->setIcon(resourceIcon(ResourceSet::Raid, viewLayout.icon), true);
    title->update();
}

// Fills the list with the fixed number of rows of the view's layout and puts the properties on the
// odd rows, leaving blank rows between them. Properties that don't fit are not shown: a layout of
// 5 rows has room for two, on rows 1 and 3.
void ViewInfo::fillList(int view, const std::vector<InfoProperty>& properties) {
    const InfoViewSpec& viewLayout = InfoViewSpecOf(view);
    auto* list = control<QTreeWidget>(*this, kPropertyList);
    list->clear();
    list->setHeaderLabels(
        {QString::fromLatin1(viewLayout.column1), QString::fromLatin1(viewLayout.column2)});
    for (int row = 0; row < viewLayout.rows; ++row) {
        auto* item = new QTreeWidgetItem(list);
        // Rows 1, 3 and 5 give properties 0, 1 and 2. For row 0 the cast wraps to a huge number,
        // but the test for odd rows comes first and k goes unused.
        const std::size_t k = static_cast<std::size_t>(row - 1) / 2;
        if (row % 2 == 1 && k < properties.size()) {
            item->setText(0, QString::fromLatin1(properties[k].label));
            item->setText(1, QString::fromStdString(properties[k].value));
        }
    }
    // The columns' widths, the second one wider where a value needs it.
    list->setColumnWidth(0, viewLayout.width1);
    // Sized to its contents first, so that the width can be read back and compared with the
    // layout's: with a width2 of 100, contents needing 140 give 140, and contents needing 60 give
    // 100.
    list->resizeColumnToContents(1);
    list->setColumnWidth(1, std::max(viewLayout.width2, list->columnWidth(1)));
    // A new item is read from its first row, wherever the previous one was scrolled to.
    list->scrollToTop();
}

// Creates one tree item, at the top level if parent is null, and links it both ways: the item
// carries itemData for showItem() to decode, and record, a field of the controller's records,
// receives the number under which items_ holds the item.
QTreeWidgetItem* ViewInfo::addItem(QTreeWidgetItem* parent, const std::string& text, int image,
                                   std::uint32_t itemData, std::uint32_t& record) {
    auto* tree = control<QTreeWidget>(*this, kTree);
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, QString::fromStdString(text));
    // treeView_ selects the image table, so buildTree() must set it before it adds items.
    item->setIcon(0, treeImage(imageResource(treeView_, image)));
    item->setData(0, Qt::UserRole, itemData);
    // buildTree() empties items_ but doesn't restart this counter, so a rebuilt tree gets new
    // numbers.
    record = nextItem_++;
    items_[record] = item;
    return item;
}

// Replaces the tree by that of the given view and renews the item numbers in the records. Callers
// block the tree's signals around it, as clearing and adding can change the current item.
void ViewInfo::buildTree(int view) {
    ControllerRecord& c = inventory_.controllers[controller_];
    auto* tree = control<QTreeWidget>(*this, kTree);
    tree->clear();
    items_.clear();
    treeView_ = view;
    // A build first clears the tree item fields of every record it visits.
    if (view == kArrayView) {
        for (ArrayRecord& a : c.arrays) {
            a.arrayTreeItem = 0;
            for (MemberEntry& m : a.members)
                m.memberTreeItem = 0;
        }
    } else {
        for (DiskRecord& d : c.disks)
            (view == kFeatureView ? d.featureTreeItem : d.deviceTreeItem) = 0;
        // Ports have items only in the physical tree, and only as many are visited as the
        // controller's family has.
        for (int p = 0; p < familyShape(c.family).ports && view == kPhysicalView; ++p)
            c.ports[p].portTreeItem = 0;
    }

    const std::vector<InfoTreeNode> nodes = view == kPhysicalView ? PhysicalTreeNodes(c)
                                            : view == kArrayView  ? ArrayTreeNodes(c)
                                                                  : FeatureTreeNodes(c);
    // Picks the field in which a node's item number is kept and returns it by reference, so that
    // addItem() writes straight into the record. A disk has two such fields, one for the feature
    // tree and one for the physical tree.
    auto field = [&](const InfoTreeNode& node) -> std::uint32_t& {
        switch (node.record) {
        case InfoTreeNode::Record::Port:
            return c.ports[node.index].portTreeItem;
        case InfoTreeNode::Record::Array:
            return c.arrays[node.index].arrayTreeItem;
        case InfoTreeNode::Record::Member:
            return c.arrays[node.index].members[node.member].memberTreeItem;
        case InfoTreeNode::Record::Disk:
            break;
        }
        DiskRecord& d = c.disks[node.index];
        return view == kFeatureView ? d.featureTreeItem : d.deviceTreeItem;
    };
    // Runs parallel to nodes, so node.parent can be used as an index into it. A parent must
    // therefore come before its children: with a port at node 0 and a disk at node 1 whose parent
    // is 0, the disk is attached to made[0].
    std::vector<QTreeWidgetItem*> made;
    for (const InfoTreeNode& node : nodes)
        made.push_back(addItem(node.parent >= 0 ? made[node.parent] : nullptr, node.text,
                               node.image, node.data, field(node)));
    // A second pass, so that an item's children exist by the time it is expanded.
    for (std::size_t k = 0; k < nodes.size(); ++k)
        made[k]->setExpanded(nodes[k].expanded);
}

void ViewInfo::showItem(QTreeWidgetItem* item) {
    // Qt passes null when the tree no longer has a current item; the list then stays as it is.
    if (!item)
        return;
    const ControllerRecord& c = inventory_.controllers[controller_];
    const TreeItemRef ref = DecodeTreeItem(item->data(0, Qt::UserRole).toUInt());
    // Decided by the tree that is built, not by the title shown. A disk is described by its
    // physical properties in both the physical and the array tree, but by its features in the
    // feature tree. A kind that has no case here leaves title and list unchanged.
    switch (treeView_) {
    case kPhysicalView:
        if (ref.kind == TreeItemRef::Port) {
            setTitle(kPortView);
            fillList(kPortView, PortProperties(c, ref.index));
        } else if (ref.kind == TreeItemRef::Disk) {
            setTitle(kPhysicalView);
            fillList(kPhysicalView, PhysicalProperties(c, ref.index));
        }
        break;
    case kArrayView:
        if (ref.kind == TreeItemRef::Disk) {
            setTitle(kPhysicalView);
            fillList(kPhysicalView, PhysicalProperties(c, ref.index));
        } else if (ref.kind == TreeItemRef::Array) {
            setTitle(kArrayView);
            fillList(kArrayView, ArrayProperties(c, ref.index));
        }
        break;
    case kFeatureView:
        if (ref.kind == TreeItemRef::Disk) {
            setTitle(kFeatureView);
            fillList(kFeatureView, FeatureProperties(c, ref.index));
        }
        break;
    default:
        break;
    }
}

void ViewInfo::controllerChanged(int position) {
    // The combo box reports -1 when it has no current entry, which is treated as controller 0.
    const int next = position < 0 ? 0 : position;
    if (next == controller_)
        return;
    controller_ = next;
    // Set before the other pages are told, so that they find the new controller in the inventory.
    inventory_.selectedController = static_cast<std::uint8_t>(next);
    ShowSelectedControllerOnPages(inventory_);
    if (PageRefusesController(inventory_.controllers[next])) {
        inventory_.services().messageBox.show(
            {kOldR2Driver, kProgramCaption, MsgButtons::Ok, MsgIcon::None, owner()});
        enableInfoViews(); // nothing: no control of the previous controller stays offered
        showEmpty();
        return;
    }
    if (enableInfoViews()) {
        showView(kPhysicalView);
        // Asked only for a controller whose views can be shown, and only if there is a main sheet.
        if (inventory_.mainSheet)
            inventory_.mainSheet->CheckNonSync(next);
    } else {
        showEmpty();
    }
}

// Opens the setting dialog that fits the current controller. The dialog lives on the stack, so
// runDialog_ must not return before the dialog is finished or keep a reference to it.
void ViewInfo::changeSetting() {
    if (UsesSataFeatureDialog(inventory_.controllers[controller_])) {
        SATAFeatureSet dialog(inventory_, registry_, this);
        runDialog_(dialog);
    } else {
        NCQSet dialog(inventory_, registry_, this);
        runDialog_(dialog);
    }
}

void ViewInfo::choosePort(int port) {
    // Only remembered here; nothing is sent to the controller until the button calls
    // reenumerate().
    reenumeratePort_ = port;
    for (int p = 0; p < 4; ++p)
        control<QRadioButton>(*this, kPortRadios[p])->setChecked(p == port);
}

void ViewInfo::reenumerate() {
    // 255 means that no port has been picked since the controller was last set up by
    // enableInfoViews().
    if (reenumeratePort_ == 255) {
        inventory_.services().messageBox.show({"Please select one port to re-enumerate.",
                                               kProgramCaption, MsgButtons::Ok, MsgIcon::None,
                                               owner()});
        return;
    }
    // The reload starts only if the request was accepted. The chosen port is kept, so the button
    // can be pressed again for it.
    if (inventory_.reenumeratePort(controller_, reenumeratePort_))
        reload_.start(controller_);
}

} // namespace kov
