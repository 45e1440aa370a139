// The styled label: fonts rebuilt from the dialog font, single line when vertically centred,
// the icon instead of the text, the background everywhere.
#include "widgets/StyledLabel.h"
#include "widgets/DialogUnits.h"
#include "widgets/Fonts.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

namespace kov {
namespace {

// Checks a label widget through the font it reports and the pixels it paints, then the arithmetic
// that turns dialog units into pixels. LabelFixture gives each of its tests a fresh 300 by 60
// label on a page with an 8 point font, blue text and a near-white background. render() grabs the
// label into an image, and inkRows() finds the painted text in it by colour alone, so a test has
// to keep text blue and anything else clear of that colour.
struct LabelFixture : ::testing::Test {
    QWidget page;
    StyledLabel* label = nullptr;
    void SetUp() override {
        installFontSubstitutions();
        page.setFont(QFont("Liberation Sans", 8));
        label = new StyledLabel("Device Information View", &page);
        label->resize(300, 60);
        label->setTextColour(Qt::blue, false);
        label->setBackColour(fromColorRef(0xFEFCFC), false);
    }
    QImage render() { return label->grab().toImage(); }

    // Rows that carry text-coloured pixels.
    static std::vector<int> inkRows(const QImage& image) {
        std::vector<int> rows;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The background has a high red value and a pure red icon has no blue, so neither
                // counts as ink. The loose limits still admit some antialiased edge pixels.
                if (c.blue() > 150 && c.red() < 120) {
                    rows.push_back(y);
                    break;
                }
            }
        return rows;
    }
};

TEST_F(LabelFixture, SetFontWithoutFaceKeepsTheDialogFaceAndTakesSizeAndWeight) {
    // Bold comes first on purpose: setFont keeps the weight, while setBold after setFont discards
    // the size, as the next test shows.
    label->setBold(true, false);
    label->setFont(QString(), 15, false);
    EXPECT_EQ(label->labelFont().family(), "Liberation Sans");
    // Points become pixels by the screen's resolution: at 96 DPI, 15 points give 15 * 96 / 72 = 20
    // pixels.
    EXPECT_EQ(label->labelFont().pixelSize(), mulDiv(15, label->logicalDpiY(), 72));
    EXPECT_EQ(label->labelFont().weight(), QFont::Bold);
}

TEST_F(LabelFixture, SetBoldAfterSetFontGoesBackToTheDialogFont) {
    label->setFont("Comic Sans MS", 15, false);
    // QFontInfo reports the font that was matched for drawing, which can differ from the family
    // the QFont asks for.
    EXPECT_EQ(QFontInfo(label->labelFont()).family(), "Comic Neue");
    label->setBold(true, false);
    EXPECT_EQ(label->labelFont().family(), "Liberation Sans");
    EXPECT_EQ(label->labelFont().pointSize(), 8);
    EXPECT_EQ(label->labelFont().weight(), QFont::Bold);
}

TEST_F(LabelFixture, FaceNamesLongerThan31CharactersAreCut) {
    label->setFont(QString(40, QChar('x')), 10, false);
    // A Windows LOGFONT face name holds 32 characters including the terminator, which leaves 31.
    EXPECT_EQ(label->labelFont().family().size(), 31);
}

TEST_F(LabelFixture, VerticallyCentredTextStaysOnOneLineAndWrappedTextStartsAtTheTop) {
    label->setText("one two three four five six seven eight nine ten eleven twelve");
    label->resize(90, 80);
    label->setFont(QString(), 10, false);

    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const std::vector<int> single = inkRows(render());
    ASSERT_FALSE(single.empty());
    const int lineHeight = QFontMetrics(label->labelFont()).height();
    EXPECT_LE(single.back() - single.front(), lineHeight);
    // A centred line starts about half a line height above row 40, so its ink must begin less than
    // a full line height above it.
    EXPECT_GT(single.front(), 80 / 2 - lineHeight);

    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const std::vector<int> wrapped = inkRows(render());
    ASSERT_FALSE(wrapped.empty());
    EXPECT_LT(wrapped.front(), lineHeight);
    // Ink spread over more than two line heights needs at least three lines, which proves the
    // wrapping.
    EXPECT_GT(wrapped.back() - wrapped.front(), 2 * lineHeight);
}

TEST_F(LabelFixture, MarginsMoveTheTextRightAndDown) {
    label->setText("M");
    const std::vector<int> plain = inkRows(render());
    label->setMargins(5, 12);
    const std::vector<int> moved = inkRows(render());
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved.front(), plain.front() + 12);
}

TEST_F(LabelFixture, AnIconReplacesTheTextAndSitsInTheMiddle) {
    QPixmap red(32, 32);
    red.fill(Qt::red);
    label->setIcon(QIcon(red), false);
    const QImage image = render();
    EXPECT_TRUE(inkRows(image).empty()); // no text drawn
    // In a 300 by 60 label a centred 32 by 32 icon covers columns 134 to 165 and rows 14 to 45, so
    // (150, 30) lies inside it and (2, 2) well outside.
    EXPECT_EQ(image.pixelColor(150, 30), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(2, 2), fromColorRef(0xFEFCFC)); // background around it
}

TEST(DialogUnits, ConvertWithTheDialogManagersRounding) {
    const DialogUnits units(6, 13); // "MS Sans Serif" 8 at 96 DPI
    // Horizontal units are multiplied by 6 / 4 and vertical ones by 13 / 8, with halves rounded
    // up: 147 gives 220.5 and so 221, 180 gives 292.5 and so 293, 223 gives 334.5 and so 335, 54
    // gives 87.75 and so 88.
    EXPECT_EQ(units.rect(147, 180, 223, 54), QRect(221, 293, 335, 88));
    EXPECT_EQ(units.size(480, 306), QSize(720, 497));
    EXPECT_EQ(units.x(1), 2); // 1.5 rounds up
    // Halves round away from zero, so -1.5 becomes -2 and not -1.
    EXPECT_EQ(mulDiv(-3, 1, 2), -2);
}

TEST(DialogUnits, ComeFromTheFontsMetrics) {
    const QFont small("Liberation Sans", 8);
    const QFont large("Liberation Sans", 16);
    const DialogUnits a(small), b(large);
    EXPECT_EQ(a.baseY(), QFontMetrics(small).height());
    EXPECT_GT(b.x(400), a.x(400));
    EXPECT_GT(b.y(400), a.y(400));
}

} // namespace
} // namespace kov
