#pragma once
// Models that exercise the scene and the export: a skinned model, two materials with a
// texture, damaged skin data, several meshes under one geometry. Stored values (the
// writer's), so the reader's mirroring is part of every test that loads them.
#include "TmdWriter.h"

#include <string>
#include <vector>

namespace scenefix {

// Bones Hips(1) > Spine(2) > Head(3), ArmL(4); a 12-vertex column weighted to them.
// Local matrices agree with the world matrices, so both matrix readings give one pose.
tmdwrite::TSynthModel SkinnedModel();
// The skinned model with 11 weight groups for its 12 vertices.
tmdwrite::TSynthModel DamagedSkinModel();
// Two quads: one with material "Wood" and its texture wood.png, one with "Paint".
tmdwrite::TSynthModel TexturedModel();
// One GEOMETRY holding three mesh rows with materials 0, 1 and 0.
tmdwrite::TSynthModel SeveralMeshesModel();

// The texture of TexturedModel: a 4 x 4 PNG.
std::string WoodPng();

// model x stored-space inverse, both affine 4x3 (row vectors): the local matrix of a child.
TMatrix43 RelativeTo(const TMatrix43& world, const TMatrix43& parentWorld);

struct TFixtureFile {
    std::string Name;  // file name without the folder
    tmdwrite::TSynthModel Model;
};
// Every fixture the export is proven on, the bundled sample first.
std::vector<TFixtureFile> AllFixtures();
// Writes every fixture (and wood.png) into folder; returns the model paths.
std::vector<std::string> WriteAllFixtures(const std::string& folder);

}  // namespace scenefix
