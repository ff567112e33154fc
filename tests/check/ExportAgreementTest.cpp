// The export's scene and the check agree: whatever the scene drops, skips or refuses, the
// check has a finding on the same chunk that says why.
#include "CheckTestSupport.h"
#include "Scene.h"
#include "SceneFixtures.h"
#include "TmdWriter.h"
#include "zeltmdlib.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <map>
#include <set>

namespace {

using checktest::TTempFolder;
using namespace tmdwrite;

// The codes that explain each kind of scene warning.
const std::map<TSceneWarningKind, std::set<std::string>> Explains = {
    {wkFacesDropped, {"face-index-out-of-range"}},
    {wkNormalsSkipped, {"normal-count-mismatch", "coordinate-not-finite"}},
    {wkTexCoordsSkipped, {"texcoord-count-mismatch", "coordinate-not-finite"}},
    {wkVerticesDropped, {"coordinate-not-finite"}},
    {wkMatrixNotAffine, {"matrix-not-finite"}},
    {wkMaterialMissing, {"material-number-out-of-range"}},
    {wkTextureMissing, {"texture-missing"}},
    {wkTextureOutside, {"texture-outside-folder"}},
    {wkTextureUnreadable, {"texture-unreadable"}},
    {wkWeightsTruncated, {"skin-many-influences"}},
    {wkWeightsRenormalised, {"skin-weight-sum"}},
    {wkMeshRowsDropped, {"mesh-row-count-mismatch"}},
    {wkBoneAmbiguous, {"duplicate-number"}},
    {wkSkinRefused,
     {"skin-group-count-mismatch", "skin-bone-unresolved", "skin-bone-out-of-range",
      "skin-weight-negative", "skin-empty-group", "skin-weight-sum"}},
};

// One model and what the test demands of it. Model is a factory, so nothing is built until the
// test of that variant runs. An empty Warns asks for no particular warning; warnings that do come
// are still matched against Explains.
struct TVariant {
    const char* Name;
    std::function<TSynthModel()> Model;
    const char* RefusedFor;  // the code that must explain a refused skin; nullptr: the skin binds
    std::optional<TSceneWarningKind> Warns = std::nullopt;  // a warning the scene must give
};

// GoogleTest finds it by argument-dependent lookup and prints the variant's name in failures,
// where it would otherwise dump the struct's bytes.
void PrintTo(const TVariant& v, std::ostream* os)
{
    *os << v.Name;
}

// Starts from a fresh SkinnedModel each time, so the damage of one variant cannot reach another.
// The fixture must hold a mesh, since damage is given *m.Mesh.
TSynthModel Skinned(const std::function<void(TSynthMesh&)>& damage)
{
    TSynthModel m = scenefix::SkinnedModel();
    damage(*m.Mesh);
    return m;
}

// A variant has either a RefusedFor code or the warning it is about; intact, several_meshes and
// sample have neither. The names end up in the test names, so they must be unique and made of
// letters, digits and underscores.
const TVariant Variants[] = {
    {"intact", [] { return scenefix::SkinnedModel(); }, nullptr},
    {"group_missing", [] { return scenefix::DamagedSkinModel(); }, "skin-group-count-mismatch"},
    {"listed_bone_unknown",
     [] { return Skinned([](TSynthMesh& m) { (*m.SoftBoneIndices)[0] = 99; }); },
     "skin-bone-unresolved"},
    {"pair_past_the_list",
     [] { return Skinned([](TSynthMesh& m) { m.SoftGroups[3][0].BoneIndex = 40; }); },
     "skin-bone-out-of-range"},
    {"negative_weight",
     [] { return Skinned([](TSynthMesh& m) { m.SoftGroups[2][0].Weight = -1; }); },
     "skin-weight-negative"},
    {"weights_adding_up_to_3",
     [] {
         return Skinned([](TSynthMesh& m) {
             // One factor for the whole group keeps the proportions of its weights, so the scene
             // is expected to rescale them with a warning and still bind the skin.
             for (TTmdBoneWeight& pair : m.SoftGroups[2])
                 pair.Weight *= 3;
         });
     },
     nullptr, wkWeightsRenormalised},
    {"vertex_bound_to_nothing",
     [] { return Skinned([](TSynthMesh& m) { m.SoftGroups[5].clear(); }); }, "skin-empty-group"},
    {"vertex_not_finite",
     [] {
         // One NaN coordinate costs the scene that vertex, not the skin, so RefusedFor stays
         // nullptr.
         return Skinned(
             [](TSynthMesh& m) { m.Vertices[4].Y = std::numeric_limits<float>::quiet_NaN(); });
     },
     nullptr, wkVerticesDropped},
    {"world_matrix_not_finite",
     [] {
         TSynthModel m = scenefix::SkinnedModel();
         (*m.Bones[1].World)[0][0] = std::numeric_limits<float>::infinity();
         return m;
     },
     nullptr, wkMatrixNotAffine},
    {"textured", [] { return scenefix::TexturedModel(); }, nullptr, wkTextureMissing},
    {"several_meshes", [] { return scenefix::SeveralMeshesModel(); }, nullptr},
    {"skin_bone_number_two_objects_have",
     [] {
         TSynthModel m = scenefix::SkinnedModel();
         // The copy keeps its Number, so two transform objects now answer to one number.
         TSynthBone twin = m.Bones[2];
         // The NUL is added as a string of its own because a plain literal would end at it.
         twin.Name = "Twin" + std::string(1, '\0');
         m.Bones.push_back(twin);
         return m;
     },
     nullptr, wkBoneAmbiguous},
    {"mesh_rows_past_the_declared_count",
     [] {
         TSynthModel m = scenefix::TexturedModel();
         // Changes the declared count and leaves the rows alone; the warning can come only if the
         // model holds more than one.
         m.MeshRowCount = 1;
         return m;
     },
     nullptr, wkMeshRowsDropped},
    {"sample", [] { return SampleModel(); }, nullptr},
};

class ExportAgreement : public testing::TestWithParam<TVariant> {};

TEST_P(ExportAgreement, EverySceneWarningHasAFindingOnItsChunk)
{
    TTempFolder folder;
    const std::string file = folder.Write("model.TMD", ModelBytes(GetParam().Model()));
    TTmd tmd;
    // Both sides must use this one load: warnings and findings name chunks by pointer, and a
    // second load would give other addresses.
    const TCheckReport report = CheckModelFile(tmd, file);
    ASSERT_TRUE(report.Loaded);
    const TScene scene = BuildScene(tmd, file);

    for (const TSceneWarning& warning : scene.Report.Warnings) {
        const auto codes = Explains.find(warning.Kind);
        if (codes == Explains.end())
            continue;  // a step of the export's own (rescaled normals, unpaired nodes, ...)
        // On the chunk itself, or on one of its lists.
        const auto concerns = [&](const TCheckFinding& f) {
            if (f.Chunk == warning.Chunk)
                return true;
            // A finding may sit on a list, such as coordinate-not-finite on a VERTEXLIST, while
            // the warning names the chunk that holds it. Only direct children are looked at.
            const TTmdChunkList& children = warning.Chunk->Children();
            for (std::int32_t i = 0; i < children.Count(); ++i)
                if (children.Items(i) == f.Chunk)
                    return true;
            return false;
        };
        // concerns dereferences warning.Chunk, so a null must end the test before any_of calls it.
        ASSERT_NE(warning.Chunk, nullptr) << warning.Text;
        const bool explained = std::any_of(
            report.Findings.begin(), report.Findings.end(),
            [&](const TCheckFinding& f) { return concerns(f) && codes->second.count(f.Code); });
        EXPECT_TRUE(explained) << warning.Text;
    }

    // Without this, a fixture that lost its defect would pass: the loop above checks nothing when
    // there are no warnings.
    if (const auto kind = GetParam().Warns) {
        EXPECT_TRUE(std::any_of(scene.Report.Warnings.begin(), scene.Report.Warnings.end(),
                                [&](const TSceneWarning& w) { return w.Kind == *kind; }))
            << "the fixture no longer gives the warning it is about";
    }

    const auto refused = std::find_if(scene.Meshes.begin(), scene.Meshes.end(),
                                      [](const TSceneMesh& m) { return !m.SkinRefusal.empty(); });
    if (!GetParam().RefusedFor) {
        // The streamed text is evaluated only on failure, when refused does point at a mesh; at
        // the end iterator it is not read.
        EXPECT_EQ(refused, scene.Meshes.end()) << refused->SkinRefusal;
        return;
    }
    ASSERT_NE(refused, scene.Meshes.end());
    const TTmdChunk* track = refused->Chunk->SoftSkinTrack();
    const bool said =
        std::any_of(report.Findings.begin(), report.Findings.end(), [&](const TCheckFinding& f) {
            // A mere note is not enough: the code must come on the soft skin track itself, with a
            // severity other than svInfo.
            return f.Chunk == track && f.Code == GetParam().RefusedFor && f.Severity != svInfo;
        });
    EXPECT_TRUE(said) << "the export refuses the skin: " << refused->SkinRefusal;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExportAgreement, testing::ValuesIn(Variants),
                         [](const testing::TestParamInfo<TVariant>& tested) {
                             return std::string(tested.param.Name);
                         });

}  // namespace
