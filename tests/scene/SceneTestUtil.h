/*
 * Feeds synthetic models to the reader through memory instead of files, and compares matrices,
 * vectors and warnings with what a test expects.
 */
#pragma once
// Loading synthetic models and comparing scene values.
#include "Scene.h"
#include "Streams.h"
#include "TmdWriter.h"
#include "zeltmdlib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

inline void LoadSynth(TTmd& tmd, const tmdwrite::TSynthModel& model)
{
    const std::string bytes = tmdwrite::ModelBytes(model);
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    // Writing leaves the position at the end, so without this the load would start past the
    // model's bytes.
    stream.SetPosition(0);
    tmd.LoadFromStream(stream);
}

inline bool Near(const TMatrix4& a, const TMatrix4& b, float eps = 1e-5f)
{
    // Asking for "not within eps" makes a NaN difference count as unequal; a plain "greater than
    // eps" would let it pass.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(std::fabs(a[r][c] - b[r][c]) <= eps))
                return false;
    return true;
}

inline bool Near(const TSceneVec3& a, const TSceneVec3& b, float eps = 1e-5f)
{
    return std::fabs(a.X - b.X) <= eps && std::fabs(a.Y - b.Y) <= eps &&
           std::fabs(a.Z - b.Z) <= eps;
}

inline std::vector<TSceneWarningKind> Kinds(const TScene& scene)
{
    std::vector<TSceneWarningKind> kinds;
    for (const TSceneWarning& w : scene.Report.Warnings)
        kinds.push_back(w.Kind);
    return kinds;
}
