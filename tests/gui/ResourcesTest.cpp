// Every resource number the programs use has a picture, and the substituted fonts are there.
#include "widgets/Resources.h"
#include "widgets/Fonts.h"

#include <QFontInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace kov {
namespace {

// Checks that the lookups give something usable: a listed number must yield a path, a pixmap and
// an icon, and an unknown one neither path nor icon. The pixels are scanned because a pixmap can
// be valid and still fully transparent.
bool drawsSomething(const QPixmap& pm) {
    const QImage image = pm.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() != 0)
                return true;
    return false;
}

TEST(Resources, EveryNumberTheProgramsUseHasAPicture) {
    const std::pair<ResourceSet, std::vector<int>> sets[] = {
        {ResourceSet::Raid, {128, 178, 147, 148, 149, 154, 135, 162, 168}},
        {ResourceSet::Swapwatch, {128, 178, 143, 149, 150, 157, 167, 168, 169, 170}},
    };
    for (const auto& [set, numbers] : sets)
        for (int n : numbers) {
            SCOPED_TRACE(n);
            EXPECT_FALSE(resourcePath(set, n).isEmpty());
            EXPECT_TRUE(drawsSomething(resourcePixmap(set, n, QSize(18, 18))));
            EXPECT_FALSE(resourceIcon(set, n).pixmap(32, 32).isNull());
        }
    // 999 is in neither list above and plays the unknown number.
    EXPECT_TRUE(resourcePath(ResourceSet::Raid, 999).isEmpty());
    EXPECT_TRUE(resourceIcon(ResourceSet::Raid, 999).isNull());
}

TEST(Fonts, TheFacesThePagesNameAreSubstituted) {
    // Has to run before the fonts are looked up. QFontInfo reports the family really used, not the
    // one asked for, so the substitutes must be available.
    installFontSubstitutions();
    EXPECT_EQ(QFontInfo(QFont("Comic Sans MS", 15)).family(), "Comic Neue");
    EXPECT_EQ(QFontInfo(QFont("Times New Roman", 10)).family(), "Liberation Serif");
    EXPECT_EQ(QFontInfo(dialogFont()).family(), "Liberation Sans");
}

} // namespace
} // namespace kov
