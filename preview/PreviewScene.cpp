#include "PreviewScene.h"

#include <algorithm>

std::vector<char> MeshesOfChunkPath(const TPreviewScene& scene, std::span<const TTmdChunk* const> path)
{
    std::vector<char> lit(scene.Meshes.size(), 0);
    auto onPath = [&](const TTmdChunk* chunk) {
        return chunk && std::find(path.begin(), path.end(), chunk) != path.end();
    };
    const TTmdChunk* geometry = nullptr;
    for (std::size_t i = 0; i < scene.Meshes.size(); ++i) {
        const TPreviewMesh& mesh = scene.Meshes[i];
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

int JointOfKey(const TPreviewScene& scene, const void* key)
{
    if (!key)
        return -1;
    for (std::size_t i = 0; i < scene.Joints.size(); ++i)
        if (scene.Joints[i].Key == key)
            return int(i);
    return -1;
}
