/*
 * Places controls from their designed rectangles and the present client size, not from where they
 * stand now, so repeated resizes gather no errors. Add records a control and Apply places all of
 * them again. TClientArea reports a resize through its callback, where Apply can be called.
 */
#include "AnchoredLayout.h"

#include <algorithm>
#include <utility>

QRect AnchoredRect(const QRect& designed, unsigned anchors, QSize designClient, QSize client)
{
    auto axis = [](int pos, int size, int designExtent, int extent, bool nearEdge, bool farEdge) {
        const int farDistance = designExtent - (pos + size);
        // The size takes up the change: 220 + 631 in 855 leaves 4, so at 955 it becomes 955 - 4 -
        // 220 = 731.
        if (nearEdge && farEdge)
            return std::pair(pos, extent - farDistance - pos);
        if (farEdge)
            return std::pair(extent - farDistance - size, size);
        return std::pair(pos, size);
    };
    const auto [x, w] = axis(designed.x(), designed.width(), designClient.width(), client.width(),
                             anchors & akLeft, anchors & akRight);
    const auto [y, h] = axis(designed.y(), designed.height(), designClient.height(),
                             client.height(), anchors & akTop, anchors & akBottom);
    return QRect(x, y, std::max(w, 0), std::max(h, 0));
}

void TAnchoredLayout::Add(QWidget* control, const QRect& designed, unsigned anchors)
{
    // The bare pointer must stay valid for as long as Apply is called.
    FPlacements.push_back({control, designed, anchors});
    control->setGeometry(designed);
}

void TAnchoredLayout::Apply(QSize client) const
{
    for (const TPlacement& p : FPlacements)
        p.Control->setGeometry(AnchoredRect(p.Designed, p.Anchors, FDesignClient, client));
}

void TClientArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FOnResize();
}
