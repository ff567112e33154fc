// The preview's view of real scenes: which meshes a selected chunk lights, where the joints
// stand, and what a skeleton-only or textured model looks like.
#include "GlSupport.h"
#include "PreviewScene.h"
#include "SceneFixtures.h"
#include "SceneTestUtil.h"
#include "UConst.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace {

// The chunk and its ancestors, found by a walk with an explicit stack.
std::vector<const TTmdChunk*> PathTo(const TTmd& tmd, const TTmdChunk* target)
{
    // One level of the walk: a list of sibling chunks and the index of the next one to visit.
    struct TStep {
        const TTmdChunkList* List;
        std::int32_t Next;
    };
    // The root list belongs to no chunk, so at the top of the loop path is one entry shorter than
    // stack, and each later list on the stack holds the children of the path entry one place
    // before it.
    std::vector<TStep> stack{{&tmd.Chunks(), 0}};
    std::vector<const TTmdChunk*> path;
    while (!stack.empty()) {
        TStep& top = stack.back();
        // A used-up list goes together with the chunk that owns it. The root list has no owner,
        // hence the test for an empty path.
        if (top.Next >= top.List->Count()) {
            stack.pop_back();
            if (!path.empty())
                path.pop_back();
            continue;
        }
        // Next moves on before the children are pushed, because push_back may reallocate the stack
        // and leave top dangling; top is not used after that.
        const TTmdChunk* chunk = top.List->Items(top.Next++);
        path.push_back(chunk);
        // Reversed, the result starts at the target and ends at its outermost ancestor.
        if (chunk == target)
            return {path.rbegin(), path.rend()};
        stack.push_back({&chunk->Children(), 0});
    }
    return {};
}

TEST(PreviewSceneOf, SelectedChunksLightTheirMeshOrTheWholeGeometry)
{
    TTmd tmd;
    LoadSynth(tmd, scenefix::SeveralMeshesModel());
    const TScene scene = BuildScene(tmd, "");
    const TPreviewScene view = PreviewSceneOf(scene);
    ASSERT_EQ(view.Meshes.size(), 3u);
    const TTmdObjectContainer* geometry = scene.Meshes[0].Object;
    const TTmdMeshRow* row1 = geometry->MeshRows(1);
    const TTmdChunk* material = tmd.Main()->ObjectBlock()->MaterialTrack()->Children().Items(0);
    struct TCase {
        const char* What;
        const TTmdChunk* Selected;
        // One flag per entry of view.Meshes, in the same order: {0, 1, 0} lights the second mesh
        // alone.
        std::vector<char> Lit;
    };
    const TCase cases[] = {
        {"GEOMETRY", geometry, {1, 1, 1}},
        {"its name", geometry->Name(), {1, 1, 1}},
        {"mesh row 1", row1, {0, 1, 0}},
        {"mesh row 1's mesh", row1->StandardMesh(), {0, 1, 0}},
        {"mesh row 1's vertices", row1->StandardMesh()->VertexList(), {0, 1, 0}},
        {"mesh row 2's faces", geometry->MeshRows(2)->StandardMesh()->FaceList(), {0, 0, 1}},
        {"a material", material, {0, 0, 0}},
        {"MAIN", tmd.Main(), {0, 0, 0}},
    };
    for (const TCase& c : cases) {
        const std::vector<const TTmdChunk*> path = PathTo(tmd, c.Selected);
        ASSERT_FALSE(path.empty()) << c.What;
        EXPECT_EQ(MeshesOfChunkPath(view, path), c.Lit) << c.What;
    }
    EXPECT_EQ(view.Meshes[1].Colour, scene.Materials[1].BaseColor);
    // The index counts differ, 6 against 12, so the last two meshes cannot trade places unnoticed.
    EXPECT_EQ(view.Meshes[2].Indices.size(), 6u);
    EXPECT_EQ(view.Meshes[1].Indices.size(), 12u);
}

TEST(PreviewSceneOf, JointsStandAtTheNodesWorldPositionsUnderTheirParents)
{
    TTmd tmd;
    LoadSynth(tmd, tmdwrite::SampleModel());
    const TScene scene = BuildScene(tmd, "");
    const TPreviewScene view = PreviewSceneOf(scene);
    // Joint i has to stand for node i: the loop compares both lists by index, and Parent as well
    // as JointOfKey use that same numbering.
    ASSERT_EQ(view.Joints.size(), scene.Nodes.size());
    ASSERT_EQ(view.Joints.size(), 4u);
    for (std::size_t i = 0; i < scene.Nodes.size(); ++i) {
        const TSceneNode& node = scene.Nodes[i];
        const TSceneVec3 origin = TransformPoint(node.World, {0, 0, 0});
        EXPECT_TRUE(Near(view.Joints[i].Position, origin)) << i;
        EXPECT_EQ(view.Joints[i].Parent, node.Parent);
        EXPECT_EQ(JointOfKey(view, node.XFormObject), int(i));
    }
    EXPECT_EQ(JointOfKey(view, nullptr), -1);
    // The same bone of another load is another object.
    TTmd other;
    LoadSynth(other, tmdwrite::SampleModel());
    EXPECT_EQ(JointOfKey(view, BuildScene(other, "").Nodes[0].XFormObject), -1);
}

TEST(PreviewSceneOf, AModelWithoutMeshesShowsItsSkeleton)
{
    tmdwrite::TSynthModel model = tmdwrite::SampleModel();
    model.Mesh.reset();
    TTmd tmd;
    LoadSynth(tmd, model);
    const TScene scene = BuildScene(tmd, "");
    const TPreviewScene view = PreviewSceneOf(scene);
    EXPECT_TRUE(view.Meshes.empty());
    // Joints alone are enough to make a scene count as not empty.
    EXPECT_FALSE(view.Empty());
    TGlTarget target(QSize(160, 160));
    ASSERT_TRUE(target.Ready());
    // Upload comes before Fit because the camera is fitted to the bounds the renderer reports. The
    // aspect of 1.0 matches the square 160 x 160 target.
    target.Renderer().Upload(view);
    TPreviewCamera camera;
    camera.Fit(target.Renderer().Bounds(), 1.0f);
    TPreviewOptions options;
    options.Grid = false;
    const QImage image = target.Render(camera, options);
    int markers = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);  // the joint colour
            // Each pixel adds 0 or 1. A tolerance of 2 lets red run from 75 to 79 and green from
            // 215 to 219.
            markers +=
                std::abs(qRed(p) - 77) <= 2 && std::abs(qGreen(p) - 217) <= 2 && qBlue(p) >= 253;
        }
    EXPECT_GE(markers, 4 * 7 * 7 - 20);  // four markers of 7 x 7 pixels, a few drawn over by bones

    TTmd nothing;
    LoadSynth(nothing, tmdwrite::TSynthModel{});
    EXPECT_TRUE(PreviewSceneOf(BuildScene(nothing, "")).Empty());
}

TEST(PreviewSceneOf, TexturesAreDrawnTheWayUpTheSceneCountsV)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::vector<std::string> paths = scenefix::WriteAllFixtures(folder);
    std::string textured;
    // The slash in the suffix makes the whole file name match, not just its ending.
    for (const std::string& p : paths)
        if (p.ends_with("/textured.TMD"))
            textured = p;
    ASSERT_FALSE(textured.empty());
    TTmd tmd;
    tmd.LoadFromFile(textured);
    TGlTarget target(QSize(200, 200));
    ASSERT_TRUE(target.Ready());
    TPreviewCamera camera;
    // With a 40 degree view from 3 units away, half the picture height covers 3 * tan(20) = 1.092
    // units. So x -0.75 lands at 100 * (1 - 0.75 / 1.092) = 31, and y 0.125, which is 0.375 below
    // the centre, at 100 * (1 + 0.375 / 1.092) = 134.
    camera.LookAt({0, 0.5f, 3}, {0, 0.5f, 0}, 40.0f);
    // The board spans x -1..1 and y 0..1 facing +Z; its 4 x 4 checker has a dark texel in
    // the bottom-left corner of the image. Texel centres on screen: x -0.75 and -0.25 at y 0.125.
    const QPoint first(31, 134), second(77, 134);
    // The bottom and top rows of a four-row checker start with opposite texels, so counting V from
    // the other end swaps dark and light at both points.
    for (TUvOrigin origin : {uoBottomLeft, uoTopLeft}) {
        TSceneOptions options;
        options.UvOrigin = origin;
        const TScene scene = BuildScene(tmd, textured, options);
        ASSERT_FALSE(scene.Materials.empty());
        ASSERT_FALSE(scene.Materials[0].TexturePath.empty());
        target.Renderer().Upload(PreviewSceneOf(scene));
        const QImage image = target.Render(camera, MeshesOnly());
        const bool darkFirst = origin == uoBottomLeft;
        EXPECT_EQ(qRed(image.pixel(first)) < 120, darkFirst) << qRed(image.pixel(first));
        EXPECT_EQ(qRed(image.pixel(second)) < 120, !darkFirst) << qRed(image.pixel(second));
        EXPECT_GT(qRed(image.pixel(first)), qBlue(image.pixel(first)));  // wood, not grey
    }
}

}  // namespace
