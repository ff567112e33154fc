// Export to glTF and OBJ: the container, the data as the scene holds it, textures, and
// outputs that appear whole or not at all.
#include "TempFolder.h"
#include "SceneFixtures.h"
#include "SceneTestUtil.h"

#include "Export.h"
#include "TextureImage.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace tmdwrite;

namespace {

// Exports scenes to .glb, .gltf with .bin, and .obj with .mtl, then reads the written files back
// and compares them with the scene they came from. Export runs the whole path (load the model,
// build the scene, write it) and leaves the stages in a TExported, so a test can hold the output
// against the scene. ParseGlb and TGlb::Read turn a .glb back into typed arrays, and ObjFacing
// does the like for OBJ text. The tests write into a temporary folder of their own, whose sorted
// listing also shows files left behind.
class TTempDir {
public:
    // mkdtemp overwrites the six X's in place, so it needs a writable string, and that string then
    // holds the real folder name. If it fails, the constructor throws and the destructor does not
    // run, so there is nothing to remove.
    TTempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "velmaro-export-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    // Runs also when an ASSERT leaves the test early.
    ~TTempDir() { fs::remove_all(FPath); }
    std::string File(const std::string& name) const { return (FPath / name).string(); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(FPath))
            names.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order; sorting lets tests compare the listing with a
        // literal.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path FPath;
};

// Copies the bytes instead of casting the pointer, so the offset need not be aligned. The value is
// read in the host's byte order, which has to be little-endian to match the .glb format. Four
// bytes must exist from that offset on.
std::uint32_t U32(const std::string& b, std::size_t at)
{
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A .glb split into its JSON document and its binary chunk.
struct TGlb {
    json Doc;
    std::string Bin;

    // Follows accessor to buffer view to bytes and returns the components flat. The element width
    // comes from the view: 3 positions in 36 bytes make 12 bytes each, so 9 floats. This holds as
    // long as a view serves one accessor, tightly packed and starting at the view's first byte. T
    // must have the size of the stored component, and the count must not be 0.
    template <class T> std::vector<T> Read(int accessor) const
    {
        const json& a = Doc["accessors"][accessor];
        const json& v = Doc["bufferViews"][a["bufferView"].get<int>()];
        const std::size_t count = a["count"].get<std::size_t>();
        const std::size_t width = v["byteLength"].get<std::size_t>() / count;
        std::vector<T> out(count * (width / sizeof(T)));
        std::memcpy(out.data(), Bin.data() + v["byteOffset"].get<std::size_t>(),
                    out.size() * sizeof(T));
        return out;
    }
};

// The header takes 12 bytes, then come the JSON chunk's length at 12, its type at 16 and its text
// at 20. With a JSON length of 100, the binary chunk has its length at 120, its type at 124 and
// its data at 128.
TGlb ParseGlb(const std::string& bytes)
{
    TGlb glb;
    EXPECT_EQ(bytes.substr(0, 4), "glTF");
    EXPECT_EQ(U32(bytes, 4), 2u);
    EXPECT_EQ(U32(bytes, 8), bytes.size());
    const std::uint32_t jsonLength = U32(bytes, 12);
    EXPECT_EQ(bytes.substr(16, 4), "JSON");
    EXPECT_EQ(jsonLength % 4, 0u);
    glb.Doc = json::parse(bytes.substr(20, jsonLength));
    // A file that ends with its JSON has no binary chunk, and Bin stays empty.
    if (20 + jsonLength < bytes.size()) {
        EXPECT_EQ(bytes.substr(24 + jsonLength, 4), std::string("BIN\0", 4));
        glb.Bin = bytes.substr(28 + jsonLength, U32(bytes, 20 + jsonLength));
    }
    return glb;
}

// Filled in place by Export. Members are destroyed in reverse order, so the scene goes before the
// model it was built from.
struct TExported {
    TTmd Tmd;
    TScene Scene;
    TExportResult Result;
};

void Export(TExported& e, const TSynthModel& model, const std::string& target, TExportFormat format,
            const std::string& modelPath = {}, const TSceneOptions& sceneOptions = {})
{
    LoadSynth(e.Tmd, model);
    e.Scene = BuildScene(e.Tmd, modelPath, sceneOptions);
    TExportOptions options;
    // Just the format is set; the other options keep their defaults.
    options.Format = format;
    e.Result = ExportScene(e.Scene, target, options);
}

// Column-vector TRS of a glTF node back to our row-vector matrix.
TMatrix4 NodeMatrix(const json& node)
{
    // An exporter may leave out a part that equals the glTF default, so a missing key counts as no
    // translation, the identity quaternion (x, y, z, w order) or unit scale.
    const auto get = [&](const char* key, std::vector<double> fallback) {
        return node.contains(key) ? node[key].get<std::vector<double>>() : fallback;
    };
    const auto t = get("translation", {0, 0, 0});
    const auto q = get("rotation", {0, 0, 0, 1});
    const auto s = get("scale", {1, 1, 1});
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // The rotation matrix of a unit quaternion, for column vectors.
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    TMatrix4 m{};
    // Reading r[c][row] transposes the rotation for row vectors, and scaling by row applies the
    // scale before the rotation. For a quarter turn about z, r[1][0] is 1, so m[0][1] becomes 1
    // and the x axis goes to y.
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            m[row][c] = float(r[c][row] * s[row]);
    // With row vectors the translation sits in the last row.
    for (int c = 0; c < 3; ++c)
        m[3][c] = float(t[c]);
    m[3][3] = 1;
    return m;
}

}  // namespace

TEST(ExportGlb, HoldsTheSceneAsTheScenesSaysIt)
{
    TTempDir dir;
    TExported e;
    Export(e, scenefix::SkinnedModel(), dir.File("skinned.glb"), efGlb);
    EXPECT_EQ(e.Result.Files, (std::vector<std::string>{dir.File("skinned.glb")}));
    const TGlb glb = ParseGlb(ReadTextFile(dir.File("skinned.glb")));
    const json& doc = glb.Doc;
    EXPECT_EQ(doc["asset"]["version"], "2.0");

    // Nodes: the bones with their hierarchy and poses, then the mesh node at the top.
    ASSERT_EQ(doc["nodes"].size(), 5u);
    // The tolerance is there because the local matrix was split into translation, rotation and
    // scale and is multiplied together again here.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(doc["nodes"][i]["name"], e.Scene.Nodes[i].Name);
        EXPECT_TRUE(Near(NodeMatrix(doc["nodes"][i]), e.Scene.Nodes[i].Local, 1e-5f)) << i;
    }
    EXPECT_EQ(doc["nodes"][1]["children"], json::array({2, 3}));
    // glTF places a skinned mesh by its joints and ignores the mesh node's own transform, so the
    // node should carry none.
    const json& meshNode = doc["nodes"][4];
    EXPECT_EQ(meshNode["skin"], 0);
    EXPECT_FALSE(meshNode.contains("translation") || meshNode.contains("rotation") ||
                 meshNode.contains("matrix"));
    EXPECT_EQ(doc["scenes"][0]["nodes"], json::array({0, 4}));

    const json& attributes = doc["meshes"][0]["primitives"][0]["attributes"];
    const auto positions = glb.Read<float>(attributes["POSITION"]);
    const auto scenePositions = e.Scene.Meshes[0].Positions();
    ASSERT_EQ(positions.size(), scenePositions.size() * 3);
    // A byte comparison, stricter than comparing values: even the sign of a zero has to survive.
    EXPECT_EQ(std::memcmp(positions.data(), scenePositions.data(), scenePositions.size_bytes()), 0);
    const json& pa = doc["accessors"][attributes["POSITION"].get<int>()];
    // The literals are floats widened to double, and the parsed numbers are compared as doubles. A
    // file that wrote -0.7f as the short text -0.7 would therefore not match.
    EXPECT_EQ(pa["min"], json::array({-0.5f, 1.0f, -0.7f}));
    EXPECT_EQ(pa["max"], json::array({0.5f, 3.0f, -0.3f}));

    // v counted from the top: stored 0.5 at ring 1 becomes 0.5, ring 2 (v = 1) becomes 0.
    const auto uvs = glb.Read<float>(attributes["TEXCOORD_0"]);
    // Rings have four vertices, so vertex 8 opens ring 2, and +1 picks v out of the (u, v) pair.
    // The export writes 1 - v.
    EXPECT_FLOAT_EQ(uvs[2 * 8 + 1], 0.0f);
    EXPECT_FLOAT_EQ(uvs[2 * 0 + 1], 1.0f);

    // Joints as unsigned bytes, weights as floats adding up to 1.
    const json& ja = doc["accessors"][attributes["JOINTS_0"].get<int>()];
    EXPECT_EQ(ja["componentType"], 5121);
    const auto joints = glb.Read<std::uint8_t>(attributes["JOINTS_0"]);
    const auto weights = glb.Read<float>(attributes["WEIGHTS_0"]);
    const TSceneSkin& skin = e.Scene.Skins[0];
    for (std::size_t v = 0; v < skin.VertexJoints.size(); ++v)
        for (int k = 0; k < 4; ++k) {
            // Joints and weights are four per vertex, laid out flat, and have to leave exactly as
            // the skin holds them, in the same slot order.
            EXPECT_EQ(joints[v * 4 + k], skin.VertexJoints[v][k]);
            EXPECT_EQ(weights[v * 4 + k], skin.VertexWeights[v][k]);
        }
    EXPECT_EQ(doc["skins"][0]["joints"], json::array({0, 1, 2, 3}));
    const auto ibm = glb.Read<float>(doc["skins"][0]["inverseBindMatrices"]);
    // Four joints with 16 floats each.
    ASSERT_EQ(ibm.size(), 64u);
    for (std::size_t j = 0; j < 4; ++j) {
        // Column-major, last row (0, 0, 0, 1).
        EXPECT_EQ(ibm[j * 16 + 3], 0.0f);
        EXPECT_EQ(ibm[j * 16 + 7], 0.0f);
        EXPECT_EQ(ibm[j * 16 + 11], 0.0f);
        EXPECT_EQ(ibm[j * 16 + 15], 1.0f);
        // A column-major matrix for column vectors has the same memory layout as a row-major one
        // for row vectors, so the bytes copy over without a transpose. The joint's world matrix
        // times its inverse bind matrix must then give the identity.
        TMatrix4 m;
        std::memcpy(m.data(), ibm.data() + j * 16, 64);
        EXPECT_TRUE(Near(MultiplyMatrices(e.Scene.Nodes[j].World, m), IdentityMatrix4));
    }

    // Normals leave normalised; the material is not metal and shows both sides of a face.
    const auto normals = glb.Read<float>(attributes["NORMAL"]);
    // Compares the squared length, which is 1 exactly when the length is 1.
    for (std::size_t i = 0; i < normals.size(); i += 3)
        EXPECT_NEAR(normals[i] * normals[i] + normals[i + 1] * normals[i + 1] +
                        normals[i + 2] * normals[i + 2],
                    1, 1e-6);
    EXPECT_EQ(doc["materials"][0]["pbrMetallicRoughness"]["baseColorFactor"],
              json::array({0.9f, 0.6f, 0.5f, 1.0f}));
    EXPECT_EQ(doc["materials"][0]["pbrMetallicRoughness"]["metallicFactor"], 0.0);
    EXPECT_EQ(doc["materials"][0]["doubleSided"], true);
}

TEST(ExportGlb, JointsUnderSeveralRootsShareOneAddedRoot)
{
    TSynthModel m = scenefix::SkinnedModel();
    m.Bones[3].ParentNumber.reset();  // ArmL becomes a second top-level node
    TTempDir dir;
    TExported e;
    Export(e, m, dir.File("m.glb"), efGlb);
    const json doc = ParseGlb(ReadTextFile(dir.File("m.glb"))).Doc;
    // The scene itself keeps its two roots; the common one exists in the exported document alone.
    ASSERT_EQ(e.Scene.Roots, (std::vector<int>{0, 3}));
    // Four bones, then the added root at 4 and the mesh node at 5. Adding the root after the bones
    // keeps the bones' node numbers equal to their scene positions.
    ASSERT_EQ(doc["nodes"].size(), 6u);
    EXPECT_EQ(doc["nodes"][4]["name"], "Model");
    EXPECT_EQ(doc["nodes"][4]["children"], json::array({0, 3}));
    EXPECT_EQ(doc["scenes"][0]["nodes"], json::array({4, 5}));
}

TEST(ExportGlb, TexturesAreEmbeddedOncePerFileAndOnlyWhenTheyDecode)
{
    TTempDir dir;
    // File("x") is used just for its parent path, which is the temporary folder. The first path
    // returned serves as the model's path.
    const std::string model =
        scenefix::WriteTextureFixtures(fs::path(dir.File("x")).parent_path().string()).at(0);
    TExported e;
    Export(e, scenefix::TextureFilesModel(), dir.File("out.glb"), efGlb, model);
    const TGlb glb = ParseGlb(ReadTextFile(dir.File("out.glb")));
    // Follows image to buffer view to the slice of the binary chunk.
    const auto embedded = [&](int image) {
        const json& view =
            glb.Doc["bufferViews"][glb.Doc["images"][image]["bufferView"].get<int>()];
        return glb.Bin.substr(view["byteOffset"], view["byteLength"]);
    };
    // tex.png under three names, old.tga as PNG, cut.png left out, huge.png as it is.
    ASSERT_EQ(glb.Doc["images"].size(), 3u);
    EXPECT_EQ(embedded(0), scenefix::WoodPng());
    // The TGA was encoded anew as PNG, so its pixels are compared, not its bytes. The two PNG
    // files around it must come out byte for byte as they were.
    const TImagePixels old = DecodeImage(embedded(1));
    EXPECT_EQ(glb.Doc["images"][1]["mimeType"], "image/png");
    EXPECT_EQ(old.Rgba, scenefix::TgaPixels({2, 24}));
    EXPECT_EQ(embedded(2), scenefix::HugePng());
    // The expected image for each material, by position: the first three share image 0, and the
    // fifth, whose file does not decode, gets none (-1).
    const std::vector<int> sources = {0, 0, 0, 1, -1, 2};
    for (std::size_t m = 0; m < sources.size(); ++m) {
        const json& pbr = glb.Doc["materials"][m]["pbrMetallicRoughness"];
        SCOPED_TRACE(m);
        if (sources[m] < 0) {
            EXPECT_FALSE(pbr.contains("baseColorTexture"));
            continue;
        }
        // A material points to a texture and the texture to an image. The numbers of the two lists
        // need not agree, so the check goes through both steps.
        const int texture = pbr["baseColorTexture"]["index"];
        EXPECT_EQ(glb.Doc["textures"][texture]["source"], sources[m]);
    }
    ASSERT_EQ(e.Result.Report.Warnings.size(), 1u);
    EXPECT_EQ(e.Result.Report.Warnings[0].Kind, wkTextureUndecodable);
    EXPECT_EQ(e.Result.Report.Warnings[0].Text,
              "texture " + dir.File("cut.png") +
                  " of material M cut.png does not decode (PNG data ends early); the material "
                  "has no texture");

    // The MTL names the same files, and not the one that does not decode (huge.png, slow to
    // inflate, is left out here).
    fs::remove(dir.File("huge.png"));
    // A second TExported leaves the first export's scene and report untouched.
    TExported o;
    Export(o, scenefix::TextureFilesModel(), dir.File("out.obj"), efObj, model);
    const std::string mtl = ReadTextFile(dir.File("out.mtl"));
    for (const char* name : {"map_Kd tex.png", "map_Kd old.tga"})
        EXPECT_NE(mtl.find(name), std::string::npos) << name;
    EXPECT_EQ(mtl.find("map_Kd cut.png"), std::string::npos);
    // The deleted huge.png now adds a warning of its own. It comes first, although its material
    // stands after that of cut.png.
    ASSERT_EQ(o.Result.Report.Warnings.size(), 2u);
    EXPECT_EQ(o.Result.Report.Warnings[0].Kind, wkTextureMissing);
    EXPECT_EQ(o.Result.Report.Warnings[1].Kind, wkTextureUndecodable);
}

TEST(ExportGltf, DocumentNamesItsBinaryBesideIt)
{
    TTempDir dir;
    TExported e;
    Export(e, scenefix::SeveralMeshesModel(), dir.File("a b.gltf"), efGltf);
    // The document is listed before its binary.
    EXPECT_EQ(e.Result.Files,
              (std::vector<std::string>{dir.File("a b.gltf"), dir.File("a b.bin")}));
    const json doc = json::parse(ReadTextFile(dir.File("a b.gltf")));
    // The URI is percent-encoded, while the file on disk keeps its plain space.
    EXPECT_EQ(doc["buffers"][0]["uri"], "a%20b.bin");
    // The declared length has to cover the whole .bin, with nothing after it.
    EXPECT_EQ(doc["buffers"][0]["byteLength"], fs::file_size(dir.File("a b.bin")));
    ASSERT_EQ(doc["meshes"].size(), 3u);
    EXPECT_EQ(doc["meshes"][1]["name"], "Parts #1");
    EXPECT_EQ(doc["meshes"][1]["primitives"][0]["material"], 1);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a b.bin", "a b.gltf"}));
}

TEST(ExportObj, MeshesInModelSpaceWithTheirMaterials)
{
    TTempDir dir;
    WriteTextFile(dir.File("wood.png"), scenefix::WoodPng());
    // The OBJ goes one folder below the texture, so its material file has to reach it as
    // ../wood.png.
    fs::create_directory(dir.File("out"));
    // Numbers are written the same whatever the user's decimal separator.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // The old name was copied into a string first, because this call may overwrite the buffer that
    // setlocale returned. If the German locale is not installed, the call changes nothing and the
    // export runs under the current separator.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    TExported e;
    Export(e, scenefix::TexturedModel(), dir.File("out/t.obj"), efObj, dir.File("t.TMD"));
    // Put back before the checks, so that a failing one cannot leave the process in another
    // locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    const std::string obj = ReadTextFile(dir.File("out/t.obj"));
    // OBJ indices start at 1 and run on through the whole file, so the second mesh's faces begin
    // at 5, not at 1. The space in a mesh name becomes an underscore, and a negative zero keeps
    // its sign in the text.
    EXPECT_EQ(obj,
              "# Velmaro velmaro-export\nmtllib t.mtl\n"
              "\no Sign\nv -1 0 -0\nv 1 0 -0\nv 1 1 -0\nv -1 1 -0\n"
              "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
              "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n"
              "usemtl Wood\nf 1/1/1 2/2/2 3/3/3\nf 1/1/1 3/3/3 4/4/4\n"
              "\no Sign_#1\nv -1 1.5 -0.25\nv 1 1.5 -0.25\nv 1 2.5 -0.25\nv -1 2.5 -0.25\n"
              "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
              "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n"
              "usemtl Paint\nf 5/5/5 6/6/6 7/7/7\nf 5/5/5 7/7/7 8/8/8\n");
    EXPECT_EQ(ReadTextFile(dir.File("out/t.mtl")),
              "# Velmaro velmaro-export\n\nnewmtl Wood\nKd 1 1 1\nmap_Kd ../wood.png\n"
              "\nnewmtl Paint\nKd 0.2 0.4 0.8\n");
}

// A mesh long enough to be written in ranges on several threads: every line in order, each
// number reading back as the scene's own.
TEST(ExportObj, LongMeshesReadBackInOrder)
{
    constexpr std::int32_t Count = 20000;
    TSynthModel model;
    // Mesh is optional in the synthetic model and has to be created before it is filled.
    model.Mesh.emplace();
    for (std::int32_t i = 0; i < Count; ++i) {
        const float f = float(i);
        // Thirds and tiny multiples have no short decimal form, so a writer that rounds to a fixed
        // number of digits would fail the exact comparison below.
        model.Mesh->Vertices.push_back({f * 0.001f, -f / 3, 1e-7f * f});
        model.Mesh->Normals.push_back({0, 1, f});
        model.Mesh->TextureVertices.push_back({f / 7, 0.25f, 0});
        // The modulo wraps the last faces: vertex 19999 gives 19999, 0, 1, so the indices stay in
        // range.
        model.Mesh->Faces.push_back({i, (i + 1) % Count, (i + 2) % Count});
    }
    TTempDir dir;
    TExported e;
    Export(e, model, dir.File("m.obj"), efObj);
    const TSceneMesh& mesh = e.Scene.Meshes.at(0);
    std::istringstream lines(ReadTextFile(dir.File("m.obj")));
    // One counter per kind of line. Each line is compared with the scene element its counter has
    // reached, so a lost, doubled or swapped line shows up as a mismatch.
    std::size_t v = 0, vt = 0, vn = 0, f = 0;
    // from_chars ignores the locale and returns the end of the number; the + 1 steps over the
    // space. After the last number p lies past end and the loop stops.
    const auto floats = [](const std::string& line, std::size_t skip) {
        std::vector<float> values;
        const char* p = line.data() + skip;
        const char* const end = line.data() + line.size();
        while (p < end) {
            float x = 0;
            p = std::from_chars(p, end, x).ptr + 1;
            values.push_back(x);
        }
        return values;
    };
    for (std::string line; std::getline(lines, line);) {
        // The space in the prefix keeps vt and vn lines out of this branch.
        if (line.rfind("v ", 0) == 0) {
            const TSceneVec3& p = mesh.Positions()[v++];
            EXPECT_EQ(floats(line, 2), (std::vector<float>{p.X, p.Y, p.Z})) << line;
        } else if (line.rfind("vt ", 0) == 0) {
            // OBJ takes v as the scene holds it, without the flip that glTF needs.
            const TSceneVec3& t = mesh.TexCoords()[vt++];
            EXPECT_EQ(floats(line, 3), (std::vector<float>{t.X, t.Y})) << line;
        } else if (line.rfind("vn ", 0) == 0) {
            const TSceneVec3& n = mesh.Normals()[vn++];
            EXPECT_EQ(floats(line, 3), (std::vector<float>{n.X, n.Y, n.Z})) << line;
        } else if (line.rfind("f ", 0) == 0) {
            const auto& c = mesh.Triangles()[f++].Vertex;
            std::ostringstream want;
            // Position, texture and normal share one index, counted from 1: scene vertex 4 is
            // written as 5/5/5.
            want << "f";
            for (const std::int32_t k : c)
                want << ' ' << k + 1 << '/' << k + 1 << '/' << k + 1;
            EXPECT_EQ(line, want.str());
        }
    }
    // The loop checks just the lines it finds; these totals show that none are missing.
    EXPECT_EQ(v, std::size_t(Count));
    EXPECT_EQ(vt, std::size_t(Count));
    EXPECT_EQ(vn, std::size_t(Count));
    EXPECT_EQ(f, std::size_t(Count));
}

// Long enough to be checked, bounded and converted over several threads.
TEST(ExportGlb, LongMeshesComeOutAsTheSceneHoldsThem)
{
    // Over 32 MiB of output the file is filled in place on several cores, 2 MiB at a time;
    // below, through the buffer. Either way the steps cut elements in two.
    for (const std::int32_t count : {800000, 150000}) {
        // A vertex and its face take 44 bytes: 12 for the position, 12 for the normal, 8 for the
        // texture coordinates and 12 for three indices. 800000 of them make 35.2 million bytes,
        // over the 32 MiB limit of about 33.6 million, and 150000 make 6.6 million, below it. A 2
        // MiB step is not a multiple of 12, which is why elements get cut.
        SCOPED_TRACE(count);
        TSynthModel model;
        model.Mesh.emplace();
        for (std::int32_t i = 0; i < count; ++i) {
            const float f = float(i);
            model.Mesh->Vertices.push_back({f * 0.001f, -f * 0.002f, 1 + f * 0.0005f});
            model.Mesh->Normals.push_back({0, 1 + f * 1e-5f, 2});
            model.Mesh->TextureVertices.push_back({f * 1e-6f, 0.25f, 0});
            model.Mesh->Faces.push_back({i, (i + 1) % count, (i + 2) % count});
        }
        TTempDir dir;
        TExported e;
        Export(e, model, dir.File("m.glb"), efGlb);
        const TGlb glb = ParseGlb(ReadTextFile(dir.File("m.glb")));
        const TSceneMesh& mesh = e.Scene.Meshes.at(0);
        const json& attributes = glb.Doc["meshes"][0]["primitives"][0]["attributes"];

        const auto positions = glb.Read<float>(attributes["POSITION"].get<int>());
        ASSERT_EQ(positions.size(), std::size_t(count) * 3);
        EXPECT_EQ(std::memcmp(positions.data(), mesh.Positions().data(), positions.size() * 4), 0);
        // The bounds are worked out again from the written positions; i % 3 picks the axis. They
        // start from the first vertex, not from 0, which could lie outside the mesh: z here starts
        // at 1.
        std::array<float, 3> lo{positions[0], positions[1], positions[2]}, hi = lo;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            lo[i % 3] = std::min(lo[i % 3], positions[i]);
            hi[i % 3] = std::max(hi[i % 3], positions[i]);
        }
        const json& accessor = glb.Doc["accessors"][attributes["POSITION"].get<int>()];
        // Compared as floats, so the number of digits in the JSON does not matter as long as it
        // reads back to the same float.
        EXPECT_EQ(accessor["min"].get<std::vector<float>>(),
                  std::vector<float>(lo.begin(), lo.end()));
        EXPECT_EQ(accessor["max"].get<std::vector<float>>(),
                  std::vector<float>(hi.begin(), hi.end()));

        const auto normals = glb.Read<float>(attributes["NORMAL"].get<int>());
        const auto uvs = glb.Read<float>(attributes["TEXCOORD_0"].get<int>());
        ASSERT_EQ(normals.size(), std::size_t(count) * 3);
        ASSERT_EQ(uvs.size(), std::size_t(count) * 2);
        // Every element, among them those that the file's steps cut in two.
        std::size_t wrong = 0;
        // Mismatches are counted and checked once after the loop, so a broken export gives one
        // message instead of hundreds of thousands.
        for (std::size_t i = 0; i < std::size_t(count); ++i) {
            const TSceneVec3& n = mesh.Normals()[i];
            // The length is taken in double and the quotient rounded to float at the end. The
            // comparison is exact, so an exporter that normalised in float could differ in the
            // last bit.
            const double length =
                std::sqrt(double(n.X) * n.X + double(n.Y) * n.Y + double(n.Z) * n.Z);
            // The stored v of 0.25 leaves as 1 - 0.25 = 0.75.
            wrong += normals[i * 3] != float(n.X / length) ||
                     normals[i * 3 + 1] != float(n.Y / length) ||
                     normals[i * 3 + 2] != float(n.Z / length) ||
                     uvs[i * 2] != mesh.TexCoords()[i].X || uvs[i * 2 + 1] != 0.75f;
        }
        EXPECT_EQ(wrong, 0u);
        const auto indices =
            glb.Read<std::uint32_t>(glb.Doc["meshes"][0]["primitives"][0]["indices"].get<int>());
        ASSERT_EQ(indices.size(), std::size_t(count) * 3);
        // Indices are 32 bits wide and in the scene's order, so the winding is unchanged too.
        EXPECT_EQ(std::memcmp(indices.data(), mesh.Triangles().data(), indices.size() * 4), 0);

        // The .bin beside a .gltf holds the same bytes.
        TExportOptions gltf;
        gltf.Format = efGltf;
        ExportScene(e.Scene, dir.File("m.gltf"), gltf);
        // Exports the same scene again, so a difference can come just from the way the two formats
        // are written.
        EXPECT_EQ(ReadTextFile(dir.File("m.bin")), glb.Bin);
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"m.bin", "m.glb", "m.gltf"}));
    }
}

namespace {

// A correctly wound closed box has both counts equal to Triangles. Along alone is not enough: if
// winding and normals were both turned inward, they would still agree with each other.
struct TFacing {
    int Along = 0;    // triangles whose winding agrees with their corners' normals
    int Outward = 0;  // and that face away from the mesh's centre
    int Triangles = 0;
};

// Positions and normals by vertex, triangles by corner: how the faces are wound.
TFacing Facing(const std::vector<float>& p, const std::vector<float>& n,
               const std::vector<std::uint32_t>& corners)
{
    // The mean of the vertices; p holds three floats per vertex, hence p.size() / 3.
    std::array<double, 3> centre{};
    for (std::size_t i = 0; i < p.size(); ++i)
        centre[i % 3] += p[i] / double(p.size() / 3);
    TFacing f;
    // An incomplete triangle at the end would be skipped.
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3, ++f.Triangles) {
        const float* a = &p[corners[t] * 3];
        const float* b = &p[corners[t + 1] * 3];
        const float* c = &p[corners[t + 2] * 3];
        // The cross product of two edges points to the side from which the corners run
        // counter-clockwise. Its length does not matter, since just the signs of the products
        // below are used.
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double g[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                             u[0] * v[1] - u[1] * v[0]};
        double along = 0, out = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            for (std::size_t corner = 0; corner < 3; ++corner)
                along += g[k] * n[corners[t + corner] * 3 + k];
            // Compares the face direction with the way from the mesh's centre to the triangle's
            // centre. This tells outside from inside for a convex shape such as the box, not for
            // meshes in general.
            out += g[k] * ((a[k] + b[k] + c[k]) / 3 - centre[k]);
        }
        // A triangle without area gives 0 in both sums and counts for neither.
        f.Along += along > 0;
        f.Outward += out > 0;
    }
    return f;
}

// The v, vn and f lines of an OBJ file: positions, normals and, per corner, both indices.
TFacing ObjFacing(const std::string& obj)
{
    std::vector<float> p, n, np;
    std::vector<std::uint32_t> corners, normalOf;
    std::istringstream in(obj);
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        std::string kind;
        l >> kind;
        if (kind == "v" || kind == "vn") {
            // Both loop variables are floats, and at most three numbers are taken from the line.
            for (float x, k = 0; k < 3 && l >> x; ++k)
                (kind == "v" ? p : n).push_back(x);
        } else if (kind == "f") {
            for (std::string corner; l >> corner;) {
                // stoul stops at the first slash, so 5/6/7 gives position 5, stored as 4 counted
                // from 0.
                corners.push_back(std::uint32_t(std::stoul(corner)) - 1);
                // The part after the last slash is the normal: 5/6/7 gives 7, stored as 6. Without
                // a slash, rfind returns npos, npos + 1 wraps to 0 and the position's number is
                // used for the normal as well.
                normalOf.push_back(std::uint32_t(std::stoul(corner.substr(corner.rfind('/') + 1))) -
                                   1);
            }
        }
    }
    // Normals per position, from each corner's normal index.
    np.assign(p.size(), 0);
    // OBJ corners have a normal index of their own, while Facing expects one normal per position.
    // If corners sharing a position named different normals, the last one would stay.
    for (std::size_t c = 0; c < corners.size(); ++c)
        for (std::size_t k = 0; k < 3; ++k)
            np[corners[c] * 3 + k] = n[normalOf[c] * 3 + k];
    return Facing(p, np, corners);
}

}  // namespace

TEST(ExportFiles, MirroredObjectsKeepTheirFacesOutwardInEveryMeshSpace)
{
    // A mirror reverses the apparent winding of a triangle, so the export has to keep faces and
    // normals consistent whether or not the mirror is applied to the positions.
    for (TMeshSpace space : {msModel, msObject}) {
        SCOPED_TRACE(space == msModel ? "model space" : "object space");
        TSceneOptions options;
        options.MeshSpace = space;
        TTempDir dir;
        TExported e;
        Export(e, scenefix::MirroredBoxModel(), dir.File("box.glb"), efGlb, {}, options);
        ASSERT_EQ(e.Scene.Meshes.size(), 1u);
        // The mirror is applied in object space only: x runs from 4 to 6 there.
        EXPECT_FLOAT_EQ(e.Scene.Meshes[0].Positions()[0].X, space == msObject ? 6.0f : -1.0f);
        const TGlb glb = ParseGlb(ReadTextFile(dir.File("box.glb")));
        const json& primitive = glb.Doc["meshes"][0]["primitives"][0];
        const TFacing glbFacing = Facing(glb.Read<float>(primitive["attributes"]["POSITION"]),
                                         glb.Read<float>(primitive["attributes"]["NORMAL"]),
                                         glb.Read<std::uint32_t>(primitive["indices"]));
        // Six sides with two triangles each. Checking the total keeps the two counts below from
        // passing on a mesh that lost faces.
        EXPECT_EQ(glbFacing.Triangles, 12);
        EXPECT_EQ(glbFacing.Along, 12);
        EXPECT_EQ(glbFacing.Outward, 12);

        TExported o;
        Export(o, scenefix::MirroredBoxModel(), dir.File("box.obj"), efObj, {}, options);
        const TFacing objFacing = ObjFacing(ReadTextFile(dir.File("box.obj")));
        EXPECT_EQ(objFacing.Triangles, 12);
        EXPECT_EQ(objFacing.Along, 12);
        EXPECT_EQ(objFacing.Outward, 12);
    }
}

TEST(ExportFiles, AFailedExportLeavesTheTargetAsItWasAndNoTemporaryFile)
{
    TTempDir dir;
    // The old contents serve as a mark: if they are still there afterwards, the failed export did
    // not touch the target.
    WriteTextFile(dir.File("m.glb"), "old");
    WriteTextFile(dir.File("m.gltf"), "old");
    fs::create_directory(dir.File("m.bin"));  // the .bin may not replace a folder
    TTmd tmd;
    LoadSynth(tmd, scenefix::SkinnedModel());
    const TScene scene = BuildScene(tmd, {});

    // A write that fails half-way: the file size limit stops the .glb after 1000 bytes.
    TExportOptions glb;
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write fail with an error that the exporter can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Just the soft limit is lowered. The hard limit stays, so the saved value can be set again
    // without special rights.
    rlimit small = saved;
    small.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    try {
        ExportScene(scene, dir.File("m.glb"), glb);
        // ADD_FAILURE records the failure and goes on, so the file size limit is still restored
        // after the try block.
        ADD_FAILURE() << "the export went through";
    } catch (const EExportError& e) {
        // The message names the file the user asked for, not a temporary one.
        EXPECT_EQ(e.Message(), dir.File("m.glb") + ": cannot write (File too large)");
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);

    TExportOptions gltf;
    gltf.Format = efGltf;
    // The .gltf and its .bin belong together: when the .bin cannot be put in place, the old .gltf
    // has to stay as well.
    try {
        ExportScene(scene, dir.File("m.gltf"), gltf);
        ADD_FAILURE() << "the export went through";
    } catch (const EExportError& e) {
        EXPECT_EQ(e.Message(), dir.File("m.bin") + ": is a directory");
    }
    EXPECT_EQ(ReadTextFile(dir.File("m.glb")), "old");
    EXPECT_EQ(ReadTextFile(dir.File("m.gltf")), "old");
    // The listing would also show a temporary file left by either failed export.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"m.bin", "m.glb", "m.gltf"}));

    // And a good export replaces the old file.
    ExportScene(scene, dir.File("m.glb"), glb);
    // The same scene and options as in the failed attempt now succeed, which shows that the size
    // limit was what stopped it and that the failure left the scene usable.
    EXPECT_EQ(ReadTextFile(dir.File("m.glb")).substr(0, 4), "glTF");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"m.bin", "m.glb", "m.gltf"}));
}

TEST(ExportFiles, OutputNamesFollowTheInput)
{
    // An empty output folder means beside the input; otherwise the input's folder is replaced and
    // just its base name kept, as /a/b/Model.PRT with /out becomes /out/Model.gltf.
    EXPECT_EQ(ExportFileName("/a/b/Model.TMD", "", efGlb), "/a/b/Model.glb");
    EXPECT_EQ(ExportFileName("/a/b/Model.PRT", "/out", efGltf), "/out/Model.gltf");
    EXPECT_EQ(ExportFileName("x.tmd", "", efObj), "x.obj");
    EXPECT_EQ(ExportFormatNamed("gltf"), efGltf);
    // An unknown format name gives a result that tests as false, so callers have to check it
    // before they use it.
    EXPECT_FALSE(ExportFormatNamed("fbx"));
}
