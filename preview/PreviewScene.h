#pragma once
// What the preview draws: views onto the scene's meshes and joints, plus the chunks each
// came from, so that a selection in the window maps to a highlight and a click back to a
// chunk or a bone. Nothing here owns geometry; the scene it views must outlive it.
#include "Scene.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class TTmdChunk;
class TTmdXFormObject;

using TPreviewVec3 = TSceneVec3;
// Column-major, as OpenGL takes it.
using TPreviewMatrix = std::array<float, 16>;

constexpr TPreviewMatrix PreviewIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct TPreviewMesh {
    std::span<const TPreviewVec3> Positions;
    std::span<const TPreviewVec3> Normals;    // one per position, or empty: face normals
    std::span<const TPreviewVec3> TexCoords;  // one per position (X = u, Y = v), or empty
    std::span<const std::uint32_t> Indices;   // three per triangle
    TPreviewMatrix World = PreviewIdentity;   // where the mesh stands in the scene
    std::array<float, 4> Colour = {0.8f, 0.8f, 0.8f, 1.0f};
    std::string TexturePath;                  // empty without a texture
    const TTmdChunk* Geometry = nullptr;      // the GEOMETRY chunk that holds the mesh
    const TTmdChunk* MeshRow = nullptr;       // its MESHROW chunk
    const TTmdChunk* StandardMesh = nullptr;  // and the STANDARDMESH inside that
};

struct TPreviewJoint {
    TPreviewVec3 Position{};
    int Parent = -1;                       // index into TPreviewScene::Joints, -1 for a root
    const TTmdXFormObject* Key = nullptr;  // the transform object the joint stands for
};

struct TPreviewScene {
    std::vector<TPreviewMesh> Meshes;
    std::vector<TPreviewJoint> Joints;
    bool UvFromTop = false;  // v counts from the image's top row, else from its bottom row

    bool Empty() const { return Meshes.empty() && Joints.empty(); }
};

// The view of a scene: its meshes where they stand in model space with their material's
// colour and texture, and one joint per node at its world position, parent to parent.
TPreviewScene PreviewSceneOf(const TScene& scene);

// Which meshes a selected chunk highlights. path is the selected chunk followed by its
// ancestors: a chunk in a mesh row (or the row itself) highlights that mesh, any other
// chunk in a GEOMETRY (or the GEOMETRY) all of its meshes. One flag per mesh.
std::vector<char> MeshesOfChunkPath(const TPreviewScene& scene,
                                    std::span<const TTmdChunk* const> path);

// The joint that stands for key, or -1.
int JointOfKey(const TPreviewScene& scene, const TTmdXFormObject* key);
