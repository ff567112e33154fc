// Import of a glTF's meshes into a copy of their model: the identity with the export, edits
// that come back where they were made, counts that change, every kind of primitive and
// accessor, and hostile files that are refused without a read outside them.
#include "TempFolder.h"
#include "SceneFixtures.h"
#include "SceneTestUtil.h"

#include "Export.h"
#include "Import.h"
#include "ModelCheck.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <limits>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Owns a fresh folder for one test and deletes it with all it holds on destruction. The recursive
// delete does not follow symbolic links, which matters because one hostile case puts a link to a
// system folder in here.
class TFolder {
public:
    TFolder()
    {
        // mkdtemp replaces the six X in place, so it needs a writable string of its own and not a
        // temporary. The result is read back from the same buffer.
        std::string pattern = (fs::temp_directory_path() / "velmaro-import-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    ~TFolder() { fs::remove_all(FPath); }
    // An empty name gives the folder itself with a trailing separator, which is how the tests pass
    // or list the whole folder.
    std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
    fs::path FPath;
};

// Copies through memcpy because the offset need not be aligned for a 32-bit read. The bytes are
// taken in the host's order, and the caller must make sure that four bytes exist at the offset.
std::uint32_t U32(const std::string& b, std::size_t at)
{
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A .glb as its document and binary chunk, to edit and write back.
struct TGlb {
    json Doc;
    std::string Bin;

    // The file header takes 12 bytes, then each chunk is a length, a type and its data. So the
    // JSON length is at 12 and its text at 20. With a text of 100 bytes the binary chunk's length
    // is at 120 and its data at 128. Bin stays empty when the file ends after the JSON.
    static TGlb Read(const std::string& path)
    {
        const std::string b = ReadTextFile(path);
        TGlb glb;
        const std::uint32_t length = U32(b, 12);
        glb.Doc = json::parse(b.substr(20, length));
        if (20 + length < b.size())
            glb.Bin = b.substr(28 + length, U32(b, 20 + length));
        return glb;
    }

    // Builds the whole file anew from Doc and Bin, so the lengths in the header and in both chunks
    // follow whatever was edited. Only the JSON inside is taken as it stands, which lets a test
    // write a document that contradicts its own binary data.
    std::string Bytes() const
    {
        std::string text = Doc.dump();
        // Chunks must end on a multiple of 4. A text of 5 bytes gets 3 spaces, one of 8 gets none
        // thanks to the outer remainder. JSON is padded with spaces so that it still parses, the
        // binary chunk with zeros.
        text.append((4 - text.size() % 4) % 4, ' ');
        std::string bin = Bin;
        bin.append((4 - bin.size() % 4) % 4, '\0');
        std::string out = "glTF";
        const auto u32 = [&out](std::uint32_t v) {
            out.append(reinterpret_cast<const char*>(&v), 4);
        };
        u32(2);
        // The total counts the 12-byte file header and 8 bytes of header for each chunk. A text of
        // 8 and a binary of 4 bytes give 12 + 8 + 8 + 8 + 4 = 40.
        u32(std::uint32_t(12 + 8 + text.size() + (bin.empty() ? 0 : 8 + bin.size())));
        u32(std::uint32_t(text.size()));
        out += "JSON" + text;
        if (!bin.empty()) {
            u32(std::uint32_t(bin.size()));
            // The length 4 is given because a string made from the literal alone would stop at the
            // NUL and leave the chunk type one byte short.
            out += std::string("BIN\0", 4) + bin;
        }
        return out;
    }

    void Write(const std::string& path) const { WriteTextFile(path, Bytes()); }

    // Element i of an accessor as T values, in the binary chunk.
    template <class T> T* At(int accessor, std::size_t i)
    {
        // The address is the view's offset plus the accessor's plus i whole elements: element 3 of
        // a VEC3 of floats lies 3 * 4 * 3 = 36 bytes in. The elements are taken as tightly packed,
        // and T must match the accessor's component type, as nothing checks it. The pointer goes
        // stale as soon as Add lets Bin grow.
        const json& a = Doc["accessors"][accessor];
        const json& v = Doc["bufferViews"][a["bufferView"].get<int>()];
        static const std::map<std::string, int> width = {
            {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}};
        const std::size_t at = v.value("byteOffset", std::size_t(0)) +
                               a.value("byteOffset", std::size_t(0)) +
                               i * sizeof(T) * std::size_t(width.at(a["type"].get<std::string>()));
        return reinterpret_cast<T*>(Bin.data() + at);
    }

    // Gives the accessor index of an attribute in the mesh's first primitive. The attribute must
    // be there, since reading a missing key through a const document is not checked.
    int Attribute(int mesh, const char* name) const
    {
        return Doc["meshes"][mesh]["primitives"][0]["attributes"][name].get<int>();
    }

    // Appends data as a new view and an accessor on it; returns the accessor.
    int Add(const std::string& data, int component, std::size_t count, const char* type,
            json extra = json::object())
    {
        // Each view starts on a multiple of 4, as floats and 32-bit indices need. After 10 bytes
        // of binary data, two zeros are added and the view starts at 12.
        while (Bin.size() % 4)
            Bin += '\0';
        Doc["bufferViews"].push_back(
            {{"buffer", 0}, {"byteOffset", Bin.size()}, {"byteLength", data.size()}});
        Bin += data;
        // The buffer's stated length has to grow with the data, or the new view would run past its
        // buffer and the import would refuse a file that the test means to be good.
        Doc["buffers"][0]["byteLength"] = Bin.size();
        json a = {{"bufferView", Doc["bufferViews"].size() - 1},
                  {"componentType", component},
                  {"count", count},
                  {"type", type}};
        // The extra fields go over the basic ones, so a caller can add "normalized" or replace a
        // field set above.
        a.update(extra);
        Doc["accessors"].push_back(a);
        return int(Doc["accessors"].size()) - 1;
    }
};

// Joins the values' bytes without gaps. The type is spelled out at the call because it sets the
// width in the file: the same three indices take 3 bytes as uint8_t and 12 as uint32_t.
template <class T> std::string Raw(std::initializer_list<T> values)
{
    std::string out;
    for (T v : values)
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    return out;
}

// The scene's meshes point to chunks of the model, so the two are kept together. Tmd stands first
// and is therefore destroyed last.
struct TLoaded {
    TTmd Tmd;
    TScene Scene;
};

// Fills the caller's object in place, so that the scene is built from the very model that stays
// beside it. The options must be those of the export when its values are to be compared.
void Load(TLoaded& l, const std::string& path, const TSceneOptions& options = {})
{
    l.Tmd.LoadFromFile(path);
    l.Scene = BuildScene(l.Tmd, path, options);
}

// Returns the first mesh of that name, as a reference into the scene, which must outlive it. A
// missing mesh throws, so the test fails with the name instead of reading a wrong mesh.
const TSceneMesh& MeshNamed(const TScene& scene, const std::string& name)
{
    for (const TSceneMesh& m : scene.Meshes)
        if (m.Name == name)
            return m;
    throw std::runtime_error("no mesh " + name);
}

// The bytes of a chunk, header included.
std::string ChunkBytes(const std::string& file, const TTmdChunk* chunk)
{
    // The offsets hold only for the file the chunk was loaded from, so text and chunk must come
    // from the same model.
    return file.substr(std::size_t(chunk->HeaderOffset()), std::size_t(chunk->Size()));
}

// Loads the model afresh and counts only the findings of error severity. Warnings do not fail a
// test.
int CheckErrors(const std::string& path)
{
    TTmd tmd;
    return CheckModelFile(tmd, path).Count(svError);
}

// The fixtures written once, with the export of each beside it.
class Import : public testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so each one starts with its own folder
    // and unspoilt models.
    void SetUp() override { FModels = scenefix::WriteAllFixtures(FDir.File("")); }

    std::string Model(const std::string& name) const { return FDir.File(name + ".TMD"); }

    // The target depends only on the name and the format, so exporting again replaces the earlier
    // file. The loops below rely on this to start each case from an unspoilt glTF.
    std::string Exported(const std::string& name, const TSceneOptions& options = {},
                         TExportFormat format = efGlb)
    {
        TLoaded l;
        Load(l, Model(name), options);
        const std::string target = FDir.File(name + ExportExtension(format));
        TExportOptions export_;
        export_.Format = format;
        ExportScene(l.Scene, target, export_);
        return target;
    }

    // Imports the glTF into a copy of the named model and returns the copy's path. The scene
    // options must equal those of the export, since they decide how the glTF's values map back to
    // stored ones. A second call for the same name writes to the same output path.
    std::string Imported(const std::string& name, const std::string& gltf, TImportReport& report,
                         const TSceneOptions& options = {})
    {
        const std::string out = FDir.File(name + "-out.TMD");
        TImportOptions import;
        import.Scene = options;
        ImportModel(Model(name), gltf, out, import, report);
        return out;
    }

    TFolder FDir;
    std::vector<std::string> FModels;
};

// ---- The identity ----

struct TOptionCase {
    const char* Name;
    TSceneOptions Options;
    TExportFormat Format = efGlb;
};

// Each case after the first changes one thing from the defaults, so a failure names the option
// that caused it. Combinations of options are not covered.
std::vector<TOptionCase> OptionCases()
{
    std::vector<TOptionCase> cases = {{"defaults", {}}};
    // Starts from default options on each call, so no setting leaks into the next case.
    const auto with = [&](const char* name, auto set, TExportFormat format = efGlb) {
        TSceneOptions o;
        set(o);
        cases.push_back({name, o, format});
    };
    with(
        "gltf", [](TSceneOptions&) {}, efGltf);
    with("mesh-space-object", [](TSceneOptions& o) { o.MeshSpace = msObject; });
    with("bone-ref-index", [](TSceneOptions& o) { o.BoneReference = brIndex; });
    with("node-matrix-local", [](TSceneOptions& o) { o.NodeMatrix = nmLocal; });
    with("skin-soft", [](TSceneOptions& o) { o.SkinSource = ssSoft; });
    with("skin-rigid", [](TSceneOptions& o) { o.SkinSource = ssRigid; });
    with("skin-none", [](TSceneOptions& o) { o.SkinSource = ssNone; });
    with("uv-origin-top", [](TSceneOptions& o) { o.UvOrigin = uoTopLeft; });
    with("diffuse-row-0", [](TSceneOptions& o) { o.DiffuseRow = 0; });
    with("material-base-1", [](TSceneOptions& o) { o.MaterialBase = 1; });
    with("material-base-minus-1", [](TSceneOptions& o) { o.MaterialBase = -1; });
    with("pick-boxes", [](TSceneOptions& o) { o.PickBoxes = true; });
    return cases;
}

TEST_F(Import, ExportThenImportGivesTheBaseBackForEveryFixtureAndOption)
{
    // Runs the full product of options and fixtures. The trace names the pair, without which a
    // failure in the loop could not be placed.
    for (const TOptionCase& c : OptionCases())
        for (const scenefix::TFixtureFile& f : scenefix::AllFixtures()) {
            // Cuts the extension, since Model and Exported add their own.
            const std::string name = f.Name.substr(0, f.Name.rfind('.'));
            SCOPED_TRACE(name + " with " + c.Name);
            TImportReport report;
            const std::string out =
                Imported(name, Exported(name, c.Options, c.Format), report, c.Options);
            EXPECT_EQ(ReadTextFile(out), ReadTextFile(Model(name)));
            // Equal bytes alone would not prove the identity: a mesh that found no partner would
            // be kept as it was and give the same file. The empty lists show that the meshes were
            // matched and found unchanged.
            EXPECT_TRUE(report.Replaced.empty());
            EXPECT_TRUE(report.LeftOut.empty());
            EXPECT_TRUE(report.Kept.empty());
        }
}

// ---- Edits ----

TEST_F(Import, EditedValuesComeBackWhereTheyWereAndEverythingElseKeepsItsBytes)
{
    const std::string glbPath = Exported("skinned");
    TGlb glb = TGlb::Read(glbPath);
    // Vertex 3 moves by (0.25, -0.5, 1), vertex 7's v changes, vertex 4 is reweighted.
    float* p = glb.At<float>(glb.Attribute(0, "POSITION"), 3);
    // The three steps are exact binary fractions and differ in size and sign, so swapped or
    // mirrored axes would show.
    p[0] += 0.25f, p[1] -= 0.5f, p[2] += 1.0f;
    glb.At<float>(glb.Attribute(0, "TEXCOORD_0"), 7)[1] = 0.125f;
    float* w = glb.At<float>(glb.Attribute(0, "WEIGHTS_0"), 4);
    std::uint8_t* j = glb.At<std::uint8_t>(glb.Attribute(0, "JOINTS_0"), 4);
    // The four slots go with the four weights below. The last two slots have weight 0, so their
    // joint 0 must not turn into a stored pair. The weights add up to 1.
    j[0] = 2, j[1] = 3, j[2] = 0, j[3] = 0;
    w[0] = 0.75f, w[1] = 0.25f, w[2] = 0, w[3] = 0;
    glb.Write(glbPath);

    TLoaded base;
    Load(base, Model("skinned"));
    TImportReport report;
    const std::string out = Imported("skinned", glbPath, report);
    // The edits all lie in one mesh, so no other may be reported as replaced.
    EXPECT_EQ(report.Replaced, std::vector<std::string>{"Body"});
    TLoaded l;
    Load(l, out);
    const TSceneMesh& was = base.Scene.Meshes[0];
    const TSceneMesh& now = l.Scene.Meshes[0];
    // Goes over all vertices, not just the edited ones, to catch an edit that lands on a
    // neighbour. Positions are compared with a tolerance, texture coordinates exactly.
    for (std::size_t v = 0; v < was.Positions().size(); ++v) {
        const TSceneVec3 a = was.Positions()[v];
        const TSceneVec3 want = v == 3 ? TSceneVec3{a.X + 0.25f, a.Y - 0.5f, a.Z + 1.0f} : a;
        EXPECT_TRUE(Near(now.Positions()[v], want)) << v;
        // glTF counts v from the top and the scene, with default options, from the bottom, so the
        // 0.125 that was written has to come back as 0.875. Both are exact in a float.
        const float wantV = v == 7 ? 1.0f - 0.125f : was.TexCoords()[v].Y;
        EXPECT_EQ(now.TexCoords()[v].Y, wantV) << v;
        // A TEXCOORD_0 in glTF has two components, so the third can only come from the base model.
        EXPECT_EQ(now.TexCoords()[v].Z, was.TexCoords()[v].Z) << v;
    }
    // The stored pairs of vertex 4: the new joints by weight, the bones as the base's list names them.
    const TTmdSoftSkinTrack& soft = *now.Chunk->SoftSkinTrack();
    const auto pairs = soft.WeightGroups(4);
    // Only the two slots with weight are stored; the two empty ones leave no pair. The assertion
    // stops the test here because the lines below index both pairs.
    ASSERT_EQ(pairs.size(), 2u);
    const TSceneSkin& skin = l.Scene.Skins[0];
    // Three steps lead to the name: the vertex's first slot gives a place in the skin's joint
    // list, that gives a node, and the node has the name. Joint 2 had the larger weight, so Head
    // has to come first.
    EXPECT_EQ(l.Scene.Nodes[std::size_t(skin.Joints[skin.VertexJoints[4][0]])].Name, "Head");
    EXPECT_FLOAT_EQ(pairs[0].Weight, 0.75f);
    EXPECT_FLOAT_EQ(pairs[1].Weight, 0.25f);
    // The weight groups of the other vertices are compared as raw bytes, so even a rounding of an
    // untouched weight would fail.
    for (std::int32_t g = 0; g < soft.WeightGroupCount(); ++g)
        if (g != 4) {
            const auto a = soft.WeightGroups(g), b = was.Chunk->SoftSkinTrack()->WeightGroups(g);
            EXPECT_TRUE(a.size() == b.size() &&
                        std::memcmp(a.data(), b.data(), a.size_bytes()) == 0)
                << g;
        }
    // Lists the edit did not touch keep their bytes; the enclosing sizes follow the changes.
    const std::string before = ReadTextFile(Model("skinned")), after = ReadTextFile(out);
    EXPECT_EQ(ChunkBytes(after, now.Chunk->NormalList()),
              ChunkBytes(before, was.Chunk->NormalList()));
    EXPECT_EQ(ChunkBytes(after, now.Chunk->FaceList()), ChunkBytes(before, was.Chunk->FaceList()));
    // Vertex 4 has two pairs now.
    const std::size_t had = was.Chunk->SoftSkinTrack()->WeightGroups(4).size();
    // A stored pair takes 8 bytes and vertex 4 now has two, hence the 16. If it had one before,
    // the file grows by 8. Written as sums on both sides so that the unsigned sizes cannot go
    // below zero.
    EXPECT_EQ(after.size() + 8 * had, before.size() + 16);
    // The main chunk has to reach exactly to the end of the file, which fails if its size did not
    // follow the change inside it.
    EXPECT_EQ(std::int64_t(l.Tmd.Main()->Size()) + l.Tmd.Main()->HeaderOffset(),
              std::int64_t(after.size()));
    EXPECT_EQ(CheckErrors(out), 0);
}

TEST_F(Import, NewCountsReplaceTheMeshWholeAndListsWithoutDataGo)
{
    const std::string glbPath = Exported("skinned");
    TGlb glb = TGlb::Read(glbPath);
    // Body becomes one triangle of three new vertices with positions only.
    json& prim = glb.Doc["meshes"][0]["primitives"][0];
    // Replacing the whole attribute object also removes normals, texture coordinates, joints and
    // weights. Keeping them would leave lists with another count than the three positions.
    prim["attributes"] = {
        {"POSITION", glb.Add(Raw<float>({0, 0, 0, 1, 0, 0, 0, 1, -2}), 5126, 3, "VEC3")}};
    // Without indices the vertices are taken three by three, so three vertices make the one
    // triangle 0, 1, 2. The old indices would name vertices that are gone.
    prim.erase("indices");
    glb.Write(glbPath);

    TImportReport report;
    const std::string out = Imported("skinned", glbPath, report);
    TLoaded l;
    Load(l, out);
    const TSceneMesh& m = l.Scene.Meshes[0];
    ASSERT_EQ(m.Positions().size(), 3u);
    EXPECT_TRUE(Near(m.Positions()[2], {0, 1, -2}));
    ASSERT_EQ(m.Triangles().size(), 1u);
    EXPECT_EQ(m.Triangles()[0].Vertex, (std::array<std::int32_t, 3>{0, 1, 2}));
    // The base had these lists for its old vertices. They cannot fit the new count, so they have
    // to go and not be carried over.
    EXPECT_EQ(m.Chunk->NormalList(), nullptr);
    EXPECT_EQ(m.Chunk->TextureVertexList(), nullptr);
    EXPECT_EQ(m.Chunk->SoftSkinTrack(), nullptr);
    // The skin without weights, and the three lists that go.
    EXPECT_EQ(report.Warnings.size(), 4u) << testing::PrintToString(report.Warnings);
    EXPECT_EQ(CheckErrors(out), 0);
}

TEST_F(Import, MeshesAreMatchedByNameAndTheRestIsListed)
{
    const std::string glbPath = Exported("several-meshes");
    TGlb glb = TGlb::Read(glbPath);
    // "Parts #1" goes, "Parts #2" is renamed as tools that keep names unique rename it.
    json& nodes = glb.Doc["nodes"];
    // Matching goes by name, so renaming is enough to make one mesh a stranger and give another a
    // name with a suffix.
    for (json& n : nodes) {
        if (n.value("name", "") == "Parts #1")
            n["name"] = "Extra";
        if (n.value("name", "") == "Parts #2")
            n["name"] = "Parts #2.001";
    }
    // The glTF mesh carries a name as well as its node, so both are changed and the old name is
    // left in neither.
    glb.Doc["meshes"][1]["name"] = "Extra";
    glb.Write(glbPath);
    TImportReport report;
    const std::string out = Imported("several-meshes", glbPath, report);
    // The mesh with the suffix is still matched, and it is reported under the base's name. The
    // base mesh without a partner is kept, and the glTF mesh without one is left out.
    EXPECT_EQ(report.Unchanged, (std::vector<std::string>{"Parts", "Parts #2"}));
    EXPECT_EQ(report.Kept, std::vector<std::string>{"Parts #1"});
    EXPECT_EQ(report.LeftOut, std::vector<std::string>{"Extra"});
    // One mesh was kept, one left out and the others are unchanged, so nothing may differ from the
    // base, not even a size.
    EXPECT_EQ(ReadTextFile(out), ReadTextFile(Model("several-meshes")));
}

TEST_F(Import, AJointTheBaseLacksGivesItsWeightToItsNearestAncestorAndMaterialsGoByName)
{
    const std::string glbPath = Exported("skinned");
    TGlb glb = TGlb::Read(glbPath);
    json& nodes = glb.Doc["nodes"];
    int head = -1;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i]["name"] == "Head")
            head = int(i);
    // The new node goes to the end, so the indices of the others stay valid, and it becomes a
    // child of Head. That link is what lets the import find Head as the nearest ancestor known to
    // the base.
    nodes.push_back({{"name", "HeadTip"}});
    nodes[head]["children"] = {nodes.size() - 1};
    json& joints = glb.Doc["skins"][0]["joints"];
    joints.push_back(nodes.size() - 1);
    std::uint8_t* j = glb.At<std::uint8_t>(glb.Attribute(0, "JOINTS_0"), 0);
    float* w = glb.At<float>(glb.Attribute(0, "WEIGHTS_0"), 0);
    // The new joint is the last of now five, so its index is 4. The vertex hangs on it with its
    // full weight, so the weight would be lost if it were not passed on.
    j[0] = std::uint8_t(joints.size() - 1), w[0] = 1, w[1] = w[2] = w[3] = 0;
    glb.Doc["materials"].push_back({{"name", "Unknown"}});
    glb.Doc["meshes"][0]["primitives"][0]["material"] = glb.Doc["materials"].size() - 1;
    glb.Write(glbPath);

    TImportReport report;
    const std::string out = Imported("skinned", glbPath, report);
    TLoaded l;
    Load(l, out);
    const TSceneSkin& skin = l.Scene.Skins[0];
    EXPECT_EQ(l.Scene.Nodes[std::size_t(skin.Joints[skin.VertexJoints[0][0]])].Name, "Head");
    // The whole weight arrives at Head, exactly 1 and not merely close to it.
    EXPECT_EQ(skin.VertexWeights[0][0], 1.0f);
    // Looks for a part of the text in any warning, so neither the order of the warnings nor the
    // rest of a line matters.
    const auto has = [&](const char* text) {
        return std::any_of(
            report.Warnings.begin(), report.Warnings.end(),
            [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("no bone HeadTip; its weights on 1 vertex go to Head"));
    EXPECT_TRUE(has("no material Unknown"));
    EXPECT_TRUE(has("the glTF's skin has 5 joints, the base's 4"));
    EXPECT_EQ(l.Scene.Meshes[0].Material, 0);
}

TEST_F(Import, AMalformedInverseBindAccessorIsSaidAndTheImportGoesOn)
{
    const struct {
        const char* What;
        std::function<void(TGlb&)> Spoil;
        const char* Warning;  // empty: none about the matrices
    } cases[] = {
        {"as exported", [](TGlb&) {}, ""},
        {"vectors, not matrices",
         [](TGlb& g) {
             // Twelve floats make four VEC3, one for each joint. The count is therefore right and
             // only the type can raise the warning.
             g.Doc["skins"][0]["inverseBindMatrices"] =
                 g.Add(Raw<float>({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), 5126, 4, "VEC3");
         },
         "is not of MAT4 floats; the import does not read it"},
        {"fewer matrices than joints",
         [](TGlb& g) {
             g.Doc["accessors"][g.Doc["skins"][0]["inverseBindMatrices"].get<int>()]["count"] = 1;
         },
         "holds fewer matrices than the 4 joints"},
        {"no such accessor", [](TGlb& g) { g.Doc["skins"][0]["inverseBindMatrices"] = 999; },
         "skins[0].inverseBindMatrices names no accessor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string glbPath = Exported("skinned");
        TGlb glb = TGlb::Read(glbPath);
        // Makes sure that the export writes these matrices at all. Otherwise the unspoilt case
        // would pass just because there was nothing to warn about.
        ASSERT_TRUE(glb.Doc["skins"][0].contains("inverseBindMatrices"));
        c.Spoil(glb);
        glb.Write(glbPath);
        TImportReport report;
        Imported("skinned", glbPath, report);
        // Searches by the place the warning names, so that any warning about the matrices is
        // found, also one with an unexpected text.
        const auto said = std::find_if(
            report.Warnings.begin(), report.Warnings.end(), [](const std::string& line) {
                return line.find("skins[0].inverseBindMatrices") != std::string::npos;
            });
        if (*c.Warning) {
            ASSERT_NE(said, report.Warnings.end()) << testing::PrintToString(report.Warnings);
            EXPECT_NE(said->find(c.Warning), std::string::npos) << *said;
        } else {
            // The streamed value is evaluated only when the expectation fails, that is when a
            // warning was found. On success the iterator is at the end and is not read.
            EXPECT_EQ(said, report.Warnings.end()) << *said;
        }
    }
}

TEST_F(Import, VerticesTheSceneDropsKeepTheirPlaceAndTheirBytes)
{
    tmdwrite::TSynthModel model = scenefix::SkinnedModel();
    // A coordinate that is not a number makes the scene drop the vertex, so from here on glTF
    // indices and stored indices differ by one.
    model.Mesh->Vertices[5].Y = std::numeric_limits<float>::quiet_NaN();
    WriteTextFile(Model("dropped"), tmdwrite::ModelBytes(model));
    TImportReport report;
    const std::string glbPath = Exported("dropped");
    // First without an edit: the dropped vertex is not in the glTF, yet the output must still hold
    // it at its old place with its old bytes.
    EXPECT_EQ(ReadTextFile(Imported("dropped", glbPath, report)), ReadTextFile(Model("dropped")));

    // glTF vertex 6 is stored vertex 7: the one after the dropped vertex.
    TGlb glb = TGlb::Read(glbPath);
    // If the import used the glTF index as it is, stored vertex 6 would move instead of 7.
    glb.At<float>(glb.Attribute(0, "POSITION"), 6)[0] += 2.0f;
    glb.Write(glbPath);
    const std::string out = Imported("dropped", glbPath, report);
    TTmd was, now;
    was.LoadFromFile(Model("dropped"));
    now.LoadFromFile(out);
    const auto list = [](const TTmd& t) {
        // The scene is a temporary here. The coordinates are reached through the mesh's chunk,
        // which belongs to the model, and both models outlive the comparison.
        return BuildScene(t, {}).Meshes[0].Chunk->VertexList()->Coords();
    };
    const auto before = list(was), after = list(now);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t v = 0; v < before.size(); ++v) {
        const float x = v == 7 ? before[v].X + 2.0f : before[v].X;
        EXPECT_EQ(after[v].X, x) << v;
        // Compares Y and Z together as 8 raw bytes. A NaN is unequal to itself, so an ordinary
        // comparison would fail for vertex 5 even if its bytes were kept.
        EXPECT_EQ(std::memcmp(&after[v].Y, &before[v].Y, 8), 0) << v;  // the NaN's bits too
    }
}

TEST_F(Import, NewFacesUnderAMirroringObjectMatrixKeepTheirTurn)
{
    tmdwrite::TSynthModel model = scenefix::TexturedModel();
    // The first row flips x and the last one shifts by 0.5, so (1, 0, 0) in the object lies at
    // (-0.5, 0, 0) in the world. Such a matrix turns the winding of a face around between the two
    // spaces.
    model.MeshWorld = TMatrix43{{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, 0, 0}}};
    WriteTextFile(Model("mirrored"), tmdwrite::ModelBytes(model));
    TSceneOptions object;
    object.MeshSpace = msObject;
    TImportReport report;
    const std::string glbPath = Exported("mirrored", object);
    // With the same object-space options on both sides, an unedited mesh has to come back to the
    // byte under the mirror too.
    EXPECT_EQ(ReadTextFile(Imported("mirrored", glbPath, report, object)),
              ReadTextFile(Model("mirrored")));

    TGlb glb = TGlb::Read(glbPath);
    json& prim = glb.Doc["meshes"][0]["primitives"][0];
    prim["attributes"] = {
        {"POSITION", glb.Add(Raw<float>({0, 0, 0, 1, 0, 0, 0, 1, 0}), 5126, 3, "VEC3")}};
    prim.erase("indices");
    glb.Write(glbPath);
    TLoaded l;
    Load(l, Imported("mirrored", glbPath, report, object), object);
    const TSceneMesh& m = MeshNamed(l.Scene, "Sign");
    ASSERT_EQ(m.Triangles().size(), 1u);
    // The corners have to come back as 0, 1, 2. If the mirror were accounted for in only one
    // direction, two of them would be swapped.
    EXPECT_EQ(m.Triangles()[0].Vertex, (std::array<std::int32_t, 3>{0, 1, 2}));
    // The position is read back in object space, so neither the flip nor the shift may show in it.
    EXPECT_TRUE(Near(m.Positions()[1], {1, 0, 0}));
}

// ---- Primitives and accessors ----

// The same two triangles of "Sign" (textured) in every form glTF can give them.
struct TPrimitiveCase {
    const char* Name;
    // Changes a copy of the primitive, which the loop puts back into the document afterwards.
    std::function<void(TGlb&, json& primitive)> Make;
    // Each corner names a point of the square, not a vertex index, so indexed and non-indexed
    // forms can share the same expectation.
    std::vector<std::array<int, 3>> Corners;  // expected, as positions' x indices 0..3
};

TEST_F(Import, EveryTriangleFormAndAccessorKindIsRead)
{
    // Positions of the square: x = -1, 1, 1, -1 at y = 0, 0, 1, 1.
    const std::string square = Raw<float>({-1, 0, 0, 1, 0, 0, 1, 1, 0, -1, 1, 0});
    const std::vector<TPrimitiveCase> cases = {
        {"strip",
         [&](TGlb& g, json& p) {
             p["attributes"] = {{"POSITION", g.Add(square, 5126, 4, "VEC3")}};
             // Every second triangle of a strip has its turn reversed to face the same way. The
             // order 0, 1, 3, 2 gives (0, 1, 3) and then (3, 1, 2), not (1, 3, 2).
             p["indices"] = g.Add(Raw<std::uint16_t>({0, 1, 3, 2}), 5123, 4, "SCALAR");
             p["mode"] = 5;
         },
         {{0, 1, 3}, {3, 1, 2}}},
        {"fan",
         [&](TGlb& g, json& p) {
             p["attributes"] = {{"POSITION", g.Add(square, 5126, 4, "VEC3")}};
             // A fan shares its first vertex. The triangles come as (1, 2, 0) and (2, 3, 0), with
             // the shared corner last.
             p["indices"] = g.Add(Raw<std::uint8_t>({0, 1, 2, 3}), 5121, 4, "SCALAR");
             p["mode"] = 6;
         },
         {{1, 2, 0}, {2, 3, 0}}},
        {"non-indexed with normalised texture coordinates",
         [&](TGlb& g, json& p) {
             // Points 0 and 2 are written twice because the two triangles cannot share vertices
             // without indices.
             const std::string six =
                 Raw<float>({-1, 0, 0, 1, 0, 0, 1, 1, 0, -1, 0, 0, 1, 1, 0, -1, 1, 0});
             p["attributes"] = {
                 {"POSITION", g.Add(six, 5126, 6, "VEC3")},
                 {"TEXCOORD_0", g.Add(Raw<std::uint16_t>({0, 65535, 65535, 65535, 65535, 0, 0,
                                                          65535, 65535, 0, 0, 0}),
                                      5123, 6, "VEC2", {{"normalized", true}})}};
             p.erase("indices");
         },
         {{0, 1, 2}, {0, 2, 3}}},
        {"sparse positions over zeros, and a points primitive beside",
         [&](TGlb& g, json& p) {
             const int a = g.Add(square, 5126, 4, "VEC3");
             json& acc = g.Doc["accessors"][a];
             const int index = g.Add(Raw<std::uint8_t>({2}), 5121, 1, "SCALAR");
             const int value = g.Add(Raw<float>({1, 1, 0}), 5126, 1, "VEC3");
             // Element 2 is (5, 5, 5) in the view and (1, 1, 0) after the substitution.
             *g.At<float>(a, 2) = 5;
             acc["sparse"] = {
                 {"count", 1},
                 {"indices",
                  {{"bufferView", g.Doc["accessors"][index]["bufferView"]},
                   {"componentType", 5121}}},
                 {"values", {{"bufferView", g.Doc["accessors"][value]["bufferView"]}}}};
             p["attributes"] = {{"POSITION", a}};
             p["indices"] = g.Add(Raw<std::uint32_t>({0, 1, 2, 0, 2, 3}), 5125, 6, "SCALAR");
             // Copies the finished primitive and changes only its mode. Points make no faces, so
             // the count of two triangles checked below shows that they were passed over.
             json points = p;
             points["mode"] = 0;
             g.Doc["meshes"][0]["primitives"].push_back(points);
         },
         {{0, 1, 2}, {0, 2, 3}}},
    };
    for (const TPrimitiveCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string glbPath = Exported("textured");
        TGlb glb = TGlb::Read(glbPath);
        // Works on a copy because a case may append to the list of primitives, which can move its
        // elements and leave a reference into it stale.
        json primitive = glb.Doc["meshes"][0]["primitives"][0];
        c.Make(glb, primitive);
        glb.Doc["meshes"][0]["primitives"][0] = primitive;
        glb.Write(glbPath);
        TImportReport report;
        const std::string out = Imported("textured", glbPath, report);
        TLoaded l;
        Load(l, out);
        const TSceneMesh& m = MeshNamed(l.Scene, "Sign");
        ASSERT_EQ(m.Triangles().size(), c.Corners.size());
        const float xs[4][2] = {{-1, 0}, {1, 0}, {1, 1}, {-1, 1}};
        for (std::size_t t = 0; t < c.Corners.size(); ++t)
            for (int k = 0; k < 3; ++k) {
                // Goes from the triangle's corner to its vertex and on to the position, so the
                // test accepts any numbering of the vertices but insists on the order of the
                // corners.
                const TSceneVec3 p =
                    m.Positions()[std::size_t(m.Triangles()[t].Vertex[std::size_t(k)])];
                const auto& want = xs[c.Corners[t][std::size_t(k)]];
                EXPECT_TRUE(Near(p, {want[0], want[1], 0})) << t << " " << k;
            }
        if (!m.TexCoords().empty()) {
            // Only the case with normalised coordinates has any. Its vertex 1 is stored as 65535,
            // 65535, which reads as (1, 1), and turning v over gives (1, 0).
            EXPECT_EQ(m.TexCoords()[1].X, 1.0f);
            EXPECT_EQ(m.TexCoords()[1].Y, 0.0f);  // v = 1 at the glTF's bottom
        }
        EXPECT_EQ(CheckErrors(out), 0);
    }
}

// ---- Hostile and broken files ----

struct THostileCase {
    const char* Name;
    std::function<void(TGlb&)> Spoil;
    const char* Message;
    // Bytes works out the lengths itself and writes valid JSON, so a false length or a broken text
    // can only be put in afterwards.
    std::function<void(std::string&)> SpoilBytes = {};  // after the document is written
};

TEST_F(Import, HostileFilesAreRefusedWithAClearErrorAndNothingIsWritten)
{
    // The return type is spelled out because a plain auto would return a copy, and the cases would
    // then spoil that and not the document.
    const auto position = [](TGlb& g) -> json& {
        return g.Doc["accessors"][g.Attribute(0, "POSITION")];
    };
    const std::vector<THostileCase> cases = {
        {"view past its buffer",
         [&](TGlb& g) { g.Doc["bufferViews"][0]["byteLength"] = g.Bin.size() + 4; },
         "runs past the end of its buffer"},
        {"accessor offset out of range", [&](TGlb& g) { position(g)["byteOffset"] = 1 << 20; },
         "runs past the end of its view"},
        {"count that overflows", [&](TGlb& g) { position(g)["count"] = std::uint64_t(1) << 62; },
         "is not a number from 0 to"},
        {"count past the view", [&](TGlb& g) { position(g)["count"] = 1000000; },
         "runs past the end of its view"},
        {"negative offset", [&](TGlb& g) { position(g)["byteOffset"] = -12; },
         "is not a number from 0 to"},
        {"a vertex count no model can hold, without data",
         [&](TGlb& g) {
             // An accessor without a view stands for zeros, so no view limits its count. At 12
             // bytes each, 200 million positions would ask for 2.4 GB from a tiny file.
             position(g).erase("bufferView");
             position(g)["count"] = 200000000;
         },
         "more than a model can hold"},
        {"index past the vertices",
         [&](TGlb& g) {
             // The mesh has 12 vertices, so 11 is the last good index. The accessor itself is well
             // formed and only its content is wrong.
             g.Doc["meshes"][0]["primitives"][0]["indices"] =
                 g.Add(Raw<std::uint32_t>({0, 1, 99}), 5125, 3, "SCALAR");
         },
         "names a vertex past its 12"},
        {"sparse index out of range",
         [&](TGlb& g) {
             const int index = g.Add(Raw<std::uint32_t>({70}), 5125, 1, "SCALAR");
             const int value = g.Add(Raw<float>({1, 1, 1}), 5126, 1, "VEC3");
             position(g)["sparse"] = {
                 {"count", 1},
                 {"indices",
                  {{"bufferView", g.Doc["accessors"][index]["bufferView"]},
                   {"componentType", 5125}}},
                 {"values", {{"bufferView", g.Doc["accessors"][value]["bufferView"]}}}};
         },
         "names element 70"},
        {"uri that leaves the folder",
         [&](TGlb& g) {
             // No view is added for this buffer, so the uri has to be refused even when no mesh
             // asks for its data.
             g.Doc["buffers"].push_back({{"byteLength", 4}, {"uri", "../secret.bin"}});
         },
         "leaves the folder"},
        {"absolute uri",
         [&](TGlb& g) {
             g.Doc["buffers"].push_back({{"byteLength", 4}, {"uri", "/etc/passwd"}});
         },
         "leaves the folder"},
        {"uri through a link out of the folder",
         [&](TGlb& g) {
             // The path has no ".." and is not absolute, so its text looks harmless. Only
             // resolving the link shows that it ends outside the folder.
             fs::create_directory_symlink("/etc", FDir.File("etc"));
             g.Doc["buffers"].push_back({{"byteLength", 4}, {"uri", "etc/passwd"}});
         },
         "leaves the folder"},
        {"node cycle",
         [&](TGlb& g) {
             g.Doc["nodes"][0]["children"] = {1};
             g.Doc["nodes"][1]["children"] = {0};
         },
         "cycle"},
        {".glb longer than its file", [](TGlb&) {}, "says it is",
         [](std::string& b) { b[8] = char(0xFF), b[9] = char(0xFF); }},
        {"binary chunk longer than the file", [](TGlb&) {}, "binary chunk runs past",
         [](std::string& b) {
             // This is where the binary chunk's length stands, right after the JSON. Its three low
             // bytes become FF, which makes the length at least 16,777,215.
             const std::size_t at = 20 + U32(b, 12);
             b[at] = char(0xFF), b[at + 1] = char(0xFF), b[at + 2] = char(0xFF);
         }},
        {"JSON that is cut", [](TGlb&) {}, "JSON cannot be read",
         [](std::string& b) { b[20] = '['; }},
    };
    for (const THostileCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string glbPath = Exported("skinned");
        TGlb glb = TGlb::Read(glbPath);
        c.Spoil(glb);
        std::string bytes = glb.Bytes();
        if (c.SpoilBytes)
            c.SpoilBytes(bytes);
        WriteTextFile(glbPath, bytes);
        const std::string out = FDir.File("hostile.TMD");
        TImportReport report;
        try {
            ImportModel(Model("skinned"), glbPath, out, {}, report);
            // Reached only if the import did not throw. An exception of another type is not caught
            // below and fails the test as well.
            ADD_FAILURE() << "imported";
        } catch (const EImportError& e) {
            // The failure kind separates a glTF that cannot be read from an import that was
            // refused later, which the tests below expect.
            EXPECT_EQ(e.Failure(), ifLoad);
            EXPECT_NE(e.Message().find(c.Message), std::string::npos) << e.Message();
        }
        EXPECT_FALSE(fs::exists(out));
        std::error_code ec;
        // Removes the link itself, not what it points to. In the other cases there is no link, and
        // the error code keeps the call from throwing.
        fs::remove(FDir.File("etc"), ec);
    }
}

TEST_F(Import, AModelTheCheckWouldFindNewErrorsInIsNotWritten)
{
    const std::string glbPath = Exported("skinned");
    TGlb glb = TGlb::Read(glbPath);
    // The glTF is well formed and reads without error. Only the check of the finished model finds
    // the bad normal, hence the import failure and not the load failure.
    glb.At<float>(glb.Attribute(0, "NORMAL"), 2)[1] = std::numeric_limits<float>::quiet_NaN();
    glb.Write(glbPath);
    const std::string out = FDir.File("nan.TMD");
    TImportReport report;
    try {
        ImportModel(Model("skinned"), glbPath, out, {}, report);
        ADD_FAILURE() << "imported";
    } catch (const EImportError& e) {
        EXPECT_EQ(e.Failure(), ifImport);
        EXPECT_NE(e.Message().find("would not check clean (error coordinate-not-finite"),
                  std::string::npos)
            << e.Message();
    }
    EXPECT_FALSE(fs::exists(out));
    // A refused import must not leave a hidden file with the output's name in front either, so the
    // whole folder is looked through.
    for (const auto& e : fs::directory_iterator(FDir.File("")))
        EXPECT_FALSE(e.path().filename().string().starts_with(".nan.TMD")) << e.path();
}

TEST_F(Import, NeverWritesOverAnInput)
{
    const std::string gltf = Exported("skinned", {}, efGltf);
    const std::string bin = fs::path(gltf).replace_extension(".bin").string();
    // A hard link has another path but is the same file, so comparing path names would not notice
    // it.
    fs::create_hard_link(Model("skinned"), FDir.File("alias.TMD"));
    const std::string before = ReadTextFile(bin);
    // Covers the model under both its names and both files of the glTF, since the .bin is an input
    // too although the caller never names it.
    for (const std::string& target : {Model("skinned"), FDir.File("alias.TMD"), gltf, bin}) {
        SCOPED_TRACE(target);
        TImportReport report;
        try {
            ImportModel(Model("skinned"), gltf, target, {}, report);
            ADD_FAILURE() << "imported";
        } catch (const EImportError& e) {
            EXPECT_EQ(e.Failure(), ifImport);
            EXPECT_NE(e.Message().find("is the same file as the input"), std::string::npos)
                << e.Message();
        }
    }
    EXPECT_EQ(ReadTextFile(bin), before);
}

// A rename would put the new model where a device, a pipe or a folder was.
TEST_F(Import, NeverPutsTheModelWhereSomethingElseThanAFileIs)
{
    const std::string glb = Exported("skinned");
    struct TCase {
        mode_t Mode;
        const char* Message;
        fs::file_type Stays;
    };
    const TCase cases[] = {{S_IFIFO, "is a named pipe", fs::file_type::fifo},
                           {S_IFDIR, "is a directory", fs::file_type::directory},
                           {S_IFCHR, "is a character device", fs::file_type::character}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message);
        const std::string out = FDir.File("node");
        // mknod does not make folders portably, so that case goes another way. The device number
        // counts only for the character device; for the pipe it is ignored.
        if (c.Mode == S_IFDIR)
            fs::create_directory(out);
        else if (::mknod(out.c_str(), c.Mode | 0600, ::makedev(1, 3)) != 0)
            continue;  // a device needs root
        TImportReport report;
        try {
            ImportModel(Model("skinned"), glb, out, {}, report);
            ADD_FAILURE() << "imported";
        } catch (const EImportError& e) {
            EXPECT_EQ(e.Failure(), ifImport);
            // Compares the whole message, as the path in front tells the user which target was
            // refused.
            EXPECT_EQ(e.Message(), out + ": " + c.Message);
        }
        // Asks for the type without opening the node, since opening a pipe could block. The node
        // is then removed because all cases use the same path.
        EXPECT_EQ(fs::symlink_status(out).type(), c.Stays);
        fs::remove(out);
    }
}

}  // namespace
