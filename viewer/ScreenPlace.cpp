/*
 * Works out window rectangles from plain numbers and a list of screen areas handed in on each
 * call, keeping no state. NearestArea picks one area; PlaceOnAreas and RoomToGrow build on that
 * choice, and PlaceBeside sends its four candidate sides through PlaceOnAreas before it looks for
 * smaller free rooms. Sums are made in 64 bits, and ends are x + width, one past the last pixel,
 * unlike QRect::right().
 */
#include "ScreenPlace.h"

#include <algorithm>

namespace {

TStoredPlace StoredOf(const QRect& r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}

// How far two ranges [a, a + n) and [b, b + m) overlap (positive) or lie apart (negative).
std::int64_t Overlap(std::int64_t a, std::int64_t n, std::int64_t b, std::int64_t m)
{
    // Ranges that only touch give 0. [0, 100) and [60, 160) give 100 - 60 = 40; [0, 100) and [150,
    // 200) give 100 - 150 = -50.
    return std::min(a + n, b + m) - std::max(a, b);
}

// The start of a range of n moved the shortest way into [b, b + m), n <= m.
std::int64_t MovedInto(std::int64_t a, std::int64_t n, std::int64_t b, std::int64_t m)
{
    // n <= m keeps the upper bound from falling below b, which std::clamp requires. A range of 400
    // at 1800 in [0, 1920) starts at 1520.
    return std::clamp(a, b, b + m - n);
}

}  // namespace

int NearestArea(const TStoredPlace& place, const std::vector<QRect>& areas)
{
    // A negative stored size counts as 0, so such a place shares nothing and is judged by distance
    // alone.
    const std::int64_t w = std::max<std::int64_t>(place.Width, 0);
    const std::int64_t h = std::max<std::int64_t>(place.Height, 0);
    int best = -1;
    std::int64_t bestShared = 0;
    double bestGap = 0;
    for (int i = 0; i < int(areas.size()); ++i) {
        const QRect& a = areas[std::size_t(i)];
        const std::int64_t ox = Overlap(place.Left, w, a.x(), a.width());
        const std::int64_t oy = Overlap(place.Top, h, a.y(), a.height());
        // Both overlaps must be positive: two negative ones would multiply into a false shared
        // area.
        const std::int64_t shared = ox > 0 && oy > 0 ? ox * oy : 0;
        // Apart: the distance between the nearest edges (squares of 33-bit numbers in a double).
        const double dx = double(std::max<std::int64_t>(-ox, 0));
        const double dy = double(std::max<std::int64_t>(-oy, 0));
        const double gap = dx * dx + dy * dy;
        // The first area is taken unconditionally and ties keep the earlier one, so the primary
        // screen wins them. Distance counts only while no area shares anything with the place.
        if (best < 0 || shared > bestShared || (shared == 0 && bestShared == 0 && gap < bestGap)) {
            best = i;
            bestShared = shared;
            bestGap = gap;
        }
    }
    return best;
}

QRect PlaceOnAreas(const TStoredPlace& place, QSize minimum, const std::vector<QRect>& areas)
{
    const int nearest = NearestArea(place, areas);
    if (nearest < 0)
        return QRect(QPoint(0, 0), minimum);
    const QRect& a = areas[std::size_t(nearest)];
    // Raised to the minimum first and cut to the area last, so a screen smaller than the minimum
    // wins and MovedInto gets its n <= m. With a minimum of 160, a width of 50 becomes 160, or 120
    // on an area 120 wide.
    const std::int64_t w =
        std::min<std::int64_t>(std::max<std::int64_t>(place.Width, minimum.width()), a.width());
    const std::int64_t h =
        std::min<std::int64_t>(std::max<std::int64_t>(place.Height, minimum.height()), a.height());
    return QRect(int(MovedInto(place.Left, w, a.x(), a.width())),
                 int(MovedInto(place.Top, h, a.y(), a.height())), int(w), int(h));
}

bool RoomToGrow(const QRect& frame, QSize growth, const std::vector<QRect>& areas)
{
    const TStoredPlace place = StoredOf(frame);
    const int on = NearestArea(place, areas);
    if (on < 0)
        return false;
    const QRect& a = areas[std::size_t(on)];
    // NearestArea also names an area for a frame that lies off every screen; such a frame has no
    // room.
    if (!a.intersects(frame))
        return false;
    const std::int64_t right = place.Left + place.Width + growth.width();
    const std::int64_t bottom = place.Top + place.Height + growth.height();
    // A side that does not grow is not tested, so a frame already past the right edge can still
    // grow downwards.
    return (growth.width() <= 0 || right <= std::int64_t(a.x()) + a.width()) &&
           (growth.height() <= 0 || bottom <= std::int64_t(a.y()) + a.height());
}

QRect PlaceBeside(const QRect& frame, QSize size, int gap, const std::vector<QRect>& areas,
                  QSize smallest)
{
    const std::int64_t left = frame.x(), top = frame.y();
    const std::int64_t right = left + frame.width(), bottom = top + frame.height();
    const std::int64_t w = size.width(), h = size.height();
    // The order is the order of preference, and rooms below must keep it, as both are indexed by
    // the same i.
    const TStoredPlace sides[] = {
        {right + gap, top, w, h},
        {left - gap - w, top, w, h},
        {left, bottom + gap, w, h},
        {left, top - gap - h, w, h},
    };
    const auto coverOf = [&](const QRect& place) {
        const QRect covered = place.intersected(frame);
        return covered.isEmpty() ? 0 : std::int64_t(covered.width()) * covered.height();
    };
    QRect best;
    std::int64_t bestCover = -1;
    for (const TStoredPlace& side : sides) {
        // Moving a side onto a screen can push it back over frame, so the cover is measured on the
        // moved place.
        const QRect place = PlaceOnAreas(side, size, areas);
        const std::int64_t cover = coverOf(place);
        if (cover == 0)
            return place;
        if (bestCover < 0 || cover < bestCover) {
            best = place;
            bestCover = cover;
        }
    }
    // No side has room for the whole size: the largest free room beside it, on any screen,
    // rather than over the window's own controls.
    QRect largest;
    for (const QRect& a : areas) {
        const std::int64_t ar = std::int64_t(a.x()) + a.width(),
                           ab = std::int64_t(a.y()) + a.height();
        // With an area 0 to 1920 wide, a frame from 300 to 1500 and a gap of 16, the right room is
        // 404 wide and the left one 284. A room past the edge comes out negative and fails the
        // test against smallest.
        const TStoredPlace rooms[] = {
            {right + gap, a.y(), ar - right - gap, a.height()},
            {a.x(), a.y(), left - gap - a.x(), a.height()},
            {a.x(), bottom + gap, a.width(), ab - bottom - gap},
            {a.x(), a.y(), a.width(), top - gap - a.y()},
        };
        for (int i = 0; i < 4; ++i) {
            const TStoredPlace& room = rooms[i];
            const std::int64_t rw = std::min(room.Width, w), rh = std::min(room.Height, h);
            if (rw < smallest.width() || rh < smallest.height())
                continue;
            // Where the whole size would stand, moved into the room.
            const TStoredPlace& side = sides[i];
            const std::int64_t x = std::clamp(side.Left, room.Left, room.Left + room.Width - rw);
            const std::int64_t y = std::clamp(side.Top, room.Top, room.Top + room.Height - rh);
            const QRect place{int(x), int(y), int(rw), int(rh)};
            // Strictly larger, so of equal rooms the first found stays.
            if (coverOf(place) == 0 && std::int64_t(place.width()) * place.height() >
                                           std::int64_t(largest.width()) * largest.height())
                largest = place;
        }
    }
    return largest.isEmpty() ? best : largest;
}
