/*
 * Puts one input through the reader and everything built on it, and gives back the first broken
 * rule as text. The checks return an empty string when their rule holds, and RunFuzzInput stops at
 * the first that does not, so later checks may lean on what earlier ones proved. The JSON text
 * made after the memory load is the reference: two more loads of the same bytes into the same TTmd
 * must reproduce it, so anything left over from an earlier load shows as a difference. The export
 * folder and the in-memory file last for the whole process and are refilled by each run, so runs
 * must not overlap.
 */
#include "FuzzEntry.h"

#include "BoneInspector.h"
#include "BoneTree.h"
#include "ChunkInspector.h"
#include "Dump.h"
#include "Errors.h"
#include "Export.h"
#include "FuzzFolder.h"
#include "JsonWriter.h"
#include "ModelCheck.h"
#include "Scene.h"
#include "Streams.h"
#include "TextureImage.h"
#include "zeltmdlib.h"

#include <nlohmann/json.hpp>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace {

using nlohmann::json;

constexpr const char* DocumentName = "fuzz.tmd";
constexpr std::int64_t HeaderSize = 25;
// Offset() points just past this header while Size() counts it. A chunk with offset 33 and size 50
// has its header at 25 and its payload from 33 to 33 + 50 - 8 = 75.
constexpr std::int64_t ChunkHeaderSize = 8;

// The messages a load may end with; anything else means an error escaped from somewhere
// it should not (a list index, an allocation a count check should have stopped).
bool IsLoadMessage(const std::string& message)
{
    // The texts come from the error classes themselves, so a reworded message needs no change
    // here.
    static const std::string fixed[] = {
        EReadError().Message(),      ERangeError().Message(),     EInvalidCast().Message(),
        EHeaderMismatch().Message(), ENestingTooDeep().Message(),
    };
    for (const std::string& m : fixed)
        if (message == m)
            return true;
    // This message carries a value in brackets. The text up to and including the bracket is taken
    // from a sample made with 0, and any message with that start, something after it and a closing
    // bracket is accepted.
    const std::string hasTexture = EUnknownHasTexture(0).Message();
    const std::string prefix = hasTexture.substr(0, hasTexture.find('[') + 1);
    return message.size() > prefix.size() && message.compare(0, prefix.size(), prefix) == 0 &&
           message.back() == ']';
}

// Runs one load; an error that is not one of ours becomes a fault.
template <class F> std::optional<std::string> Load(F load, std::string& fault)
{
    // Gives nullopt after a good load and the message after an Exception. The fault is written
    // only when something is wrong and is not cleared here, so it has to come in empty.
    try {
        load();
        return std::nullopt;
    } catch (const Exception& e) {
        if (!IsLoadMessage(e.Message()))
            fault = "unexpected load error: " + e.Message();
        return e.Message();
    } catch (const std::exception& e) {
        fault = std::string("non-Exception error escaped the load: ") + typeid(e).name() + ": " +
                e.what();
    } catch (...) {
        fault = "unknown exception escaped the load";
    }
    // Reached only after a foreign error. An empty string rather than nullopt keeps this from
    // looking like a success; the caller must look at the fault first.
    return std::string();
}

// Where chunks may stand: each header inside the space of its run (the payload of its
// parent, or the file after the header), siblings one after another in file order.
std::string CheckChunkLayout(const TTmd& tmd, std::int64_t fileSize)
{
    struct TRun {
        const TTmdChunkList* List;
        std::int64_t Begin, End;
    };
    // A stack of runs instead of recursion, so deeply nested chunks cannot exhaust the call stack.
    // The order in which runs are taken does not matter, as each carries its own bounds.
    std::vector<TRun> runs{{&tmd.Chunks(), HeaderSize, fileSize}};
    while (!runs.empty()) {
        const TRun run = runs.back();
        runs.pop_back();
        std::int64_t next = run.Begin;
        for (const auto& chunk : *run.List) {
            const std::int64_t header =
                static_cast<std::int64_t>(chunk->Offset()) - ChunkHeaderSize;
            // A header starting exactly at the end is refused too, since the end is the first byte
            // outside the run. The first top-level header may stand at 25 at the earliest.
            if (header < next || header >= run.End)
                return "chunk at offset " + std::to_string(chunk->Offset()) + " outside its run [" +
                       std::to_string(next) + ", " + std::to_string(run.End) + ")";
            // Steps over the header alone: with a header at 25, the next sibling's may not start
            // before 33.
            next = header + ChunkHeaderSize;
            // The children's run is this chunk's payload. The offset is widened before the size is
            // added, so that the sum is made in 64 bits.
            if (chunk->Children().Count() > 0)
                runs.push_back(
                    {&chunk->Children(), next,
                     static_cast<std::int64_t>(chunk->Offset()) + chunk->Size() - ChunkHeaderSize});
        }
    }
    return {};
}

std::string CheckMain(const TTmd& tmd, bool loaded)
{
    // A failed load must leave no Main behind, also when the same object held a good model before.
    if (!loaded && tmd.Main())
        return "Main set after a failed load";
    if (loaded && tmd.Main() != tmd.Chunks().Find(ID_MAIN))
        return "Main is not the first top-level MAIN";
    return {};
}

std::vector<std::string> JsonLines(const json& chunkOrBone)
{
    // A missing "lines" member or an entry that is not a string throws from the JSON library, and
    // nothing in this file catches it.
    std::vector<std::string> lines;
    for (const json& line : chunkOrBone.at("lines"))
        lines.push_back(line.get<std::string>());
    return lines;
}

// The document against the model and the presenters, chunk for chunk and bone for bone.
std::string CheckDocument(const json& doc, const std::optional<std::string>& error, const TTmd& tmd,
                          const TBoneTree& bones)
{
    if (doc.at("file") != DocumentName)
        return "wrong file member";
    // The error member is the load's message after a failure and null after a success; an empty
    // string would not pass for null.
    if (error ? doc.at("error") != *error : !doc.at("error").is_null())
        return "wrong error member";

    struct TChunkLevel {
        const TTmdChunkList* List;
        const json* Array;
    };
    // Each level pairs a chunk list with the JSON array that should mirror it. The pointers stay
    // good because neither the model nor the document changes during the walk.
    std::vector<TChunkLevel> chunkLevels{{&tmd.Chunks(), &doc.at("chunks")}};
    while (!chunkLevels.empty()) {
        const TChunkLevel level = chunkLevels.back();
        chunkLevels.pop_back();
        // Compared before the loop, because indexing a const JSON array past its end is undefined.
        if (level.Array->size() != static_cast<std::size_t>(level.List->Count()))
            return "chunk count differs from the model";
        for (std::int32_t i = 0; i < level.List->Count(); ++i) {
            const TTmdChunk& chunk = *level.List->Items(i);
            const json& item = (*level.Array)[i];
            if (item.at("name") != GetChunkName(static_cast<std::int32_t>(chunk.Id())) ||
                item.at("id") != chunk.Id() || item.at("offset") != chunk.Offset() ||
                item.at("size") != chunk.Size())
                return "chunk header members differ at offset " + std::to_string(chunk.Offset());
            if (JsonLines(item) != ChunkInspectorLines(chunk))
                return "chunk lines differ from the inspector at offset " +
                       std::to_string(chunk.Offset());
            // Pushed for chunks without children too, so that their array is checked to be empty.
            chunkLevels.push_back({&chunk.Children(), &item.at("children")});
        }
    }

    struct TBoneLevel {
        const std::vector<int>* Nodes;
        const json* Array;
    };
    // Same walk for the bones, except that a level holds indices into bones.Nodes. XFormObject is
    // used without a null test: CheckBoneTree has to have passed first.
    std::vector<TBoneLevel> boneLevels{{&bones.Roots, &doc.at("bones")}};
    while (!boneLevels.empty()) {
        const TBoneLevel level = boneLevels.back();
        boneLevels.pop_back();
        if (level.Array->size() != level.Nodes->size())
            return "bone count differs from the bone tree";
        for (std::size_t i = 0; i < level.Nodes->size(); ++i) {
            const TBoneNode& node = bones.Nodes[(*level.Nodes)[i]];
            const json& item = (*level.Array)[i];
            if (item.at("text") != node.Text || item.at("index") != node.XFormObject->Index())
                return "bone members differ for index " + std::to_string(node.XFormObject->Index());
            if (JsonLines(item) != BoneInspectorLines(node))
                return "bone lines differ for index " + std::to_string(node.XFormObject->Index());
            boneLevels.push_back({&node.Children, &item.at("children")});
        }
    }
    return {};
}

std::string CheckBoneTree(const TBoneTree& bones, bool loaded)
{
    if (!loaded && !bones.Empty())
        return "bone tree built after a failed load";
    for (const TBoneNode& node : bones.Nodes)
        if (!node.XFormObject || !node.TrackItem)
            return "bone node without its pair";
    // Only the counts are compared: 5 nodes with 4 places in the order means that one was lost.
    if (bones.PreOrder().size() != bones.Nodes.size())
        return "bone tree order does not reach every node once";
    return {};
}

// What the export relies on: every index inside its array, every skin weight set summing to 1.
std::string CheckScene(const TScene& scene)
{
    const auto nodes = scene.Nodes.size();
    // A negative parent passes, so a node may stand without one; only the upper bound is checked.
    for (const TSceneNode& node : scene.Nodes)
        if (node.Parent >= int(nodes) || !node.TrackItem)
            return "scene node with a bad parent or no source";
    if (scene.PreOrder().size() != nodes)
        return "scene order does not reach every node once";
    for (const TSceneMesh& mesh : scene.Meshes) {
        const std::size_t n = mesh.Positions().size();
        for (const TSceneTriangle& t : mesh.Triangles())
            for (std::int32_t v : t.Vertex)
                if (v < 0 || std::size_t(v) >= n)
                    return "scene triangle corner outside the vertices";
        // Both arrays are optional: empty is fine, but one that is there needs exactly n entries,
        // as it is indexed by vertex.
        if ((!mesh.Normals().empty() && mesh.Normals().size() != n) ||
            (!mesh.TexCoords().empty() && mesh.TexCoords().size() != n))
            return "scene normals or texture coordinates not one per vertex";
        // Negative numbers pass here and mean that the mesh has no material or no skin; the next
        // test leaves such a mesh before its skin is looked up.
        if (mesh.Material >= int(scene.Materials.size()) || mesh.Skin >= int(scene.Skins.size()))
            return "scene mesh names a material or skin that is not there";
        if (mesh.Skin < 0)
            continue;
        const TSceneSkin& skin = scene.Skins[std::size_t(mesh.Skin)];
        // Has to come before the loops below, which index both vertex arrays up to n without
        // further tests.
        if (skin.VertexJoints.size() != n || skin.VertexWeights.size() != n ||
            skin.InverseBindMatrices.size() != skin.Joints.size())
            return "scene skin not one entry per vertex and joint";
        for (int j : skin.Joints)
            if (j < 0 || std::size_t(j) >= nodes)
                return "scene joint outside the nodes";
        for (std::size_t v = 0; v < n; ++v) {
            double sum = 0;
            for (int k = 0; k < TSceneSkin::MaxInfluences; ++k) {
                // Every slot needs a valid joint, even one whose weight is 0. The weight test is
                // written as a negated comparison so that NaN fails it as well.
                if (skin.VertexJoints[v][k] >= skin.Joints.size() ||
                    !(skin.VertexWeights[v][k] >= 0))
                    return "scene influence outside the joints or negative";
                sum += skin.VertexWeights[v][k];
            }
            // The margin allows for rounding in the weights: 0.5 + 0.3 + 0.2 passes, while 0.5 +
            // 0.49 is off by 0.01 and fails. Negated again, so that a NaN sum is refused.
            if (!(std::fabs(sum - 1) < 1e-5))
                return "scene weights do not add up to 1";
        }
    }
    return {};
}

// The same bytes again as a file, for the file-stream path. One in-memory file per process.
class TMemFile {
public:
    // An anonymous Linux memory file, so nothing is written to disk. If it cannot be made the
    // handle is negative, and Fill reports that.
    TMemFile() : FHandle(memfd_create("velmaro-fuzz", 0)) {}
    ~TMemFile()
    {
        if (FHandle >= 0)
            close(FHandle);
    }
    TMemFile(const TMemFile&) = delete;
    TMemFile& operator=(const TMemFile&) = delete;

    bool Fill(const std::uint8_t* data, std::size_t size)
    {
        // Emptied first: after an input of 100 bytes, one of 40 would otherwise keep 60 old bytes
        // at its end.
        if (FHandle < 0 || ftruncate(FHandle, 0) != 0)
            return false;
        std::size_t done = 0;
        while (done < size) {
            // pwrite may take fewer bytes than asked, hence the loop. It writes at a given offset
            // and so does not depend on the handle's file position.
            const ssize_t n = pwrite(FHandle, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Opening this path gives a fresh handle that starts at byte 0. It works only while this
    // object keeps its own handle open.
    std::string Path() const { return "/proc/self/fd/" + std::to_string(FHandle); }

private:
    int FHandle;
};

// Copies the bytes instead of casting the pointer, as the place may be unaligned. Takes the
// machine's byte order, which has to be little-endian to match a .glb. The caller makes sure that
// four bytes are there.
std::uint32_t U32At(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Writes the texture slice under the file name each textured material names, so that the
// lookup finds it beside the model; the names written, to be removed after the run. Names the
// run's own files have are left alone.
std::vector<std::string> WriteTextures(const TTmd& tmd, const std::string& folder,
                                       std::string_view texture)
{
    std::vector<std::string> written;
    const TTmdMain* main = tmd.Main();
    if (!main || !main->ObjectBlock() || !main->ObjectBlock()->MaterialTrack())
        return written;
    for (const TTmdMaterial* m : main->ObjectBlock()->MaterialTrack()->Materials()) {
        if (m->HasTexture() != 1)
            continue;
        // Cuts the name at its first zero byte, then keeps what follows the last slash or
        // backslash, so "tex\\a.bmp" and "tex/a.bmp" both become "a.bmp" inside the folder.
        std::string name = m->TextureName().substr(0, m->TextureName().find('\0'));
        name = name.substr(
            name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
        // The dot names are folders, and the length bound stays below the 255 bytes that Linux
        // file systems commonly allow for a name.
        if (name.empty() || name == "." || name == ".." || name.size() > 200 ||
            name == DocumentName || name == "m.glb" || name == "m.obj" || name == "m.mtl")
            continue;
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(texture.data(), std::streamsize(texture.size()));
        // Two materials with one name list the path twice; the second removal then finds no file,
        // which does no harm.
        written.push_back(path);
    }
    return written;
}

// What the preview and the export make of one image agrees: pixels the preview draws come
// from an image the export takes whole, and what the export embeds is whole itself.
std::string CheckImage(std::string_view bytes)
{
    const std::string fault = ImageFault(bytes);
    // This rule goes one way: the preview may refuse an image that the export takes, but not the
    // reverse. The next rule goes both ways.
    if (DecodeImage(bytes).Fault.empty() && !fault.empty())
        return "an image the preview draws does not decode whole: " + fault;
    const TEmbeddableImage embedded = EmbeddableImage(std::string(bytes));
    if (embedded.Fault.empty() != fault.empty())
        return "the export's verdict on an image differs: " + embedded.Fault + " / " + fault;
    // The embedded bytes are a result of their own, so they are decoded again rather than judged
    // by the input.
    if (embedded.Fault.empty() && !ImageFault(embedded.Bytes).empty())
        return "an embedded image does not decode whole";
    return {};
}

bool Says(const TCheckReport& report, const char* code)
{
    return std::any_of(report.Findings.begin(), report.Findings.end(),
                       [&](const TCheckFinding& f) { return f.Code == code; });
}

// The model check and both exports take every model the reader takes, with the texture slice
// beside it: the findings point into the file, the check and the export agree on textures
// that do not decode, and the .glb is whole with a document that parses.
std::string CheckReportAndExports(const TTmd& tmd, std::string_view model,
                                  const std::optional<std::string_view>& texture)
{
    // Made once per process; if that fails, every later run that gets here reports it too.
    static const TFuzzFolder folder("velmaro-fuzz-export");
    if (!folder.Made())
        return "cannot make a folder for the exports";
    const std::string path = folder.Path() + "/" + DocumentName;
    // The temporary stream closes at the end of the statement, so the whole model is on disk
    // before the check opens it.
    std::ofstream(path, std::ios::binary).write(model.data(), std::streamsize(model.size()));
    std::vector<std::string> textures;
    if (texture)
        textures = WriteTextures(tmd, folder.Path(), *texture);
    // Removes the textures on every way out, so that the next input's materials do not find a file
    // left by this one.
    struct TRemove {
        std::vector<std::string>& Files;
        ~TRemove()
        {
            for (const std::string& f : Files)
                std::remove(f.c_str());
        }
    } remove{textures};

    const TCheckReport report = CheckLoadedModel(tmd, path);
    if (!report.Loaded)
        return "the model check calls a loaded model not loaded";
    // An offset equal to the file size is allowed, for a finding about the end of the file.
    for (const TCheckFinding& f : report.Findings)
        if (f.Offset < 0 || f.Offset > std::int64_t(model.size()))
            return "the finding " + f.Code + " points outside the file";
    if (texture)
        if (std::string fault = CheckImage(*texture); !fault.empty())
            return fault;

    // Built with the model's path this time, so that the textures beside it can be found.
    const TScene scene = BuildScene(tmd, path);
    const std::string glb = folder.Path() + "/m.glb";
    TExportResult exported;
    try {
        TExportOptions options;
        // Only the .glb's result is kept, for its warnings below. The .obj export is there to show
        // that it ends without an error.
        exported = ExportScene(scene, glb, options);
        options.Format = efObj;
        ExportScene(scene, folder.Path() + "/m.obj", options);
    } catch (const Exception& e) {
        return "the export failed: " + e.Message();
    } catch (const std::exception& e) {
        return std::string("non-Exception error escaped the export: ") + typeid(e).name() + ": " +
               e.what();
    }
    const bool undecodable =
        std::any_of(exported.Report.Warnings.begin(), exported.Report.Warnings.end(),
                    [](const TSceneWarning& w) { return w.Kind == wkTextureUndecodable; });
    if (undecodable != Says(report, "texture-undecodable"))
        return "the check and the export disagree on a texture that does not decode";
    std::ifstream in(glb, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The length test comes first, so that the reads at 8 and 12 stay inside and size - 20 cannot
    // wrap. The JSON starts at byte 20: in a file of 120 bytes, the total at 8 must be 120 and the
    // JSON length at 12 at most 100.
    if (bytes.size() < 20 || bytes.compare(0, 4, "glTF") != 0 || U32At(bytes, 8) != bytes.size() ||
        bytes.compare(16, 4, "JSON") != 0 || U32At(bytes, 12) > bytes.size() - 20)
        return "the .glb is not whole";
    // With exceptions turned off, bad JSON comes back as a discarded value. A missing asset or
    // version falls back to an empty one and fails the comparison.
    const json doc = json::parse(bytes.substr(20, U32At(bytes, 12)), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() ||
        doc.value("asset", json::object()).value("version", std::string()) != "2.0")
        return "the .glb's document does not parse";
    return {};
}

// The documents of all three loads are written here under one file name, so a difference in the
// text comes from the load and not from the path.
std::string DumpJson(const std::optional<std::string>& error, const TTmd& tmd,
                     const TBoneTree& bones)
{
    TJsonWriter w;
    WriteDumpJson(w, DocumentName, error, tmd, bones);
    w.Finish();
    return w.Text();
}

}  // namespace

TFuzzResult RunFuzzInput(const std::uint8_t* input, std::size_t inputSize)
{
    TFuzzResult result;
    // An oversized input counts as neither loaded nor faulty.
    if (inputSize > FuzzMaxInput)
        return result;
    // The model, and after the mark the texture file that goes beside it.
    const std::string_view whole(reinterpret_cast<const char*>(input), inputSize);
    // The first mark splits the input. After a model of 300 bytes the 17-byte mark ends at 317,
    // where the texture starts; a mark at the very end gives an empty texture, which is still
    // written and checked.
    const std::size_t mark = whole.find(FuzzTextureMark);
    std::optional<std::string_view> texture;
    if (mark != std::string_view::npos)
        texture = whole.substr(mark + FuzzTextureMark.size());
    const auto* data = input;
    // Without a mark, find gives npos, the largest size_t, so the minimum is the whole input.
    const std::size_t size = std::min(inputSize, mark);

    TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<std::int64_t>(size));
    // Back to the first byte, so that the load reads the model from its start.
    stream.SetPosition(0);

    TTmd tmd;
    const std::optional<std::string> error =
        Load([&] { tmd.LoadFromStream(stream); }, result.Fault);
    // Tested before the result is filled in, so an error of the wrong kind leaves Loaded false and
    // Error empty.
    if (!result.Fault.empty())
        return result;
    result.Loaded = !error;
    if (error)
        result.Error = *error;

    result.Fault = CheckMain(tmd, result.Loaded);
    if (result.Fault.empty())
        result.Fault = CheckChunkLayout(tmd, static_cast<std::int64_t>(size));
    if (!result.Fault.empty())
        return result;

    // As the dump does it: the bone tree after a successful load only. Built after a failed
    // one as well, to see that it stays empty.
    const TBoneTree built = BuildBoneTree(tmd);
    result.Fault = CheckBoneTree(built, result.Loaded);
    if (!result.Fault.empty())
        return result;
    const TBoneTree bones = error ? TBoneTree() : built;
    // Built after a failed load as well, so the scene's rules are also tried on whatever the
    // reader left. The path is empty, as no model file has been written yet.
    const TScene scene = BuildScene(tmd, {});
    result.Fault = CheckScene(scene);
    if (result.Fault.empty() && result.Loaded)
        result.Fault = CheckReportAndExports(
            tmd, std::string_view(reinterpret_cast<const char*>(data), size), texture);
    if (!result.Fault.empty())
        return result;

    const std::string text = DumpJson(error, tmd, bones);
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        result.Fault = "the JSON document does not parse";
        return result;
    }
    result.Fault = CheckDocument(doc, error, tmd, bones);
    if (!result.Fault.empty())
        return result;
    // This text is compared with nothing; writing it only has to end without a crash.
    std::string forPeople;
    WriteDumpText(forPeople, DocumentName, error, tmd, bones);

    static TMemFile file;
    if (!file.Fill(data, size)) {
        result.Fault = "cannot fill the in-memory file";
        return result;
    }
    // Both ways of opening a file (a mapping of it, or reads through the file stream) give
    // what the memory stream gave.
    for (const TZelLoadPath path : {lpFile, lpMemory}) {
        const char* name = path == lpFile ? "file stream" : "memory path";
        const std::optional<std::string> fileError =
            Load([&] { tmd.LoadFromFile(file.Path(), path); }, result.Fault);
        if (!result.Fault.empty())
            return result;
        // Equal means that both loads succeeded or both failed with the same message.
        if (fileError != error) {
            result.Fault = std::string("the ") + name +
                           " gives another result: " + fileError.value_or("success") +
                           " instead of " + error.value_or("success");
            return result;
        }
        // The nodes hold pointers and not copies, so the tree is built anew after each load; the
        // earlier one belongs to the model as it was before.
        const TBoneTree fileBones = error ? TBoneTree() : BuildBoneTree(tmd);
        if (DumpJson(fileError, tmd, fileBones) != text) {
            result.Fault = std::string("the ") + name + " gives another document";
            return result;
        }
    }
    return result;
}
