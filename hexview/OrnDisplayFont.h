#pragma once
// The font the hex view draws with and the cell metrics it gives the layout. "FixedSys" is
// a raster font of one size (every character 8 pixels wide, lines 18 pixels high); the
// system's fixed font stands in for it.
#include <QFont>

inline constexpr int FixedSysTextHeight = 18;

// The control's font names "FixedSys" (in any letter case).
bool IsFixedSysStandIn(const QFont& font);
// font itself, or for "FixedSys" the system's fixed font, fully hinted so that advances are
// whole pixels, at the largest size that keeps the raster font's metrics, bold and italic
// as font has them.
QFont ResolveDisplayFont(const QFont& font);

struct TOrnCellMetrics {
    int CharWidth = 0;   // width of "W"
    int TextHeight = 0;  // height of a line of text
};
// What displayFont (font resolved) measures: the text height is the sample text's height,
// never below the font's line height, and for a FixedSys stand-in never below 18 pixels.
TOrnCellMetrics CellMetricsOf(const QFont& font, const QFont& displayFont);
