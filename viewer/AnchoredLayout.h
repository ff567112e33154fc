#pragma once
// Controls placed where they were designed, each keeping its anchored edges at their distance
// from the same edges of the client area when that is resized.
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <vector>

// Edges of a control that keep their distance to the same edge of the client area.
enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// Where a control designed at designed in a client area of designClient goes when the
// client area is client: an axis anchored at both edges stretches, one anchored at the far
// edge only moves, any other keeps its place and size.
QRect AnchoredRect(const QRect& designed, unsigned anchors, QSize designClient, QSize client);

// The designed places of the controls of one client area.
class TAnchoredLayout {
public:
    explicit TAnchoredLayout(QSize designClient) : FDesignClient(designClient) {}

    // Puts the control at its designed place; Apply keeps it anchored from then on.
    void Add(QWidget* control, const QRect& designed, unsigned anchors);
    void Apply(QSize client) const;

private:
    struct TPlacement {
        QWidget* Control;
        QRect Designed;
        unsigned Anchors;
    };
    QSize FDesignClient;
    std::vector<TPlacement> FPlacements;
};

// A client area that has its controls placed again on every resize.
class TClientArea : public QWidget {
public:
    TClientArea(QWidget* parent, std::function<void()> onResize)
        : QWidget(parent), FOnResize(std::move(onResize))
    {}

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void()> FOnResize;
};
