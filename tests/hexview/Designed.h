#pragma once
// The hex view's geometry as designed, written out once for the tests of its layout and of
// the widget: with the FixedSys font ("W" 8 pixels wide, text 18 pixels high).
#include <array>
#include <cstdint>

inline constexpr std::array<std::int32_t, 20> DesignedColWidths = {
    74, 10, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 16, 128};
inline constexpr std::int32_t DesignedRowHeight = 18;
