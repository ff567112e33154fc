// Matrix helpers in the scene's convention: row vectors, translation in row 3.
#include "Scene.h"

#include <cmath>

TMatrix4 SceneMatrixFromStored(const TMatrix43& stored)
{
    TMatrix4 m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
            // S x M x S with S = diag(1, 1, -1, 1): flip the elements that touch Z once.
            const bool flip = (r == 2) != (c == 2);
            m[r][c] = flip ? -stored[r][c] : stored[r][c];
        }
    m[3][3] = 1.0f;
    return m;
}

TSceneVec3 TransformPoint(const TMatrix4& m, const TSceneVec3& p)
{
    const double x = p.X, y = p.Y, z = p.Z;
    auto column = [&](int c) {
        return static_cast<float>(x * m[0][c] + y * m[1][c] + z * m[2][c] + m[3][c]);
    };
    return {column(0), column(1), column(2)};
}

std::optional<TMatrix4> InverseAffine(const TMatrix4& m)
{
    double a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r][c] = m[r][c];
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    if (det == 0.0 || !std::isfinite(det))
        return std::nullopt;
    double inv[3][3];
    inv[0][0] = c00 / det;
    inv[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    inv[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    inv[1][0] = c01 / det;
    inv[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    inv[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    inv[2][0] = c02 / det;
    inv[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    inv[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;

    TMatrix4 out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = static_cast<float>(inv[r][c]);
    // p = (p' - t) x A^-1, so the new translation is -t x A^-1.
    for (int c = 0; c < 3; ++c)
        out[3][c] =
            static_cast<float>(-(m[3][0] * inv[0][c] + m[3][1] * inv[1][c] + m[3][2] * inv[2][c]));
    out[3][3] = 1.0f;
    for (const auto& row : out)
        for (float v : row)
            if (!std::isfinite(v))
                return std::nullopt;  // as good as singular in single precision
    return out;
}
