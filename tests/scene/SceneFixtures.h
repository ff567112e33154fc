#pragma once
// Models that exercise the scene and the export: a skinned model, two materials with a
// texture, damaged skin data, several meshes under one geometry. Stored values (the
// writer's), so the reader's mirroring is part of every test that loads them.
#include "TmdWriter.h"

#include <array>
#include <cstdint>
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

// ---- Texture images ----

// A TGA form: image type (1, 2, 3 or run-length 9, 10, 11), bits per pixel, bits per
// colour-map entry (types 1 and 9), origin, and the version-2 footer.
struct TTgaForm {
    int Type;
    int Bits;
    int MapBits = 0;
    bool TopLeft = false;
    bool Footer = false;
};
// A 4 x 2 image in that form; TgaPixels gives what it decodes to (RGBA, top row first).
std::string TgaImage(const TTgaForm& form);
std::vector<std::uint8_t> TgaPixels(const TTgaForm& form);
// A black PNG of side x side pixels (one bit a pixel) that decodes whole; the default side is
// one over the largest square the decoder takes.
std::string HugePng(std::uint32_t side = 8193);

// Materials naming these textures, each written beside the model by WriteTextureFixtures:
// tex.png under three names (one file), old.tga (a TGA without the footer), cut.png (a PNG
// that ends early) and huge.png (HugePng).
tmdwrite::TSynthModel TextureFilesModel();
// A box of 24 vertices wound and normalled outwards, under a WORLDMATRIX that mirrors X.
tmdwrite::TSynthModel MirroredBoxModel();
// Writes texture-files.TMD with its textures and mirrored-box.TMD; returns the model paths.
std::vector<std::string> WriteTextureFixtures(const std::string& folder);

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
