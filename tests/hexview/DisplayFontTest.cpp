// The font the hex view draws with: the stand-in for "FixedSys" and the cell metrics each
// font gives the layout.
#include "OrnDisplayFont.h"

#include <QFontInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace {

TEST(DisplayFont, FixedSysBecomesAFixedFontWithTheRasterFontsMetrics)
{
    for (const char* family : {"FixedSys", "fixedsys", "FIXEDSYS"}) {
        QFont font(QString::fromLatin1(family));
        font.setPointSize(14);
        font.setBold(true);
        ASSERT_TRUE(IsFixedSysStandIn(font)) << family;
        const QFont shown = ResolveDisplayFont(font);
        EXPECT_TRUE(QFontInfo(shown).fixedPitch()) << family;
        EXPECT_TRUE(shown.bold()) << family;
        EXPECT_FALSE(shown.italic()) << family;
        EXPECT_LE(QFontMetrics(shown).height(), FixedSysTextHeight) << family;
        const TOrnCellMetrics metrics = CellMetricsOf(font, shown);
        EXPECT_EQ(metrics.CharWidth, 8) << family;
        EXPECT_EQ(metrics.TextHeight, FixedSysTextHeight) << family;
    }
}

TEST(DisplayFont, AnyOtherFontIsDrawnAsItIsWithItsOwnMetrics)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(7);
    font.setItalic(true);
    EXPECT_FALSE(IsFixedSysStandIn(font));
    const QFont shown = ResolveDisplayFont(font);
    EXPECT_EQ(shown, font);
    const TOrnCellMetrics metrics = CellMetricsOf(font, shown);
    const QFontMetrics own(font);
    EXPECT_EQ(metrics.CharWidth, own.horizontalAdvance(QLatin1Char('W')));
    // Not padded to the raster font's lines, never below its own.
    EXPECT_GE(metrics.TextHeight, own.height());
    EXPECT_LT(metrics.TextHeight, FixedSysTextHeight);
}

}  // namespace
