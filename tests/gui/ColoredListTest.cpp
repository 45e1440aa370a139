// The coloured list draws a row in its own colours even while selected, and a row without
// colours in the highlight.
#include "widgets/ColoredList.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace kov {
namespace {

// Renders the viewport to an image and reads one pixel of column 1, a quarter of the cell width
// right of centre. With the 200 pixel column starting at x = 100, that is 199 + 50 = 249.
QColor cellColour(ColoredList& list, int row) {
    const QRect r = list.visualRect(list.model()->index(row, 1));
    const QImage image = list.viewport()->grab().toImage();
    return image.pixelColor(r.center().x() + r.width() / 4, r.center().y());
}

TEST(ColoredList, SelectedRowsKeepTheirOwnColours) {
    ColoredList list;
    list.resize(400, 200);
    list.insertColumn(0, "Items", 100);
    list.insertColumn(1, "Value", 200);
    list.insertRow(0, "coloured");
    list.insertRow(1, "plain");
    list.setRowBackground(0, QColor(253, 242, 181));
    list.setRowFlags(0, ColoredList::kUseBackground);
    list.setCellTextColor(1, 1, QColor(0, 0, 227));
    list.setCellFlags(1, 1, ColoredList::kUseText);
    list.show();
    // A failed exposure wait is accepted on the offscreen platform, since grab() renders the
    // widget without needing a visible window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list) || QApplication::platformName() == "offscreen");

    list.setCurrentItem(list.topLevelItem(0));
    EXPECT_EQ(cellColour(list, 0), QColor(253, 242, 181));
    EXPECT_EQ(list.effectiveText(1, 1), QColor(0, 0, 227));
    // Row 1 has a text colour for column 1 alone, so column 0 yields an invalid QColor, meaning no
    // override.
    EXPECT_FALSE(list.effectiveText(1, 0).isValid());

    list.setCurrentItem(list.topLevelItem(1));
    EXPECT_EQ(cellColour(list, 1), list.palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(cellColour(list, 0), QColor(253, 242, 181));
}

} // namespace
} // namespace kov
