#pragma once
// Leaves out, before they reach the driver, the triangles that cannot colour a pixel: those
// lying wholly between two neighbouring pixel centres across or down the picture (the
// sub-pixel triangles of a dense mesh seen from afar) and those wholly outside the pixels
// drawn. A triangle covers a pixel only where it covers the pixel's centre, so the picture
// stays the same to the pixel; what is kept keeps its order, so ties in depth fall as
// before. Wherever rounding could decide, the triangle is kept. Spread over the cores.
#include "PreviewScene.h"

#include <QMatrix4x4>
#include <QSize>

#include <cstdint>
#include <span>
#include <vector>

// Window pixels as OpenGL counts them: columns from the left, rows from the bottom.
struct TPixelRect {
    int X = 0, Y = 0, Width = 0, Height = 0;
};

class TTriangleCuller {
public:
    // The shader puts a position at projection * modelView * p in clip space, and the
    // viewport, at the window's origin, maps clip space onto viewport pixels. Only the
    // pixels inside rect are drawn. reach is the largest coordinate of a drawn position (a
    // corner at a position of no finite coordinates must not be among indices). Afterwards
    // Parts() holds the kept corners, in order.
    void Cull(std::span<const TPreviewVec3> positions, float reach,
              std::span<const std::uint32_t> indices, const QMatrix4x4& modelView,
              const QMatrix4x4& projection, QSize viewport, TPixelRect rect);
    const std::vector<std::vector<std::uint32_t>>& Parts() const { return FParts; }
    std::size_t KeptTriangles() const;
    // Frees the working memory; the next Cull takes it again.
    void Release();

private:
    // Per position: the gap between pixel centres it lies in, column in the low half, row
    // in the high half; a half of all ones where rounding could put it on either side.
    std::vector<std::uint32_t> FGaps;
    std::vector<std::vector<std::uint32_t>> FParts;
};
