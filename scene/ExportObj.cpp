// OBJ with MTL: every mesh in model space, materials with their diffuse colour and map_Kd.
#include "ExportWriters.h"

#include "OrderedOutput.h"
#include "OutputFile.h"
#include "TextureImage.h"

#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <span>

namespace {

// Numbers in the C locale's form whatever the user's locale, shortest exact text.
class TTextOut {
public:
    // The destructor writes nothing, so text still in FText is lost unless Flush is called before
    // the object goes out of scope.
    explicit TTextOut(TOutputFile& out) : FOut(out) {}
    ~TTextOut() = default;

    TTextOut& operator<<(const std::string& s)
    {
        // Num adds to FText without looking at its size; the string that follows each number
        // brings the check, so the buffer passes 64 KiB by little more than one piece of text.
        FText += s;
        FlushIfFull();
        return *this;
    }
    TTextOut& operator<<(const char* s) { return *this << std::string(s); }
    TTextOut& Num(float v)
    {
        // The shortest form of a float takes far fewer than 32 characters, as in -1.1754944e-38
        // with 14, so to_chars cannot run out of room and its error code is not looked at.
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        FText.append(buf, r.ptr);
        return *this;
    }
    TTextOut& Num(std::uint64_t v)
    {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        FText.append(buf, r.ptr);
        return *this;
    }
    void Flush()
    {
        FOut.Write(FText.data(), FText.size());
        FText.clear();
    }

private:
    void FlushIfFull()
    {
        if (FText.size() >= (1u << 16))
            Flush();
    }
    TOutputFile& FOut;
    std::string FText;
};

// A name as one OBJ/MTL word: white space and control characters become '_'.
std::string Word(const std::string& name, const char* fallback)
{
    // "Left arm" becomes "Left_arm". The cast to unsigned char matters: where char is signed, the
    // bytes of UTF-8 letters would be negative, compare below the space and be lost.
    std::string w = name.empty() ? fallback : name;
    for (char& c : w)
        if (static_cast<unsigned char>(c) <= ' ')
            c = '_';
    return w;
}

// The caller must have 32 free bytes at p. The returned pointer is where the next character goes,
// so calls chain without counting lengths.
char* PutNumber(char* p, float v)
{
    return std::to_chars(p, p + 32, v).ptr;
}

// A 64-bit number has at most 20 digits, so 24 bytes suffice.
char* PutNumber(char* p, std::uint64_t v)
{
    return std::to_chars(p, p + 24, v).ptr;
}

// Lines for each element of items, by put(p, item) returning the end of the line, formatted
// in ranges on all cores and written in order. A line is at most 200 bytes.
template <class T, class TPut> void WriteLines(TOutputFile& out, std::span<const T> items, TPut put)
{
    // put runs on several threads at once, so it may read shared values but must not change them.
    // The second function receives the finished text in item order.
    FormatInOrder(
        items.size(),
        [&](std::size_t begin, std::size_t end, TOutBuffer& text) {
            // The longest line is a face with three 20-digit numbers per corner: 1 + 3 x 63 + 1 =
            // 191 bytes, which fits the 200 asked for. A longer line format needs a larger number
            // here.
            for (std::size_t i = begin; i < end; ++i)
                text.Commit(put(text.Room(200), items[i]));
        },
        [&](std::string_view text) { out.Write(text.data(), text.size()); });
}

std::string ForwardSlashes(std::string s)
{
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

}  // namespace

void WriteObj(const TScene& scene, const std::string& target, const TReplaceRules& rules,
              TExportResult& result)
{
    namespace fs = std::filesystem;
    const fs::path objPath(target);
    const fs::path mtlPath = fs::path(target).replace_extension(".mtl");
    // A bare file name such as "model.obj" has no parent path; "." then stands for the current
    // folder, so texture paths can still be made relative to it.
    const fs::path folder = objPath.parent_path().empty() ? fs::path(".") : objPath.parent_path();

    // Unique material names, since MTL finds materials by name.
    std::vector<std::string> names;
    std::set<std::string> taken;
    // names runs parallel to scene.Materials, so a mesh's material index finds its name in both
    // files.
    for (std::size_t i = 0; i < scene.Materials.size(); ++i) {
        std::string base = Word(scene.Materials[i].Name, "material"), name = base;
        // Counting goes on until a name is free: "Skin", "Skin", "Skin_2" become "Skin", "Skin_2",
        // "Skin_2_2".
        for (int k = 2; !taken.insert(name).second; ++k)
            name = base + "_" + std::to_string(k);
        names.push_back(name);
    }

    // The MTL names only textures that decode, as the glTF embeds only those; each file once.
    std::map<TTextureFileId, bool> decodes;
    // The answer is kept by texture file, so materials sharing a file cost one read and one
    // decode, and a bad file is reported once, under the first material that asks.
    const auto usable = [&](const TSceneMaterial& m) {
        const auto [it, added] = decodes.try_emplace(m.TextureFile, false);
        if (!added)
            return it->second;
        const TTextureBytes file = ReadTextureFile(m.TexturePath);
        // The image is examined only after a successful read, so at most one of the two faults is
        // set and the warning code below follows from which.
        const std::string fault = file.Fault.empty() ? ImageFault(file.Bytes) : std::string();
        it->second = file.Fault.empty() && fault.empty();
        if (!it->second)
            result.Report.Add(file.Fault.empty() ? wkTextureUndecodable : wkTextureUnreadable,
                              TextureFaultText(m, file.Fault, fault), m.Chunk);
        return it->second;
    };

    TOutputFile obj(target, rules);  // first: a target that may not be replaced costs no writing
    TOutputFile mtl(mtlPath.string(), rules);
    {
        TTextOut t(mtl);
        t << "# Velmaro velmaro-export\n";
        for (std::size_t i = 0; i < scene.Materials.size(); ++i) {
            const TSceneMaterial& m = scene.Materials[i];
            t << "\nnewmtl " << names[i] << "\nKd ";
            t.Num(m.BaseColor[0]) << " ";
            t.Num(m.BaseColor[1]) << " ";
            t.Num(m.BaseColor[2]) << "\n";
            if (!m.TexturePath.empty() && usable(m)) {
                std::error_code ec;
                fs::path rel =
                    fs::relative(fs::absolute(m.TexturePath, ec), fs::absolute(folder, ec), ec);
                // No relative path exists between some places, such as different drives; the
                // absolute path is written then.
                if (ec || rel.empty())
                    rel = fs::absolute(m.TexturePath, ec);
                t << "map_Kd " << ForwardSlashes(rel.generic_string()) << "\n";
            }
        }
        t.Flush();
    }
    mtl.Close();

    {
        TTextOut t(obj);
        t << "# Velmaro velmaro-export\nmtllib " << mtlPath.filename().string() << "\n";
        // OBJ counts from 1 through the whole file, separately for v, vt and vn. After a first
        // mesh of 8 vertices without texture coordinates, base is 9 while baseUv is still 1.
        std::uint64_t base = 1, baseUv = 1, baseNormal = 1;
        const bool flip = scene.Options.UvOrigin == uoTopLeft;  // OBJ counts v upwards
        for (const TSceneMesh& mesh : scene.Meshes) {
            t << "\no " << Word(mesh.Name, "mesh") << "\n";
            // WriteLines writes to obj directly, past the buffer of t. Without this flush the "o"
            // line would land behind the vertices it introduces.
            t.Flush();
            WriteLines(obj, mesh.Positions(), [](char* p, const TSceneVec3& v) {
                *p++ = 'v';
                *p++ = ' ';
                p = PutNumber(p, v.X);
                *p++ = ' ';
                p = PutNumber(p, v.Y);
                *p++ = ' ';
                p = PutNumber(p, v.Z);
                *p++ = '\n';
                return p;
            });
            const auto uvs = mesh.TexCoords();
            WriteLines(obj, uvs, [flip](char* p, const TSceneVec3& uv) {
                std::memcpy(p, "vt ", 3);
                p = PutNumber(p + 3, uv.X);
                *p++ = ' ';
                // With a top-left origin a stored v of 0.25 is written as 0.75.
                p = PutNumber(p, flip ? 1.0f - uv.Y : uv.Y);
                *p++ = '\n';
                return p;
            });
            const auto normals = mesh.Normals();
            WriteLines(obj, normals, [](char* p, const TSceneVec3& n) {
                std::memcpy(p, "vn ", 3);
                p = PutNumber(p + 3, n.X);
                *p++ = ' ';
                p = PutNumber(p, n.Y);
                *p++ = ' ';
                p = PutNumber(p, n.Z);
                *p++ = '\n';
                return p;
            });
            if (mesh.Material >= 0)
                t << "usemtl " << names[std::size_t(mesh.Material)] << "\n";
            // The usemtl line must reach the file before the faces it applies to.
            t.Flush();
            const bool withUv = !uvs.empty(), withNormal = !normals.empty();
            WriteLines(obj, mesh.Triangles(), [&](char* p, const TSceneTriangle& f) {
                *p++ = 'f';
                for (std::int32_t v : f.Vertex) {
                    *p++ = ' ';
                    // The mesh's own numbers start at 0; base moves them into the file's count.
                    // The three counters must therefore not advance until the faces are written.
                    p = PutNumber(p, base + std::uint64_t(v));
                    // The slashes give the four forms OBJ knows: "1", "1/1", "1//1" and "1/1/1". A
                    // normal without a texture coordinate needs both slashes.
                    if (withUv || withNormal) {
                        *p++ = '/';
                        if (withUv)
                            p = PutNumber(p, baseUv + std::uint64_t(v));
                        if (withNormal) {
                            *p++ = '/';
                            p = PutNumber(p, baseNormal + std::uint64_t(v));
                        }
                    }
                }
                *p++ = '\n';
                return p;
            });
            base += mesh.Positions().size();
            baseUv += uvs.size();
            baseNormal += normals.size();
        }
        t.Flush();
    }
    // Both files are written and closed before either is published, and the MTL goes first, so the
    // OBJ does not appear ahead of the library it names.
    obj.Close();
    mtl.Publish();
    obj.Publish();
    result.Files.push_back(target);
    result.Files.push_back(mtlPath.string());
}
