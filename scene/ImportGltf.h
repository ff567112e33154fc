#pragma once
// The glTF 2.0 reader behind the import: the meshes of a .glb or a .gltf (with its buffers in
// files beside it or in data URIs), each as one list of vertices and triangles in the scene's
// space. A reader over nlohmann-json on mapped files: plain float arrays are used where they
// lie in the file, the rest is decoded. Every length, offset and count is checked against the
// bytes there are before anything is read or allocated.
#include "Scene.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// An array read from the file: a view of the mapped bytes, or of decoded values it owns.
template <class T> class TGltfArray {
public:
    std::span<const T> View() const { return FView; }
    std::size_t Size() const { return FView.size(); }
    bool Empty() const { return FView.empty(); }
    const T& operator[](std::size_t i) const { return FView[i]; }

    void Refer(std::span<const T> view)
    {
        FOwn.clear();
        FView = view;
    }
    void Own(std::vector<T> values)
    {
        FOwn = std::move(values);
        FView = FOwn;
    }

private:
    std::span<const T> FView;
    std::vector<T> FOwn;
};

using TGltfUv = std::array<float, 2>;
using TGltfTriangle = std::array<std::uint32_t, 3>;  // vertex indices, counter-clockwise

struct TGltfMesh {
    std::string NodeName;  // the node that places the mesh
    std::string MeshName;
    int Node = -1;
    TGltfArray<TSceneVec3> Positions;  // in the space the node's world matrix leads to
    TGltfArray<TSceneVec3> Normals;    // empty when not every primitive has them
    TGltfArray<TGltfUv> TexCoords;     // TEXCOORD_0 as glTF counts v (downwards)
    TGltfArray<TGltfTriangle> Triangles;
    // Skin: Influences (joint, weight) slots per vertex, joints indexing the skin's list.
    int Skin = -1;
    std::size_t Influences = 0;
    std::vector<std::uint32_t> Joints;
    std::vector<float> Weights;
    std::vector<int> Materials;  // per triangle primitive: a material index, or -1
};

struct TGltfDocument {
    std::vector<TGltfMesh> Meshes;  // one per node with a mesh, in node order
    std::vector<std::string> NodeNames;
    std::vector<int> NodeParents;              // -1 at the top
    std::vector<std::vector<int>> SkinJoints;  // node indices per skin
    std::vector<std::string> MaterialNames;
    std::vector<std::string> Warnings;
    std::vector<std::string> Files;  // every file read: the document first, then its buffers
    std::shared_ptr<void> Mappings;  // keeps the mapped files the views point into
};

// Reads path (.glb by its magic, else glTF JSON). maxVertices bounds the vertex and triangle
// counts a mesh may have (what the model format can hold). Raises EImportError (ifLoad).
TGltfDocument ReadGltf(const std::string& path, std::size_t maxVertices);
// The same over bytes in memory (a .glb, or JSON whose buffers are data URIs); name is the
// file name messages give.
TGltfDocument ReadGltfBytes(std::span<const std::uint8_t> bytes, const std::string& name,
                            std::size_t maxVertices);
