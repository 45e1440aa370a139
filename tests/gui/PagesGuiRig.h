#pragma once
// The rig of the page tests: the GUI rig with a registry in memory, a recorder of the copy
// dialogs, the user's gestures by control id, and arrays made as the create page makes them.
#include "raid/pages/CreateArray.h"
#include "raid/pages/RefreshAfterChange.h"
#include "tests/support/GuiRig.h"
#include "tests/support/MemoryRegistry.h"
#include "tests/support/RecordingCopyDialogs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>

#include <vector>

namespace kov::test {

// A press of an enabled button or radio (a disabled one ignores it, as for the user).
inline void click(const QWidget& root, int id) {
    auto* button = control<QAbstractButton>(root, id);
    ASSERT_NE(button, nullptr) << id;
    button->click();
}
inline bool enabled(const QWidget& root, int id) {
    return control(root, id)->isEnabled();
}
inline bool checked(const QWidget& root, int id) {
    return control<QAbstractButton>(root, id)->isChecked();
}
inline std::string text(const QWidget& root, int id) {
    QWidget* w = control(root, id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text().toStdString();
    return {};
}
// The user picks entry `index` of a drop-down list.
inline void choose(const QWidget& root, int id, int index) {
    auto* combo = control<QComboBox>(root, id);
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}
inline std::vector<std::string> lines(const QWidget& root, int id) {
    std::vector<std::string> result;
    auto* list = control<QListWidget>(root, id);
    for (int row = 0; row < list->count(); ++row)
        result.push_back(list->item(row)->text().toStdString());
    return result;
}

// Creates an array of `disks` (the first the source) on the selected controller and reloads.
inline void createArray(RaidInventory& inventory, std::uint32_t type,
                        const std::vector<std::uint8_t>& disks, std::uint32_t blockSize = 128) {
    SingleDiskTable table;
    ASSERT_TRUE(CollectSingleDisks(inventory, table));
    for (std::size_t k = 0; k < disks.size(); ++k)
        for (SingleDiskEntry& e : table.entries)
            if (e.disk == disks[k])
                e.role = k == 0 ? kRoleSource : kRoleDestination;
    CreateRequest r =
        BuildCreateRequest(inventory, table, type, blockSize, ChooseSetId(inventory, type));
    ASSERT_FALSE(ValidateCreateRequest(r).has_value());
    ComputeCapacity(inventory, r);
    ASSERT_EQ(CreateArray(inventory, r), CreateResult::Created);
    ASSERT_TRUE(RefreshAfterChange(inventory));
}

struct PagesGuiRig : GuiRig {
    using GuiRig::GuiRig;
    MemoryRegistry registry;
    RecordingCopyDialogs copyDialogs;
};

} // namespace kov::test
