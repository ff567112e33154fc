#pragma once
// Where a window goes on the screens at hand, without a widget: a place read from the
// settings moved onto the nearest screen and no bigger than it, whether a window can grow
// on its screen, and a place beside a window for a window of its own. Areas are the screens'
// available areas, the primary first.
#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

// A place as the settings file holds it: any 32-bit numbers, added up without overflow.
struct TStoredPlace {
    std::int64_t Left = 0;
    std::int64_t Top = 0;
    std::int64_t Width = 0;
    std::int64_t Height = 0;
};

// The area the place overlaps most, else the one nearest to it; -1 when there is none.
int NearestArea(const TStoredPlace& place, const std::vector<QRect>& areas);

// The place on its nearest area: at least minimum and at most the area in size, moved the
// shortest way to lie within it. No area: minimum at the origin.
QRect PlaceOnAreas(const TStoredPlace& place, QSize minimum, const std::vector<QRect>& areas);

// True when frame, grown to the right by growth.width() and down by growth.height(), still
// ends within the area it overlaps most on the sides that grew.
bool RoomToGrow(const QRect& frame, QSize growth, const std::vector<QRect>& areas);

// A place of size for a window of its own beside frame, gap pixels away, on a screen: right
// of it, else left, below or above it, the first that covers none of frame; else the largest
// place, no smaller than smallest, that fits beside it; else the one that covers least.
QRect PlaceBeside(const QRect& frame, QSize size, int gap, const std::vector<QRect>& areas,
                  QSize smallest);
