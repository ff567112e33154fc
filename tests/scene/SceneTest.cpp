// The neutral scene of loaded models: hierarchy, matrices, meshes, materials, skins, report.
#include "SceneFixtures.h"
#include "SceneTestUtil.h"

#include "TextureFile.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>

using namespace tmdwrite;
using namespace std::string_literals;

namespace {

// Loads the model into the caller's tmd and builds the scene from it. The scene points at chunks
// of that tmd, so the tmd has to outlive it and must not be loaded again while the scene is in
// use. Without a path no texture can be looked up.
TScene SceneOf(TTmd& tmd, const TSynthModel& model, const TSceneOptions& options = {},
               const std::string& path = {})
{
    LoadSynth(tmd, model);
    return BuildScene(tmd, path, options);
}

std::vector<std::string> NodeNames(const TScene& scene)
{
    std::vector<std::string> names;
    for (const TSceneNode& n : scene.Nodes)
        names.push_back(n.Name);
    return names;
}

// Parents are indices into scene.Nodes, with -1 for a root; they are not bone numbers.
std::vector<int> NodeParents(const TScene& scene)
{
    std::vector<int> parents;
    for (const TSceneNode& n : scene.Nodes)
        parents.push_back(n.Parent);
    return parents;
}

// Points are row vectors, so the translation is row 3.
TSceneVec3 Translation(const TMatrix4& m)
{
    return {m[3][0], m[3][1], m[3][2]};
}

}  // namespace

TEST(Scene, SampleComesOutAsTheWindowShowsIt)
{
    TTmd tmd;
    const TScene scene = SceneOf(tmd, SampleModel());
    // The names come out without the terminating zero that the models store.
    EXPECT_EQ(NodeNames(scene), (std::vector<std::string>{"Root", "Spine", "Head", "ArmL"}));
    EXPECT_EQ(NodeParents(scene), (std::vector<int>{-1, 0, 1, 1}));
    EXPECT_EQ(scene.Roots, (std::vector<int>{0}));
    EXPECT_EQ(scene.Nodes[1].Children, (std::vector<int>{2, 3}));
    EXPECT_EQ(scene.Nodes[2].Number, 3);

    ASSERT_EQ(scene.Meshes.size(), 1u);
    const TSceneMesh& body = scene.Meshes[0];
    EXPECT_EQ(body.Name, "Body");
    EXPECT_EQ(body.Positions().size(), 4u);
    EXPECT_EQ(body.Normals().size(), 4u);
    EXPECT_EQ(body.TexCoords().size(), 4u);
    EXPECT_EQ(body.Triangles().size(), 2u);
    EXPECT_TRUE(Near(body.Positions()[2], {1, 2, -0.5f}));  // Z mirrored by the reader
    EXPECT_EQ(body.Material, 1);                            // MaterialNumber 1 counts from 0
    EXPECT_EQ(body.Node, -1);  // the mesh item pairs with no transform object

    ASSERT_EQ(scene.Materials.size(), 2u);
    EXPECT_EQ(scene.Materials[0].Name, "Skin");
    EXPECT_EQ(scene.Materials[0].TextureName, "face.tga");
    EXPECT_EQ(scene.Materials[1].BaseColor,
              (std::array<float, 4>{0.25f, 0.35f, 0.7f, 1}));  // row 1

    // The soft track binds: numbers 1, 2, 3 are Root, Spine, Head.
    ASSERT_EQ(body.Skin, 0);
    const TSceneSkin& skin = scene.Skins[0];
    // Joints are node indices counted from 0, while the track lists bone numbers counted from 1.
    EXPECT_EQ(skin.Joints, (std::vector<int>{0, 1, 2}));
    // Follows the path from the object track down to the soft skin chunk and compares pointers:
    // the skin must refer to this very chunk, not to one like it.
    EXPECT_EQ(skin.Chunk, tmd.Main()
                              ->ObjectBlock()
                              ->ObjectTrack()
                              ->Items(4)
                              ->Children()
                              .Find(ID_MESHROW)
                              ->Children()
                              .Find(ID_STANDARDMESH)
                              ->Children()
                              .Find(ID_SOFTSKINTRACK));
    // Each vertex has four slots sorted by falling weight, and slots without a bone hold weight 0.
    ASSERT_EQ(skin.VertexWeights.size(), 4u);
    EXPECT_EQ(skin.VertexJoints[2][0], 2);  // 0.75 on Head first
    EXPECT_FLOAT_EQ(skin.VertexWeights[2][0], 0.75f);
    EXPECT_EQ(skin.VertexJoints[2][1], 1);
    EXPECT_FLOAT_EQ(skin.VertexWeights[2][1], 0.25f);
    EXPECT_FLOAT_EQ(skin.VertexWeights[2][2], 0.0f);

    // No model path: the texture cannot be found, and the report says where.
    ASSERT_EQ(Kinds(scene), (std::vector<TSceneWarningKind>{wkTextureMissing}));
    EXPECT_EQ(scene.Report.Warnings[0].Offset, scene.Materials[0].Chunk->Offset());
    EXPECT_NE(scene.Report.Lines()[0].find("MATERIAL at 0x"), std::string::npos);
}

TEST(Scene, MatricesMirrorIntoRightHandedSpaceAndAgreeUnderBothReadings)
{
    TTmd tmd;
    // The expected values are the same for both passes, so an error in either reading shows up.
    // Each pass loads the model anew into the same tmd, after the previous scene is gone.
    for (TNodeMatrix reading : {nmWorld, nmLocal}) {
        TSceneOptions options;
        options.NodeMatrix = reading;
        const TScene scene = SceneOf(tmd, scenefix::SkinnedModel(), options);
        ASSERT_EQ(scene.Nodes.size(), 4u);
        // Head: stored translation (-0.3, 3, 0.75), rotation 25 degrees about Z.
        const TSceneNode& head = scene.Nodes[2];
        // The mirror negates the Z of the translation but leaves a turn about Z as it is; a turn
        // about Y, which does change, has its own test below.
        EXPECT_TRUE(Near(Translation(head.World), {-0.3f, 3, -0.75f}));
        const float c = std::cos(25 * 3.14159265f / 180), s = std::sin(25 * 3.14159265f / 180);
        EXPECT_TRUE(
            Near(head.World, {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {-0.3f, 3, -0.75f, 1}}}));
        // Whichever matrix was read, the other must be derived so that local times parent world
        // gives world again.
        for (const TSceneNode& node : scene.Nodes) {
            const TMatrix4 composed =
                node.Parent < 0 ? node.Local
                                : MultiplyMatrices(node.Local, scene.Nodes[node.Parent].World);
            EXPECT_TRUE(Near(composed, node.World)) << node.Name;
        }
        // The streamed text is evaluated only when the check fails, and then the report has at
        // least one line; an empty report is not indexed.
        EXPECT_TRUE(scene.Report.Empty()) << scene.Report.Lines()[0];
    }
}

TEST(Scene, RotationMirroredWithTheVertices)
{
    // A bone at stored (1, 0, 2) turned 90 degrees about Y; a vertex one unit along its local
    // X lands, as stored, at (1, 0, 1): mirrored it must be (1, 0, -1) in the scene.
    TSynthModel m;
    TSynthBone b;
    b.Name = "B"s;
    b.Number = 1;
    // Row 0 sends the local X axis to stored -Z. Mirroring only the translation would put the
    // point at (1, 0, -3) instead of (1, 0, -1), so the test tells a full mirror from a partial
    // one.
    b.World = TMatrix43{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {1, 0, 2}}};
    m.Bones.push_back(b);
    TTmd tmd;
    const TScene scene = SceneOf(tmd, m);
    EXPECT_TRUE(Near(TransformPoint(scene.Nodes[0].World, {1, 0, 0}), {1, 0, -1}));
    const auto inverse = InverseAffine(scene.Nodes[0].World);
    ASSERT_TRUE(inverse);
    EXPECT_TRUE(Near(MultiplyMatrices(*inverse, scene.Nodes[0].World), IdentityMatrix4));
    // A matrix of zeros has no inverse, and the result is empty instead of a matrix with
    // infinities.
    EXPECT_FALSE(InverseAffine(TMatrix4{}));
    TMatrix4 tiny = IdentityMatrix4;
    // The inverse would need 1e39 on its diagonal, which is beyond the largest float of about
    // 3.4e38.
    tiny[0][0] = tiny[1][1] = tiny[2][2] = 1e-39f;  // invertible, but not in single precision
    EXPECT_FALSE(InverseAffine(tiny));
}

TEST(Scene, SkinWeightsKeepTheFourLargestAndAddUpToOne)
{
    TSynthModel m = scenefix::SkinnedModel();
    // ArmR copies the matrices and the parent of ArmL; only its name and number must differ for it
    // to be found as a bone of its own.
    m.Bones.push_back(m.Bones[3]);
    m.Bones.back().Name = "ArmR\0"s;
    m.Bones.back().Number = 5;
    // Lands at position 4 of the list, which is the index the group below uses for it.
    m.Mesh->SoftBoneIndices->push_back(5);
    // Five bones, one of them twice: the two halves of bone 2 join into 0.3.
    m.Mesh->SoftGroups[0] = {{0, 0.1f}, {1, 0.15f}, {2, 0.2f}, {3, 0.05f}, {4, 0.25f}, {1, 0.15f}};
    TTmd tmd;
    const TScene scene = SceneOf(tmd, m);
    ASSERT_EQ(scene.Skins.size(), 1u);
    const TSceneSkin& skin = scene.Skins[0];
    EXPECT_EQ(skin.TruncatedVertices, 1);
    // Sorted by weight: 0.3, 0.25, 0.2 and 0.1. Position 3 with 0.05 is the smallest of the five
    // and falls out.
    EXPECT_EQ(skin.VertexJoints[0], (std::array<std::uint16_t, 4>{1, 4, 2, 0}));
    // Added up in double, so the check measures the stored weights and not the rounding of the
    // sum.
    const double sum = double(skin.VertexWeights[0][0]) + skin.VertexWeights[0][1] +
                       skin.VertexWeights[0][2] + skin.VertexWeights[0][3];
    EXPECT_NEAR(sum, 1.0, 1e-7);
    // What remains is divided by its own sum, 0.3 + 0.25 + 0.2 + 0.1 = 0.85.
    EXPECT_NEAR(skin.VertexWeights[0][0], 0.3 / 0.85, 1e-6);  // 0.05 dropped
    for (const auto& weights : skin.VertexWeights)
        EXPECT_NEAR(double(weights[0]) + weights[1] + weights[2] + weights[3], 1.0, 1e-7);
    // 0.9 in all: renormalised, and said so.
    EXPECT_EQ(Kinds(scene),
              (std::vector<TSceneWarningKind>{wkWeightsRenormalised, wkWeightsTruncated}));
    // Inverse bind matrices undo the joints' worlds.
    for (std::size_t j = 0; j < skin.Joints.size(); ++j)
        EXPECT_TRUE(
            Near(MultiplyMatrices(scene.Nodes[skin.Joints[j]].World, skin.InverseBindMatrices[j]),
                 IdentityMatrix4));
}

TEST(Scene, InconsistentSkinsAreRefusedWithTheirReason)
{
    // One row is one fault: Damage spoils a fresh skinned model, Options choose how it is read,
    // and Reason must appear both on the mesh and in the warning.
    struct TCase {
        const char* What;
        std::function<void(TSynthModel&)> Damage;
        TSceneOptions Options;
        const char* Reason;
    };
    // The list 1, 2, 3, 4 read as indices from 0 runs past the last of the four bones, so the
    // undamaged model is refused at 4.
    TSceneOptions byIndex;
    byIndex.BoneReference = brIndex;
    // The model keeps its intact soft track in the rigid case, so the faulty rigid track has to be
    // chosen explicitly.
    TSceneOptions rigidOnly;
    rigidOnly.SkinSource = ssRigid;
    const TCase cases[] = {
        {"a group short",
         [](TSynthModel& m) { m.Mesh->SoftGroups.pop_back(); },
         {},
         "11 weight groups for 12 vertices"},
        {"pair outside the list",
         [](TSynthModel& m) { m.Mesh->SoftGroups[5][1].BoneIndex = 4; },
         {},
         "vertex 5 names bone 4 outside the 4 listed bones"},
        {"listed bone without object",
         [](TSynthModel& m) { (*m.Mesh->SoftBoneIndices)[3] = 9; },
         {},
         "listed bone 9 names no transform object"},
        {"numbers read as indices", [](TSynthModel&) {}, byIndex,
         "listed bone 4 names no transform object"},
        {"no positive weight",
         [](TSynthModel& m) {
             // The pair names a valid bone, so only the missing weight can be the reason.
             m.Mesh->SoftGroups[0] = {{0, 0.0f}};
         },
         {},
         "vertex 0 has no positive weight"},
        {"negative weight",
         [](TSynthModel& m) {
             // The two weights still add up to 1; a check of the sum alone would let this group
             // pass.
             m.Mesh->SoftGroups[1] = {{0, -1.0f}, {1, 2.0f}};
         },
         {},
         "vertex 1 has a negative or non-finite weight"},
        {"rigid assignments short",
         [](TSynthModel& m) {
             // Both assignments point at the one listed bone and are valid in themselves. The
             // fault is that there are 2 for 12 vertices.
             m.Mesh->RigidBoneIndices = std::vector<std::int32_t>{1};
             m.Mesh->RigidAssignments = {0, 0};
         },
         rigidOnly, "2 bone assignments for 12 vertices"},
        {"singular joint",
         [](TSynthModel& m) { m.Bones[2].World = TMatrix43{}; },
         {},
         "joint Head has a singular matrix"},
    };
    for (const TCase& c : cases) {
        TSynthModel m = scenefix::SkinnedModel();
        c.Damage(m);
        TTmd tmd;
        const TScene scene = SceneOf(tmd, m, c.Options);
        // A refused skin costs the mesh only its binding: the mesh stays in the scene, and no skin
        // is left behind.
        ASSERT_EQ(scene.Meshes.size(), 1u) << c.What;
        EXPECT_EQ(scene.Meshes[0].Skin, -1) << c.What;
        EXPECT_TRUE(scene.Skins.empty()) << c.What;
        EXPECT_EQ(scene.Meshes[0].SkinRefusal, c.Reason) << c.What;
        const auto& warnings = scene.Report.Warnings;
        // Searched by kind and not taken by position, so other warnings beside the refusal do not
        // disturb the test.
        const auto refusal =
            std::find_if(warnings.begin(), warnings.end(),
                         [](const TSceneWarning& w) { return w.Kind == wkSkinRefused; });
        ASSERT_NE(refusal, warnings.end()) << c.What;
        EXPECT_NE(refusal->Text.find(c.Reason), std::string::npos) << c.What;
        ASSERT_NE(refusal->Chunk, nullptr);
        EXPECT_TRUE(refusal->Chunk->Id() == ID_SOFTSKINTRACK ||
                    refusal->Chunk->Id() == ID_RIGIDSKINTRACK);
    }
}

TEST(Scene, RigidTrackBindsWhenChosenOrAlone)
{
    TSynthModel m = scenefix::SkinnedModel();
    // With the soft track gone, the default options have to fall back on the rigid one.
    m.Mesh->SoftBoneIndices.reset();
    // The order differs from the bone order on purpose of the check below: assignments are
    // positions in this list, so 0 means bone 4 (node 3) and 1 means bone 2 (node 1).
    m.Mesh->RigidBoneIndices = std::vector<std::int32_t>{4, 2};
    m.Mesh->RigidAssignments = std::vector<std::int32_t>(12, 1);
    m.Mesh->RigidAssignments[0] = 0;
    TTmd tmd;
    const TScene scene = SceneOf(tmd, m);
    ASSERT_EQ(scene.Skins.size(), 1u);
    EXPECT_EQ(scene.Skins[0].Joints, (std::vector<int>{3, 1}));
    EXPECT_EQ(scene.Skins[0].VertexJoints[0][0], 0);
    EXPECT_EQ(scene.Skins[0].VertexJoints[1][0], 1);
    // A rigid vertex follows one bone, so its full weight sits in the first slot.
    EXPECT_EQ(scene.Skins[0].VertexWeights[1], (std::array<float, 4>{1, 0, 0, 0}));

    // Asking for no skin must win even over a track that would bind.
    TSceneOptions none;
    none.SkinSource = ssNone;
    EXPECT_TRUE(SceneOf(tmd, m, none).Skins.empty());
}

TEST(Scene, DoubtfulMeshDataIsSkippedAndReported)
{
    TSynthModel m = scenefix::TexturedModel();
    // The two bad faces cover both ends of the range: 4 is one past the last vertex, and -1 lies
    // below the first.
    m.Mesh->Faces.push_back({0, 1, 4});  // corner past the 4 vertices
    m.Mesh->Faces.push_back({-1, 1, 2});
    // Three normals and five texture coordinates for four vertices: a list that is too short or
    // too long cannot be matched to the vertices and is left out as a whole.
    m.Mesh->Normals.pop_back();
    m.Mesh->TextureVertices.push_back({0, 0, 0});
    m.MoreMeshRows[0].MaterialNumber = 7;
    // Length 2 still has a direction, so this normal is rescaled and not skipped.
    m.MoreMeshRows[0].Normals[0] = {0, 0, -2};
    m.MoreMeshRows[0].TextureVertices[1].Y = std::numeric_limits<float>::infinity();
    TSynthMesh empty;
    m.MoreMeshRows.push_back(empty);
    // A copy of the second mesh with its faults. Since the mesh ends up skipped, those faults
    // bring no warnings of their own, only the dropped vertex and the skipped mesh.
    TSynthMesh notFinite = m.MoreMeshRows[0];
    notFinite.Vertices[2].X = std::numeric_limits<float>::quiet_NaN();
    m.MoreMeshRows.push_back(notFinite);
    TTmd tmd;
    const TScene scene = SceneOf(tmd, m);
    ASSERT_EQ(scene.Meshes.size(), 2u);
    const TSceneMesh& board = scene.Meshes[0];
    EXPECT_EQ(board.Triangles().size(), 2u);
    EXPECT_TRUE(board.Normals().empty());
    EXPECT_TRUE(board.TexCoords().empty());
    // The number is that of the stored mesh row, and the first row has none. Skipped rows count
    // too, which is why the last warning speaks of #3.
    EXPECT_EQ(scene.Meshes[1].Name, "Sign #1");
    EXPECT_EQ(scene.Meshes[1].Material, -1);
    // Warnings follow the work: materials first, then the meshes in row order. The first four
    // concern the texture and the board, the next three the second mesh, then come the empty mesh
    // and the one that lost its faces.
    EXPECT_EQ(Kinds(scene),
              (std::vector<TSceneWarningKind>{wkTextureMissing, wkFacesDropped, wkNormalsSkipped,
                                              wkTexCoordsSkipped, wkNormalsRescaled,
                                              wkTexCoordsSkipped, wkMaterialMissing, wkMeshSkipped,
                                              wkVerticesDropped, wkMeshSkipped}));
    EXPECT_TRUE(scene.Meshes[1].TexCoords().empty());
    // Both faces of the quad use the vertex that is not finite.
    EXPECT_EQ(scene.Report.Warnings.back().Text, "mesh Sign #3 has no faces; not exported");
    EXPECT_EQ(scene.Report.Warnings[1].Text,
              "2 faces of Sign with a corner outside its 4 vertices dropped");
    EXPECT_EQ(scene.Report.Warnings[1].Chunk->Id(), ID_FACELIST);
    EXPECT_EQ(scene.Report.Warnings[2].Text, "3 normals for the 4 vertices of Sign; skipped");
}

// The vertex goes with the faces that use it; every other face, and every list per vertex
// (normals, texture coordinates, skin weights), stays as it is, numbered anew.
TEST(Scene, VerticesThatAreNotFiniteTakeOnlyTheirFacesAlong)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TTmd intactTmd;
    // The undamaged scene serves as the reference for both cases. Its tmd is separate, so loading
    // the spoilt models does not touch it.
    const TScene intact = SceneOf(intactTmd, scenefix::SkinnedModel());
    ASSERT_TRUE(intact.Report.Empty());
    const TSceneMesh& whole = intact.Meshes.at(0);
    const TSceneSkin& wholeSkin = intact.Skins.at(0);
    struct TCase {
        std::vector<std::uint32_t> Spoilt;  // vertices made NaN
        const char* Text;
    };
    // Vertex 4 is in the middle ring and is used by 3 faces below and 3 above. Vertices 0 and 1
    // are used by 3 faces each, but share the face 0, 1, 5, so 5 faces go.
    const TCase cases[] = {
        {{4},
         "mesh Body has 1 vertex that is not a finite number; it and the 6 faces using "
         "it dropped"},
        // One face uses both.
        {{0, 1},
         "mesh Body has 2 vertices that are not finite numbers; they and the 5 faces "
         "using them dropped"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TSynthModel m = scenefix::SkinnedModel();
        // One bad coordinate is enough to lose the whole vertex.
        for (std::uint32_t v : c.Spoilt)
            m.Mesh->Vertices[v].Z = nan;
        TTmd tmd;
        const TScene scene = SceneOf(tmd, m);
        ASSERT_EQ(Kinds(scene), (std::vector<TSceneWarningKind>{wkVerticesDropped}));
        EXPECT_EQ(scene.Report.Warnings[0].Text, c.Text);
        EXPECT_EQ(scene.Report.Warnings[0].Chunk->Id(), ID_VERTEXLIST);
        ASSERT_EQ(scene.Meshes.size(), 1u);
        ASSERT_EQ(scene.Skins.size(), 1u);
        const TSceneMesh& mesh = scene.Meshes[0];
        const TSceneSkin& skin = scene.Skins[0];

        // Maps new vertex numbers to old ones. With vertex 4 dropped, new number 4 stands for the
        // old 5.
        std::vector<std::uint32_t> stored;  // the intact number of each vertex kept
        for (std::uint32_t v = 0; v < whole.Positions().size(); ++v)
            if (std::find(c.Spoilt.begin(), c.Spoilt.end(), v) == c.Spoilt.end())
                stored.push_back(v);
        ASSERT_EQ(mesh.Positions().size(), stored.size());
        ASSERT_EQ(mesh.Normals().size(), stored.size());
        ASSERT_EQ(mesh.TexCoords().size(), stored.size());
        ASSERT_EQ(skin.VertexWeights.size(), stored.size());
        for (std::size_t k = 0; k < stored.size(); ++k) {
            const std::uint32_t v = stored[k];
            EXPECT_TRUE(Near(mesh.Positions()[k], whole.Positions()[v])) << k;
            EXPECT_TRUE(Near(mesh.Normals()[k], whole.Normals()[v])) << k;
            EXPECT_TRUE(Near(mesh.TexCoords()[k], whole.TexCoords()[v])) << k;
            // Compared exactly, since dropping a vertex must move the skin rows and not compute
            // them again.
            EXPECT_EQ(skin.VertexJoints[k], wholeSkin.VertexJoints[v]) << k;
            EXPECT_EQ(skin.VertexWeights[k], wholeSkin.VertexWeights[v]) << k;
        }
        // The faces kept are the intact ones that use no spoilt vertex, in order.
        std::vector<std::array<std::uint32_t, 3>> expected, got;
        for (const TSceneTriangle& f : whole.Triangles())
            if (std::none_of(f.Vertex.begin(), f.Vertex.end(), [&](std::int32_t v) {
                    return std::find(c.Spoilt.begin(), c.Spoilt.end(), std::uint32_t(v)) !=
                           c.Spoilt.end();
                }))
                expected.push_back({std::uint32_t(f.Vertex[0]), std::uint32_t(f.Vertex[1]),
                                    std::uint32_t(f.Vertex[2])});
        // The kept faces carry new numbers and are translated back before the comparison. at()
        // throws on a corner outside the kept vertices, so a face that was not renumbered cannot
        // slip through as an out-of-range read.
        for (const TSceneTriangle& f : mesh.Triangles())
            got.push_back({stored.at(std::size_t(f.Vertex[0])), stored.at(std::size_t(f.Vertex[1])),
                           stored.at(std::size_t(f.Vertex[2]))});
        EXPECT_EQ(got, expected);
    }
}

TEST(Scene, ObjectSpaceMeshesArePlacedByTheirWorldMatrix)
{
    TSynthModel m = scenefix::SeveralMeshesModel();
    // A quarter turn about Z and a move by (10, 0, 1), chosen so that a matrix applied by mistake
    // changes the positions plainly.
    m.MeshWorld = SampleMatrix(90, 10, 0, 1);
    TTmd tmd;
    TSceneOptions options;
    const TScene asStored = SceneOf(tmd, m, options);
    ASSERT_EQ(asStored.Meshes.size(), 3u);
    EXPECT_EQ(asStored.Meshes[2].Name, "Parts #2");
    // The row with two quads; its count shows that the rows were not mixed up.
    EXPECT_EQ(asStored.Meshes[1].Positions().size(), 8u);
    EXPECT_EQ(asStored.Meshes[1].Material, 1);
    // By default the world matrix of the mesh is left alone, and the vertex stays where it is
    // stored.
    EXPECT_TRUE(Near(asStored.Meshes[0].Positions()[1], {1, 0, 0}));

    TTmd tmd2;
    options.MeshSpace = msObject;
    const TScene placed = SceneOf(tmd2, m, options);
    // Stored (1, 0, 0) turned 90 degrees about Z is (0, 1, 0), moved by (10, 0, 1): (10, 1, 1) stored.
    EXPECT_TRUE(Near(placed.Meshes[0].Positions()[1], {10, 1, -1}));
    // The normal is mirrored from -Z to +Z. The turn about Z does not change it, and the
    // translation must not reach a direction.
    EXPECT_TRUE(Near(placed.Meshes[0].Normals()[1], {0, 0, 1}));
}

TEST(Scene, TextureFilesAreFoundOnlyInsideTheModelsFolder)
{
    // The process number keeps test runs at the same time out of each other's folders.
    const std::filesystem::path top =
        std::filesystem::path(::testing::TempDir()) / ("scene-tex-" + std::to_string(::getpid()));
    const std::filesystem::path dir = top / "model";
    std::filesystem::create_directories(dir / "Maps");
    std::filesystem::create_directories(top / "private");
    // The files hold a single letter, because the lookup judges name, place and kind but not the
    // picture.
    for (const std::filesystem::path& name : {dir / "Wood.PNG", dir / "Maps" / "stone.png",
                                              top / "private" / "key.png", top / "beside.png"})
        std::ofstream(name) << "x";
    // Opening a pipe for reading would wait for a writer, so the lookup must tell from the file's
    // kind that it is not a texture.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    // A sparse file just over the limit costs no disk.
    std::ofstream(dir / "big.png").close();
    std::filesystem::resize_file(dir / "big.png", TextureFileLimit + 1);
    // This file is never created; only its folder matters to the lookup.
    const std::string model = (dir / "m.TMD").string();
    // Stored is the name as a material gives it. Found stays empty when no path may come back; an
    // entry that exists but cannot be used still reports its path.
    struct TCase {
        std::string Stored;
        TTextureProblem Problem;
        std::string Found;  // relative to the model's folder
    };
    const TCase cases[] = {
        {"Wood.PNG", tpNone, "Wood.PNG"},
        {"wood.png", tpNone, "Wood.PNG"},               // letter case ignored
        {"C:\\art\\wood.png", tpNone, "Wood.PNG"},      // a Windows path: its file name here
        {"D:\\Work\\Maps\\stone.png", tpMissing, ""},   // only its file name, not here
        {"maps\\STONE.png", tpNone, "Maps/stone.png"},  // every part ignoring case
        {".\\Maps\\..\\Wood.PNG", tpNone, "Wood.PNG"},  // stays inside
        {"..\\private\\key.png", tpOutside, ""},
        {"Maps/../../beside.png", tpOutside, ""},
        {"/etc/passwd", tpMissing, ""},  // absolute: only its file name, looked for here
        {"stone.png", tpMissing, ""},    // not beside the model
        {"pipe.png", tpNotRegular, "pipe.png"},
        {"Maps", tpNotRegular, "Maps"},
        {"big.png", tpTooLarge, "big.png"},
    };
    // Each case runs with the shared folder object and with one of its own. Within a pass the
    // object is used again from case to case, so whatever it keeps must not change later answers.
    TTextureFolders own;
    for (TTextureFolders* folders : {&SharedTextureFolders(), &own})
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Stored);
            const TTextureLookup found = FindTexture(model, c.Stored, *folders);
            EXPECT_EQ(found.Problem, c.Problem);
            EXPECT_EQ(found.Path, c.Found.empty() ? "" : (dir / c.Found).string());
        }
    // One file under several names is one file.
    EXPECT_EQ(FindTexture(model, "wood.png").Id, FindTexture(model, "./Maps/../Wood.PNG").Id);
    EXPECT_NE(FindTexture(model, "wood.png").Id, FindTexture(model, "maps/stone.png").Id);
    std::filesystem::remove_all(top);
}

TEST(Scene, TextureFilesAreReadWholeOrNotAtAll)
{
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("scene-read-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "t.png") << "bytes";
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    // The plain case: the bytes come back complete and unchanged.
    EXPECT_EQ(ReadTextureFile((dir / "t.png").string()).Bytes, "bytes");
    EXPECT_EQ(ReadTextureFile((dir / "pipe.png").string()).Fault, "is not a regular file");
    EXPECT_EQ(ReadTextureFile((dir / "none.png").string()).Fault,
              "cannot be opened (No such file or directory)");
    // The kernel's files say size 0 and hold more, or refuse small reads.
    const TTextureBytes status = ReadTextureFile("/proc/self/status");
    EXPECT_EQ(status.Fault, "changed while it was read, or its size is unknown");
    EXPECT_TRUE(status.Bytes.empty());
    // This file accepts only reads in multiples of 8 bytes, so the failure comes from the read
    // itself after a successful open.
    EXPECT_EQ(ReadTextureFile("/proc/self/pagemap").Fault, "cannot be read (Invalid argument)");
    std::filesystem::remove_all(dir);
}

// Each of the 50000 bones is the child of the one before. Loading, building and walking the tree
// one call per level would risk running out of stack.
TEST(Scene, DeepChainsBuildWithoutRecursion)
{
    TTmd tmd;
    // The chain is written straight through the writer and not as a TSynthModel, so this test
    // loads the stream itself and does without SceneOf.
    const std::string bytes = Bytes([](TTmdWriter& w) {
        w.Header();
        WriteBoneChain(w, 50000);
    });
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    // Writing left the position at the end; without going back the loader would find nothing to
    // read.
    stream.SetPosition(0);
    tmd.LoadFromStream(stream);
    const TScene scene = BuildScene(tmd, {});
    ASSERT_EQ(scene.Nodes.size(), 50000u);
    EXPECT_EQ(scene.Roots, (std::vector<int>{0}));
    EXPECT_EQ(scene.Nodes.back().Parent, 49998);
    // The walk over the finished tree must cope with the depth as well, and in a chain it ends at
    // the deepest node.
    EXPECT_EQ(scene.PreOrder().back(), 49999);
}

namespace {

// A mesh long enough to be checked in several ranges at once.
TSynthMesh LongMesh(std::int32_t count)
{
    TSynthMesh mesh;
    for (std::int32_t i = 0; i < count; ++i) {
        const float f = float(i);
        mesh.Vertices.push_back({f * 0.001f, -f * 0.002f, 1 + f * 0.0005f});
        mesh.Normals.push_back({0, 1, 0});
        mesh.TextureVertices.push_back({f * 1e-6f, 0.5f, 0});
        // The modulo wraps the last faces to the start, so each vertex is a corner of exactly 3
        // faces. The expected text for a spoilt vertex relies on that; count must be at least 3
        // for the corners to differ.
        mesh.Faces.push_back({i, (i + 1) % count, (i + 2) % count});
    }
    return mesh;
}

}  // namespace

TEST(Scene, FaultsAnywhereInLongListsAreFound)
{
    constexpr std::int32_t Count = 600000;
    // Built once and copied for each case, so each starts without faults.
    const TSynthMesh clean = LongMesh(Count);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct TCase {
        std::int32_t At;  // the element changed
        // Receives the mesh and the value of At, so the same row says where the fault lies and
        // what it is.
        std::function<void(TSynthMesh&, std::int32_t)> Spoil;
        std::vector<TSceneWarningKind> Kinds;
        std::string Text;  // of the last warning
    };
    // The faults sit at the end, in the middle and near both ends, so a range that stops early or
    // is left out would be noticed. A corner equal to Count is the smallest index outside the
    // list.
    const std::vector<TCase> cases = {
        {Count - 1,
         [&](TSynthMesh& m, std::int32_t i) { m.Vertices[i].Y = nan; },
         {wkVerticesDropped},
         "mesh Mesh has 1 vertex that is not a finite number; it and the 3 faces using it "
         "dropped"},
        {Count / 2 + 7,
         [](TSynthMesh& m, std::int32_t i) { m.Faces[i].C = Count; },
         {wkFacesDropped},
         "1 face of Mesh with a corner outside its 600000 vertices dropped"},
        {Count - 1,
         [](TSynthMesh& m, std::int32_t i) {
             // A zero normal cannot be rescaled, so one of them makes the mesh lose the whole
             // list.
             m.Normals[i] = {0, 0, 0};
         },
         {wkNormalsSkipped},
         "a normal of Mesh has no direction; normals skipped"},
        {Count - 2,
         [](TSynthMesh& m, std::int32_t i) {
             // The second fault, at element 1, lies far from the first: the count 2 is right only
             // if the results of distant ranges are added together.
             m.Normals[i] = {0, 3, 0};
             m.Normals[1] = {2, 0, 0};
         },
         {wkNormalsRescaled},
         "2 normals of Mesh not of unit length; normalised on export"},
        {Count - 1,
         [&](TSynthMesh& m, std::int32_t i) { m.TextureVertices[i].X = inf; },
         {wkTexCoordsSkipped},
         "texture coordinates of Mesh that are not finite numbers; skipped"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // No mesh name is set, so the messages use the name Mesh.
        TSynthModel model;
        model.Mesh = clean;
        c.Spoil(*model.Mesh, c.At);
        TTmd tmd;
        const TScene scene = SceneOf(tmd, model);
        EXPECT_EQ(Kinds(scene), c.Kinds);
        ASSERT_FALSE(scene.Report.Warnings.empty());
        EXPECT_EQ(scene.Report.Warnings.back().Text, c.Text);
    }
    // The counterpart to the cases: the same mesh without faults must give no warning and keep all
    // its faces, so the checks do not report too much.
    TSynthModel model;
    model.Mesh = clean;
    TTmd tmd;
    const TScene scene = SceneOf(tmd, model);
    EXPECT_TRUE(scene.Report.Empty());
    ASSERT_EQ(scene.Meshes.size(), 1u);
    EXPECT_EQ(scene.Meshes[0].Triangles().size(), std::size_t(Count));
}
