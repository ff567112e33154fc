#include "PreviewCull.h"

#include "Cores.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <thread>

namespace {

constexpr std::uint32_t Unsure = 0xFFFF;
constexpr std::size_t VerticesPerPart = 32768;
constexpr std::size_t TrianglesPerPart = 32768;

// Runs work(part, begin, end) over [0, count) in contiguous parts, one per core at most,
// the first on the calling thread. What a part throws (running out of memory) is thrown
// here once all of them have ended; a part no thread could be started for runs here.
void InParts(std::size_t count, std::size_t leastPerPart, std::size_t maxParts,
             const std::function<void(std::size_t, std::size_t, std::size_t)>& work)
{
    const std::size_t parts =
        std::clamp<std::size_t>(count / std::max<std::size_t>(leastPerPart, 1), 1, maxParts);
    std::vector<std::exception_ptr> failures(parts);
    auto run = [&](std::size_t p) {
        try {
            work(p, count * p / parts, count * (p + 1) / parts);
        } catch (...) {
            failures[p] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::size_t started = 1;
    try {
        threads.reserve(parts - 1);
        for (; started < parts; ++started)
            threads.emplace_back(run, started);
    } catch (...) {
    }
    run(0);
    for (std::size_t p = started; p < parts; ++p)
        run(p);
    for (std::thread& t : threads)
        t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

// The gap of one window coordinate: gap k lies between the centres k - 0.5 and k + 0.5 of
// the pixels drawn (first .. first + count - 1), the first and last gaps run on outwards.
std::uint32_t GapOf(float at, float error, int first, int count)
{
    if (!std::isfinite(at) || !std::isfinite(error))
        return Unsure;
    const float lowest = float(first - 1), highest = float(first + count - 1);
    const float a = std::clamp(std::floor(at - 0.5f - error), lowest, highest);
    const float b = std::clamp(std::floor(at - 0.5f + error), lowest, highest);
    return a == b ? std::uint32_t(a - lowest) : Unsure;
}

}  // namespace

void TTriangleCuller::Cull(std::span<const TPreviewVec3> positions, float reach,
                           std::span<const std::uint32_t> indices, const QMatrix4x4& modelView,
                           const QMatrix4x4& projection, QSize viewport, TPixelRect rect)
{
    const std::size_t triangles = indices.size() / 3;
    const std::size_t parts =
        std::clamp<std::size_t>(triangles / TrianglesPerPart, 1, UsableCores());
    FParts.resize(parts);
    const bool cullable = rect.Width > 0 && rect.Height > 0 && rect.Width < int(Unsure) - 1 &&
                          rect.Height < int(Unsure) - 1;
    if (!cullable) {
        FParts.resize(1);
        FParts[0].assign(indices.begin(), indices.begin() + std::ptrdiff_t(triangles * 3));
        return;
    }
    // The composite matrix; the rounding of the shader and of this code, both in single
    // precision, is bounded through the absolute values of both matrices and the largest
    // coordinate of the mesh.
    const QMatrix4x4 composite = projection * modelView;
    float m[4][4], bound[4];
    constexpr float Relative = 128.0f / 8388608.0f;  // 128 single-precision units
    for (int r = 0; r < 4; ++r) {
        double a = 0;
        for (int c = 0; c < 4; ++c) {
            m[r][c] = composite(r, c);
            for (int k = 0; k < 4; ++k)
                a += std::abs(double(projection(r, k))) * std::abs(double(modelView(k, c))) *
                     (c == 3 ? 1.0 : double(reach));
        }
        bound[r] = Relative * float(a);
    }
    const float halfWidth = 0.5f * float(viewport.width()),
                halfHeight = 0.5f * float(viewport.height());
    // Snapping to the rasterizer's sub-pixel grid and the viewport transform's rounding.
    const float absolute =
        1.0f / 64.0f + 8.0f * float(std::max(viewport.width(), viewport.height())) / 8388608.0f;

    FGaps.resize(positions.size());
    InParts(
        positions.size(), VerticesPerPart, UsableCores(),
        [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const TPreviewVec3& p = positions[i];
                const float x = m[0][0] * p.X + m[0][1] * p.Y + m[0][2] * p.Z + m[0][3];
                const float y = m[1][0] * p.X + m[1][1] * p.Y + m[1][2] * p.Z + m[1][3];
                const float z = m[2][0] * p.X + m[2][1] * p.Y + m[2][2] * p.Z + m[2][3];
                const float w = m[3][0] * p.X + m[3][1] * p.Y + m[3][2] * p.Z + m[3][3];
                const float nearest = w - bound[3];
                // Behind the eye, or clipped at the near or far plane: kept.
                if (!(nearest > 0) || !(std::abs(z) + bound[2] <= nearest)) {
                    FGaps[i] = 0xFFFFFFFFu;
                    continue;
                }
                const float inverse = 1.0f / w;
                const float nx = x * inverse, ny = y * inverse;
                const float ex =
                    (bound[0] + std::abs(nx) * bound[3]) / nearest * halfWidth + absolute;
                const float ey =
                    (bound[1] + std::abs(ny) * bound[3]) / nearest * halfHeight + absolute;
                const std::uint32_t column = GapOf((nx + 1.0f) * halfWidth, ex, rect.X, rect.Width);
                const std::uint32_t row = GapOf((ny + 1.0f) * halfHeight, ey, rect.Y, rect.Height);
                FGaps[i] = column | row << 16;
            }
        });

    InParts(triangles, TrianglesPerPart, parts,
            [&](std::size_t part, std::size_t begin, std::size_t end) {
                std::vector<std::uint32_t>& out = FParts[part];
                out.clear();
                const std::uint32_t* corner = indices.data() + begin * 3;
                for (std::size_t t = begin; t < end; ++t, corner += 3) {
                    const std::uint32_t a = FGaps[corner[0]], b = FGaps[corner[1]],
                                        c = FGaps[corner[2]];
                    const std::uint32_t differ = (a ^ b) | (a ^ c);
                    // Same column gap (or same row gap) for all three corners, known for sure.
                    const bool column = (differ & 0xFFFF) == 0 && (a & 0xFFFF) != Unsure;
                    const bool row = (differ >> 16) == 0 && (a >> 16) != Unsure;
                    if (!column && !row) {
                        out.push_back(corner[0]);
                        out.push_back(corner[1]);
                        out.push_back(corner[2]);
                    }
                }
            });
}

std::size_t TTriangleCuller::KeptTriangles() const
{
    std::size_t n = 0;
    for (const auto& p : FParts)
        n += p.size() / 3;
    return n;
}

void TTriangleCuller::Release()
{
    FGaps = {};
    FParts = {};
}
