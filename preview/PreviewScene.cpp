/*
 * Builds the preview's view of a scene and looks things up in it. PreviewSceneOf walks meshes and
 * nodes in order, so a mesh or joint index here is also its index in the source scene.
 * MeshesOfChunkPath and JointOfKey then search that view by comparing the chunk and key pointers
 * it stored.
 */
#include "PreviewScene.h"

#include <algorithm>

TPreviewScene PreviewSceneOf(const TScene& scene)
{
    TPreviewScene view;
    view.UvFromTop = scene.Options.UvOrigin == uoTopLeft;
    view.Meshes.reserve(scene.Meshes.size());
    for (const TSceneMesh& mesh : scene.Meshes) {
        TPreviewMesh& m = view.Meshes.emplace_back();
        m.Positions = mesh.Positions();
        m.Normals = mesh.Normals();
        m.TexCoords = mesh.TexCoords();
        // Corners are signed in the model and never negative in the scene: the same bits.
        const std::span<const TSceneTriangle> triangles = mesh.Triangles();
        // Reads the triangles as one flat run of 32-bit indices, so a triangle must be exactly
        // three such corners without padding: 2 triangles give 6 indices.
        m.Indices = {reinterpret_cast<const std::uint32_t*>(triangles.data()),
                     triangles.size() * 3};
        if (mesh.Material >= 0 && std::size_t(mesh.Material) < scene.Materials.size()) {
            const TSceneMaterial& material = scene.Materials[std::size_t(mesh.Material)];
            m.Colour = material.BaseColor;
            m.TexturePath = material.TexturePath;
        }
        m.Geometry = mesh.Object;
        m.StandardMesh = mesh.Chunk;
        if (mesh.Object && mesh.Row >= 0 && mesh.Row < mesh.Object->MeshRowCount())
            m.MeshRow = mesh.Object->MeshRows(mesh.Row);
    }
    view.Joints.reserve(scene.Nodes.size());
    for (const TSceneNode& node : scene.Nodes)
        view.Joints.push_back({{node.World[3][0], node.World[3][1], node.World[3][2]},
                               node.Parent,
                               node.XFormObject});
    return view;
}

std::vector<char> MeshesOfChunkPath(const TPreviewScene& scene,
                                    std::span<const TTmdChunk* const> path)
{
    std::vector<char> lit(scene.Meshes.size(), 0);
    auto onPath = [&](const TTmdChunk* chunk) {
        return chunk && std::find(path.begin(), path.end(), chunk) != path.end();
    };
    const TTmdChunk* geometry = nullptr;
    for (std::size_t i = 0; i < scene.Meshes.size(); ++i) {
        const TPreviewMesh& mesh = scene.Meshes[i];
        // The path holds ancestors too, so a selected row also matches its GEOMETRY; the narrower
        // match wins. With the row of the last of three meshes selected, mesh 0 may set geometry
        // first, yet the flags come out 0, 0, 1.
        if (onPath(mesh.MeshRow) || onPath(mesh.StandardMesh)) {
            lit[i] = 1;
            return lit;
        }
        if (!geometry && onPath(mesh.Geometry))
            geometry = mesh.Geometry;
    }
    if (geometry)
        for (std::size_t i = 0; i < scene.Meshes.size(); ++i)
            lit[i] = scene.Meshes[i].Geometry == geometry;
    return lit;
}

int JointOfKey(const TPreviewScene& scene, const TTmdXFormObject* key)
{
    // Otherwise a null key would match the first joint whose Key is null.
    if (!key)
        return -1;
    for (std::size_t i = 0; i < scene.Joints.size(); ++i)
        if (scene.Joints[i].Key == key)
            return int(i);
    return -1;
}
