/*
 * Picks the font to draw with and measures the cells from it. ResolveDisplayFont returns an
 * ordinary font unchanged and tries pixel sizes of the system's fixed font for FixedSys.
 * CellMetricsOf takes both fonts, because the requested name decides whether the 18-pixel minimum
 * applies.
 */
#include "OrnDisplayFont.h"

#include <QFontDatabase>
#include <QFontMetrics>

#include <algorithm>

bool IsFixedSysStandIn(const QFont& font)
{
    return font.family().compare(QStringLiteral("FixedSys"), Qt::CaseInsensitive) == 0;
}

QFont ResolveDisplayFont(const QFont& font)
{
    if (!IsFixedSysStandIn(font))
        return font;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setHintingPreference(QFont::PreferFullHinting);
    fixed.setBold(font.bold());
    fixed.setItalic(font.italic());
    int best = 0;
    for (int pixels = 8; pixels <= 24; ++pixels) {
        fixed.setPixelSize(pixels);
        const QFontMetricsF metrics(fixed);
        // Sizes are tried upwards, so a later match replaces a smaller one: if 13 and 14 both fit,
        // 14 is kept. With no match best stays 0 and 13 pixels is used.
        if (metrics.horizontalAdvance(QLatin1Char('W')) == 8.0 &&
            QFontMetrics(fixed).height() <= FixedSysTextHeight)
            best = pixels;
    }
    fixed.setPixelSize(best > 0 ? best : 13);
    return fixed;
}

TOrnCellMetrics CellMetricsOf(const QFont& font, const QFont& displayFont)
{
    const QFontMetrics metrics(displayFont);
    TOrnCellMetrics result;
    result.TextHeight = metrics
                            .boundingRect(QStringLiteral(
                                " 0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"))
                            .height();
    result.TextHeight = std::max(result.TextHeight, metrics.height());
    // The raster font's lines are 18 pixels high; a smaller stand-in is padded to them.
    if (IsFixedSysStandIn(font))
        result.TextHeight = std::max(result.TextHeight, FixedSysTextHeight);
    result.CharWidth = metrics.horizontalAdvance(QLatin1Char('W'));
    return result;
}
