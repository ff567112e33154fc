// glTF 2.0 export: the JSON over nlohmann-json, the binary data streamed straight from the
// scene's arrays into the file, so the export holds no copy of the vertex data.
#include "ExportWriters.h"

#include "OutputFile.h"
#include "TextureImage.h"
#include "ParallelRanges.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <span>
#include <memory>

using json = nlohmann::json;

namespace {

// glTF takes these codes from OpenGL. They go into the JSON as plain numbers and tell a reader how
// to interpret the bytes.
constexpr int ComponentFloat = 5126;
constexpr int ComponentUnsignedByte = 5121;
constexpr int ComponentUnsignedShort = 5123;
constexpr int ComponentUnsignedInt = 5125;
constexpr int TargetArrayBuffer = 34962;
constexpr int TargetElementArrayBuffer = 34963;

// Adds 3 and clears the two low bits: 5 gives 8, 8 stays 8 and 0 stays 0. Block offsets, the gaps
// in Fill and the JSON chunk of a .glb all use it.
std::size_t Align4(std::size_t n)
{
    return (n + 3) & ~std::size_t(3);
}

// The binary buffer, one view per block. Each block fills any range of its bytes, so that the
// file can be filled in ranges on several cores, straight from the scene's arrays.
class TBinLayout {
public:
    // fill(to, from, count) puts bytes [from, from + count) of the block at to.
    using TFill = TOutputFile::TFill;

    // Appends a block at the current end and returns its view's index. Nothing is written yet:
    // fill is kept and runs in WriteAll, so whatever it points to must live until then. Images and
    // inverse bind matrices pass no target, being neither vertex attributes nor indices.
    int Add(std::size_t size, std::optional<int> target, TFill fill)
    {
        json view = {{"buffer", 0}, {"byteOffset", FSize}, {"byteLength", size}};
        if (target)
            view["target"] = *target;
        FViews.push_back(std::move(view));
        FBlocks.push_back({FSize, size, std::move(fill)});
        // The next block starts on a multiple of 4, as accessors of floats and 32-bit indices
        // need, while byteLength keeps the true size. Blocks of 5 and 8 bytes get offsets 0 and 8,
        // and the total is 16.
        FSize = Align4(FSize + size);
        return int(FViews.size()) - 1;
    }

    std::size_t Size() const { return FSize; }
    const json& Views() const { return FViews; }

    void WriteAll(TOutputFile& out) const
    {
        out.WriteFilled(FSize, [this](char* to, std::uint64_t from, std::size_t count) {
            Fill(to, from, count);
        });
    }

private:
    struct TBlock {
        std::size_t Offset, Size;
        TFill Fill;
    };

    // Bytes [from, from + count) of the buffer: the blocks' own and the zeros between them.
    void Fill(char* to, std::uint64_t from, std::size_t count) const
    {
        // Finds the first block whose padded end lies beyond from. Padded blocks lie end to end,
        // so their ends never decrease and a binary search works.
        auto b = std::upper_bound(FBlocks.begin(), FBlocks.end(), from,
                                  [](std::uint64_t at, const TBlock& block) {
                                      return at < block.Offset + Align4(block.Size);
                                  });
        // Each turn handles one block's data, then its padding, both clipped to the range. With
        // blocks of 5 and 8 bytes at offsets 0 and 8, a request for bytes 6 to 9 writes two zeros
        // from the first block's padding, then asks the second block for its bytes 0 and 1. The
        // range must lie within Size(), or b would run past the last block.
        for (const std::uint64_t end = from + count; from < end; ++b) {
            const std::uint64_t data = std::min<std::uint64_t>(end, b->Offset + b->Size);
            if (from < data) {
                b->Fill(to, from - b->Offset, std::size_t(data - from));
                to += data - from;
                from = data;
            }
            const std::uint64_t padded = std::min<std::uint64_t>(end, b->Offset + Align4(b->Size));
            if (from < padded) {
                std::memset(to, 0, std::size_t(padded - from));
                to += padded - from;
                from = padded;
            }
        }
    }

    std::size_t FSize = 0;
    json FViews = json::array();
    // One entry per view in FViews, in rising offset order, which the search in Fill relies on.
    std::vector<TBlock> FBlocks;
};

// A whole array as it is.
template <class T> TOutputFile::TFill ArrayFill(std::span<const T> items)
{
    // Holds only the pointer, so the array must stay in place until the file is written. Bytes go
    // out in memory order, so the element type must already have the layout its accessor declares.
    return [bytes = reinterpret_cast<const char*>(items.data())](char* to, std::uint64_t from,
                                                                 std::size_t count) {
        std::memcpy(to, bytes + from, count);
    };
}

// Converts count whole elements from first on into to, one at a time.
template <class T, class TConvert>
void ConvertEach(const TConvert& convert, std::size_t first, std::size_t count, char* to)
{
    // Goes through a local and memcpy because to may be unaligned for T: a range can begin in the
    // middle of an element.
    for (std::size_t i = 0; i < count; ++i, to += sizeof(T)) {
        T o;
        convert(first + i, o);
        std::memcpy(to, &o, sizeof(T));
    }
}

// Element i is what convert(i, element) gives; a range may begin or end inside an element.
// run(first, count, to) converts the whole elements in between.
template <class T, class TConvert, class TRun>
TOutputFile::TFill ConvertedFill(TConvert convert, TRun run)
{
    // Splits the range into the tail of a first element, whole elements and the head of a last
    // one. For 12-byte elements, from 8 and count 30, element 0 gives its last 4 bytes, run
    // converts elements 1 and 2, and element 3 gives its first 2 bytes. An element cut by a border
    // is converted once for each side, so convert must give the same result each time.
    return [convert, run](char* to, std::uint64_t from, std::size_t count) {
        std::size_t i = std::size_t(from / sizeof(T));
        if (const std::size_t skip = std::size_t(from % sizeof(T)); skip != 0) {
            T o;
            convert(i++, o);
            // The range may end inside this same element, so count caps the copy; nothing is then
            // left for the steps below.
            const std::size_t n = std::min(count, sizeof(T) - skip);
            std::memcpy(to, reinterpret_cast<const char*>(&o) + skip, n);
            to += n;
            count -= n;
        }
        const std::size_t whole = count / sizeof(T);
        run(i, whole, to);
        i += whole;
        to += whole * sizeof(T);
        count -= whole * sizeof(T);
        if (count > 0) {
            T o;
            convert(i, o);
            std::memcpy(to, &o, count);
        }
    };
}

template <class T, class TConvert> TOutputFile::TFill ConvertedFill(TConvert convert)
{
    return ConvertedFill<T>(convert, [convert](std::size_t first, std::size_t count, char* to) {
        ConvertEach<T>(convert, first, count, to);
    });
}

// A normal scaled to unit length, in double.
void UnitNormal(std::span<const TSceneVec3> normals, std::size_t i, TSceneVec3& o)
{
    const TSceneVec3& v = normals[i];
    // The square of a nonzero float neither overflows nor underflows to zero in double, so very
    // long and very short normals keep their direction.
    const double length = std::sqrt(double(v.X) * v.X + double(v.Y) * v.Y + double(v.Z) * v.Z);
    o = {float(v.X / length), float(v.Y / length), float(v.Z / length)};
}

// The same, two at a time where SSE2 has them: the same operations in the same order, so the
// same bytes, in half the divisions.
void UnitNormals(std::span<const TSceneVec3> normals, std::size_t first, std::size_t count,
                 char* to)
{
    // ConvertedFill uses UnitNormal for elements cut by a range border and this function for whole
    // ones. They must agree to the last bit, or the file would depend on where the ranges were
    // cut.
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= count; i += 2, to += 2 * sizeof(TSceneVec3)) {
        const TSceneVec3& a = normals[first + i];
        const TSceneVec3& b = normals[first + i + 1];
        // _mm_set_pd takes the high lane first, so a sits in lane 0 and b in lane 1, and ux[0]
        // below belongs to a.
        const __m128d x = _mm_set_pd(b.X, a.X), y = _mm_set_pd(b.Y, a.Y), z = _mm_set_pd(b.Z, a.Z);
        const __m128d length = _mm_sqrt_pd(
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z)));
        // The conversion leaves two floats in the low lanes, but the store writes all four, hence
        // the room for four.
        float ux[4], uy[4], uz[4];
        _mm_storeu_ps(ux, _mm_cvtpd_ps(_mm_div_pd(x, length)));
        _mm_storeu_ps(uy, _mm_cvtpd_ps(_mm_div_pd(y, length)));
        _mm_storeu_ps(uz, _mm_cvtpd_ps(_mm_div_pd(z, length)));
        const float out[6] = {ux[0], uy[0], uz[0], ux[1], uy[1], uz[1]};
        std::memcpy(to, out, sizeof out);
    }
#endif
    // Takes what the pairs left over: the last normal of an odd count, or all of them without
    // SSE2.
    const auto one = [normals](std::size_t k, TSceneVec3& o) { UnitNormal(normals, k, o); };
    ConvertEach<TSceneVec3>(one, first + i, count - i, to);
}

// Two floats, 8 bytes, matching the n * 8 view of the texture coordinates.
struct TVec2 {
    float U, V;
};

// The initial values are glTF's defaults for a node, which AddNodes leaves out of the JSON.
// Rotation is in x, y, z, w order.
struct TTrs {
    std::array<double, 3> Translation{0, 0, 0};
    std::array<double, 4> Rotation{0, 0, 0, 1};
    std::array<double, 3> Scale{1, 1, 1};
    bool Exact = true;  // recomposes to the matrix
};

// Splits a row-vector matrix into translation, rotation and scale.
TTrs Decompose(const TMatrix4& m)
{
    // Row lengths give the scale, the normalised rows give a rotation that becomes a quaternion,
    // and the parts are multiplied out again to set Exact. The parts are filled in even when Exact
    // is false, and AddNodes exports them with a warning.
    TTrs t;
    for (int c = 0; c < 3; ++c)
        t.Translation[c] = m[3][c];
    double a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r][c] = m[r][c];
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // Row i of the linear part is the image of axis i: its length is the scale on that axis.
    double rot[3][3];  // column-vector rotation: column j is row j of a, normalised
    for (int j = 0; j < 3; ++j) {
        double s = std::sqrt(a[j][0] * a[j][0] + a[j][1] * a[j][1] + a[j][2] * a[j][2]);
        // A mirroring matrix has a negative determinant, which no rotation has, so the first axis
        // takes a negative scale and the rest is a proper rotation. diag(1, 1, -1) gives scale
        // (-1, 1, 1) and a half turn about y, quaternion (0, 1, 0, 0).
        if (j == 0 && det < 0)
            s = -s;
        t.Scale[j] = s;
        // A row of zeros has no direction, so its column comes from the identity instead of a
        // division by zero.
        for (int i = 0; i < 3; ++i)
            rot[i][j] = s != 0 ? a[j][i] / s : (i == j ? 1 : 0);
    }
    double w, x, y, z;
    const double trace = rot[0][0] + rot[1][1] + rot[2][2];
    // The branches pick a quaternion component that is well away from zero for a rotation, so the
    // division by s stays accurate. The identity has trace 3, so s is 0.25 and w is 1. A half turn
    // about y has trace -1 and takes the y branch, with s = 4, y = 1 and w = 0.
    if (trace > 0) {
        const double s = 0.5 / std::sqrt(trace + 1);
        w = 0.25 / s;
        x = (rot[2][1] - rot[1][2]) * s;
        y = (rot[0][2] - rot[2][0]) * s;
        z = (rot[1][0] - rot[0][1]) * s;
    } else if (rot[0][0] > rot[1][1] && rot[0][0] > rot[2][2]) {
        const double s = 2 * std::sqrt(1 + rot[0][0] - rot[1][1] - rot[2][2]);
        w = (rot[2][1] - rot[1][2]) / s;
        x = 0.25 * s;
        y = (rot[0][1] + rot[1][0]) / s;
        z = (rot[0][2] + rot[2][0]) / s;
    } else if (rot[1][1] > rot[2][2]) {
        const double s = 2 * std::sqrt(1 + rot[1][1] - rot[0][0] - rot[2][2]);
        w = (rot[0][2] - rot[2][0]) / s;
        x = (rot[0][1] + rot[1][0]) / s;
        y = 0.25 * s;
        z = (rot[1][2] + rot[2][1]) / s;
    } else {
        const double s = 2 * std::sqrt(1 + rot[2][2] - rot[0][0] - rot[1][1]);
        w = (rot[1][0] - rot[0][1]) / s;
        x = (rot[0][2] + rot[2][0]) / s;
        y = (rot[1][2] + rot[2][1]) / s;
        z = 0.25 * s;
    }
    // Rounding, or axes that are not at right angles, can leave the length off 1, and glTF
    // requires a unit quaternion.
    const double n = std::sqrt(w * w + x * x + y * y + z * z);
    t.Rotation = {x / n, y / n, z / n, w / n};

    // Recompose from the quaternion and compare, to catch shear and singular matrices.
    const double qx = t.Rotation[0], qy = t.Rotation[1], qz = t.Rotation[2], qw = t.Rotation[3];
    const double r[3][3] = {
        {1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy - qz * qw), 2 * (qx * qz + qy * qw)},
        {2 * (qx * qy + qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz - qx * qw)},
        {2 * (qx * qz - qy * qw), 2 * (qy * qz + qx * qw), 1 - 2 * (qx * qx + qy * qy)}};
    // The tolerance grows with the largest entry and is at least 1e-4: with a largest entry of
    // 100, a difference of 0.01 passes.
    double largest = 1;
    for (const auto& row : a)
        for (double v : row)
            largest = std::max(largest, std::fabs(v));
    // r is for column vectors and a for row vectors, hence the swapped indices. Negating the <=
    // makes a NaN difference count as inexact too.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            if (!(std::fabs(r[i][j] * t.Scale[j] - a[j][i]) <= 1e-4 * largest))
                t.Exact = false;
    // diag(1, 1, 0) recomposes perfectly, yet it flattens an axis, so a zero determinant is marked
    // inexact on its own.
    if (det == 0 || !std::isfinite(det))
        t.Exact = false;
    return t;
}

json Array(const auto& values)
{
    json a = json::array();
    for (const auto& v : values)
        a.push_back(v);
    return a;
}

std::string PercentEncoded(const std::string& name)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Works on bytes, not characters: a space becomes %20, and a two-byte UTF-8 letter C3 A9
    // becomes %C3%A9. unsigned char keeps the value in 0 to 255, as isalnum requires and as the
    // index c >> 4 needs.
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

struct TImage {
    std::string Bytes;
    std::string MimeType;
};

// Turns a scene into the glTF JSON and, alongside it, a layout of the binary buffer still to be
// written. Many fills point into the scene's arrays, so the scene must outlive the WriteAll call
// on Bin(). Build appends to the members, so it is to be called once per builder, and before Bin()
// is used.
class TGltfBuilder {
public:
    TGltfBuilder(const TScene& scene, const TExportOptions& options, TSceneReport& report)
        : FScene(scene), FOptions(options), FReport(report)
    {}

    json Build()
    {
        // AddMaterials adds one entry per scene material and AddMeshes one per scene mesh, so
        // scene indices serve as glTF indices unchanged. AddNodes still appends the skins'
        // matrices, so the buffer is complete only after all three.
        AddMaterials();
        AddMeshes();
        AddNodes();
        json doc;
        doc["asset"] = {{"version", "2.0"}, {"generator", "Velmaro velmaro-export"}};
        doc["scene"] = 0;
        json sceneEntry = json::object();
        if (!FSceneNodes.empty())
            sceneEntry["nodes"] = FSceneNodes;
        doc["scenes"] = json::array({sceneEntry});
        // glTF does not allow these arrays to be empty, so a kind without entries is left out; the
        // scene's node list above follows the same rule.
        for (auto [key, value] : {std::pair{"nodes", &FNodes},
                                  {"meshes", &FMeshes},
                                  {"accessors", &FAccessors},
                                  {"materials", &FMaterials},
                                  {"skins", &FSkins},
                                  {"textures", &FTextures},
                                  {"images", &FImages},
                                  {"samplers", &FSamplers}})
            if (!value->empty())
                doc[key] = *value;
        if (FBin.Size() > 0) {
            doc["bufferViews"] = FBin.Views();
            // No uri here: in a .glb the buffer is the BIN chunk. WriteGltf adds the uri for a
            // .gltf.
            doc["buffers"] = json::array({{{"byteLength", FBin.Size()}}});
        }
        return doc;
    }

    const TBinLayout& Bin() const { return FBin; }

private:
    // An accessor covers its view from the first byte, so each view holds a single attribute and
    // nothing is interleaved.
    int Accessor(int view, int component, std::size_t count, const char* type)
    {
        FAccessors.push_back(
            {{"bufferView", view}, {"componentType", component}, {"count", count}, {"type", type}});
        return int(FAccessors.size()) - 1;
    }

    void AddMaterials()
    {
        // One image per file, however many names lead to it.
        std::map<TTextureFileId, int> imageOfFile;
        for (const TSceneMaterial& m : FScene.Materials) {
            json pbr = {{"baseColorFactor", Array(m.BaseColor)}, {"metallicFactor", 0.0}};
            if (!m.TexturePath.empty()) {
                auto it = imageOfFile.find(m.TextureFile);
                // A failed image is remembered as -1 too, so a bad file is read and reported once,
                // under the first material that uses it; later ones just go without a texture.
                if (it == imageOfFile.end())
                    it = imageOfFile.emplace(m.TextureFile, AddImage(m)).first;
                if (it->second >= 0) {
                    // One sampler with default settings, made with the first usable image, serves
                    // every texture as index 0.
                    if (FSamplers.empty())
                        FSamplers.push_back(json::object());
                    FTextures.push_back({{"source", it->second}, {"sampler", 0}});
                    pbr["baseColorTexture"] = {{"index", int(FTextures.size()) - 1}};
                }
            }
            // The format's faces are drawn from both sides (docs/format.md).
            FMaterials.push_back(
                {{"name", m.Name}, {"pbrMetallicRoughness", pbr}, {"doubleSided", true}});
        }
    }

    // The image's index, or -1 when it cannot be embedded.
    int AddImage(const TSceneMaterial& m)
    {
        auto image = std::make_shared<TImage>();
        TTextureBytes file = ReadTextureFile(m.TexturePath);
        TEmbeddableImage embeddable;
        if (file.Fault.empty())
            embeddable = EmbeddableImage(std::move(file.Bytes));
        // The warning's kind tells a file that cannot be read from one that does not decode.
        // Nothing has been added to the buffer or FImages yet, so the indices stay consistent
        // after a failure.
        if (!file.Fault.empty() || !embeddable.Fault.empty()) {
            FReport.Add(file.Fault.empty() ? wkTextureUndecodable : wkTextureUnreadable,
                        TextureFaultText(m, file.Fault, embeddable.Fault), m.Chunk);
            return -1;
        }
        image->Bytes = std::move(embeddable.Bytes);
        image->MimeType = embeddable.MimeType;
        // The fill runs long after this function has returned, so it shares ownership of the image
        // to keep the bytes alive.
        const int view = FBin.Add(image->Bytes.size(), std::nullopt,
                                  [image](char* to, std::uint64_t from, std::size_t count) {
                                      std::memcpy(to, image->Bytes.data() + from, count);
                                  });
        const std::string name = std::filesystem::path(m.TexturePath).filename().string();
        FImages.push_back({{"bufferView", view}, {"mimeType", image->MimeType}, {"name", name}});
        return int(FImages.size()) - 1;
    }

    void AddMeshes()
    {
        for (const TSceneMesh& mesh : FScene.Meshes) {
            const auto positions = mesh.Positions();
            const std::size_t n = positions.size();
            json attributes;

            std::array<float, 3> lo{}, hi{};
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::numeric_limits<float>::infinity();
                hi[c] = -std::numeric_limits<float>::infinity();
            }
            using TBounds = std::array<std::array<float, 3>, 2>;
            // Each piece of the vertices starts from the infinite bounds and shares nothing with
            // the others; this loop merges their results. Pieces spanning x 1 to 3 and -2 to 2
            // give -2 to 3. glTF requires min and max on the POSITION accessor.
            for (const TBounds& b :
                 MapRanges(n, [positions, lo, hi](std::size_t begin, std::size_t end) {
                     TBounds b{lo, hi};
                     for (std::size_t i = begin; i < end; ++i) {
                         const float v[3] = {positions[i].X, positions[i].Y, positions[i].Z};
                         for (int c = 0; c < 3; ++c) {
                             b[0][c] = std::min(b[0][c], v[c]);
                             b[1][c] = std::max(b[1][c], v[c]);
                         }
                     }
                     return b;
                 }))
                for (int c = 0; c < 3; ++c) {
                    lo[c] = std::min(lo[c], b[0][c]);
                    hi[c] = std::max(hi[c], b[1][c]);
                }
            // Three floats make 12 bytes a vertex. Every attribute of a primitive must have the
            // same count, so normals and texture coordinates use n as well.
            int view = FBin.Add(n * 12, TargetArrayBuffer, ArrayFill(positions));
            const int position = Accessor(view, ComponentFloat, n, "VEC3");
            FAccessors[position]["min"] = Array(lo);
            FAccessors[position]["max"] = Array(hi);
            attributes["POSITION"] = position;

            if (const auto normals = mesh.Normals(); !normals.empty()) {
                // glTF wants unit normals, so they are scaled while being written and the scene's
                // own stay as they are.
                view = FBin.Add(
                    n * 12, TargetArrayBuffer,
                    ConvertedFill<TSceneVec3>(
                        [normals](std::size_t i, TSceneVec3& o) { UnitNormal(normals, i, o); },
                        [normals](std::size_t first, std::size_t count, char* to) {
                            UnitNormals(normals, first, count, to);
                        }));
                attributes["NORMAL"] = Accessor(view, ComponentFloat, n, "VEC3");
            }
            if (const auto uvs = mesh.TexCoords(); !uvs.empty()) {
                // glTF counts v downwards from the image's top.
                const bool flip = FScene.Options.UvOrigin == uoBottomLeft;
                // With flip, a v of 0.25 becomes 0.75. Values outside 0 to 1 are not clamped, so
                // repeating textures still repeat: 1.25 becomes -0.25.
                view = FBin.Add(n * 8, TargetArrayBuffer,
                                ConvertedFill<TVec2>([uvs, flip](std::size_t i, TVec2& o) {
                                    o = {uvs[i].X, flip ? 1.0f - uvs[i].Y : uvs[i].Y};
                                }));
                attributes["TEXCOORD_0"] = Accessor(view, ComponentFloat, n, "VEC2");
            }
            if (mesh.Skin >= 0)
                AddSkinAttributes(FScene.Skins[std::size_t(mesh.Skin)], attributes);

            const auto triangles = mesh.Triangles();
            // A triangle is three 32-bit indices, and the accessor counts indices: 10 triangles
            // take 120 bytes and have a count of 30.
            view = FBin.Add(triangles.size_bytes(), TargetElementArrayBuffer, ArrayFill(triangles));
            const int indices =
                Accessor(view, ComponentUnsignedInt, triangles.size() * 3, "SCALAR");

            json primitive = {{"attributes", attributes}, {"indices", indices}};
            // A negative index means no material; without the key, glTF's default material
            // applies.
            if (mesh.Material >= 0)
                primitive["material"] = mesh.Material;
            FMeshes.push_back({{"name", mesh.Name}, {"primitives", json::array({primitive})}});
        }
    }

    void AddSkinAttributes(const TSceneSkin& skin, json& attributes)
    {
        const std::size_t n = skin.VertexJoints.size();
        // A reference to the scene's vector, so the fill that captures it stays valid after this
        // function returns.
        const auto& joints = skin.VertexJoints;
        int view;
        int component;
        // 256 joints have indices 0 to 255, which fit a byte, so a vertex takes 4 bytes instead of
        // 8. From 257 joints on, the 16-bit indices go out as they are. They count positions in
        // the skin's joint list, not nodes.
        if (skin.Joints.size() <= 256) {
            component = ComponentUnsignedByte;
            view = FBin.Add(n * 4, TargetArrayBuffer,
                            ConvertedFill<std::array<std::uint8_t, 4>>(
                                [&joints](std::size_t i, std::array<std::uint8_t, 4>& o) {
                                    for (int k = 0; k < 4; ++k)
                                        o[k] = std::uint8_t(joints[i][k]);
                                }));
        } else {
            component = ComponentUnsignedShort;
            view = FBin.Add(n * 8, TargetArrayBuffer, ArrayFill(std::span(joints)));
        }
        attributes["JOINTS_0"] = Accessor(view, component, n, "VEC4");
        const auto& weights = skin.VertexWeights;
        view = FBin.Add(n * 16, TargetArrayBuffer, ArrayFill(std::span(weights)));
        attributes["WEIGHTS_0"] = Accessor(view, ComponentFloat, n, "VEC4");
    }

    void AddNodes()
    {
        const std::size_t count = FScene.Nodes.size();
        // The scene's nodes come first and in order, so scene node i is glTF node i and the child,
        // root and joint indices need no translation.
        for (const TSceneNode& node : FScene.Nodes) {
            json j = {{"name", node.Name}};
            if (!node.Children.empty())
                j["children"] = node.Children;
            const TTrs trs = Decompose(node.Local);
            if (!trs.Exact)
                FReport.Add(
                    wkMatrixNotAffine,
                    "the matrix of " + node.Name +
                        " is not a rotation, scale and translation; exported without its shear",
                    node.TrackItem);
            // Values equal to glTF's defaults are omitted, so an untransformed node carries no
            // transform keys.
            if (trs.Translation != std::array<double, 3>{0, 0, 0})
                j["translation"] = Array(trs.Translation);
            if (trs.Rotation != std::array<double, 4>{0, 0, 0, 1})
                j["rotation"] = Array(trs.Rotation);
            if (trs.Scale != std::array<double, 3>{1, 1, 1})
                j["scale"] = Array(trs.Scale);
            FNodes.push_back(std::move(j));
        }
        // Every skin's joints need one common root: when they span several top-level nodes,
        // one identity node holds all of them.
        if (FScene.Roots.size() > 1 && SkinsSpanRoots()) {
            FNodes.push_back({{"name", "Model"}, {"children", FScene.Roots}});
            // The loop above added exactly count nodes, so the new one has index count.
            FSceneNodes.push_back(int(count));
        } else {
            for (int r : FScene.Roots)
                FSceneNodes.push_back(r);
        }
        for (std::size_t m = 0; m < FScene.Meshes.size(); ++m) {
            const TSceneMesh& mesh = FScene.Meshes[m];
            // Mesh nodes stay at the top with no transform: positions are in model space.
            json j = {{"name", mesh.Name}, {"mesh", m}};
            // AddSkin runs for each skinned mesh, so the index here counts skinned meshes in order
            // and need not equal mesh.Skin.
            if (mesh.Skin >= 0)
                j["skin"] = AddSkin(FScene.Skins[std::size_t(mesh.Skin)]);
            FNodes.push_back(std::move(j));
            FSceneNodes.push_back(int(FNodes.size()) - 1);
        }
    }

    bool SkinsSpanRoots() const
    {
        // PreOrder gives a parent before its children, so the parent's root is already known and
        // one pass is enough.
        std::vector<int> rootOf(FScene.Nodes.size(), -1);
        for (int v : FScene.PreOrder()) {
            const int p = FScene.Nodes[std::size_t(v)].Parent;
            rootOf[std::size_t(v)] = p < 0 ? v : rootOf[std::size_t(p)];
        }
        // Joints are compared within one skin only: two skins under different roots need no common
        // node. A skin without joints skips the inner loop, so front() is not called on an empty
        // list.
        for (const TSceneSkin& skin : FScene.Skins)
            for (int j : skin.Joints)
                if (rootOf[std::size_t(j)] != rootOf[std::size_t(skin.Joints.front())])
                    return true;
        return false;
    }

    int AddSkin(const TSceneSkin& skin)
    {
        const auto& matrices = skin.InverseBindMatrices;
        // A matrix is 16 floats, 64 bytes. glTF pairs matrix k with joint k, so both lists must
        // have the same length and order.
        const int view =
            FBin.Add(matrices.size() * 64, std::nullopt, ArrayFill(std::span(matrices)));
        const int ibm = Accessor(view, ComponentFloat, matrices.size(), "MAT4");
        FSkins.push_back({{"joints", skin.Joints}, {"inverseBindMatrices", ibm}});
        return int(FSkins.size()) - 1;
    }

    const TScene& FScene;
    const TExportOptions& FOptions;
    TSceneReport& FReport;
    TBinLayout FBin;
    json FNodes = json::array(), FMeshes = json::array(), FAccessors = json::array(),
         FMaterials = json::array(), FSkins = json::array(), FTextures = json::array(),
         FImages = json::array(), FSamplers = json::array();
    // The top level of the one scene: the roots or their common parent, then the mesh nodes.
    std::vector<int> FSceneNodes;
};

void WriteU32(TOutputFile& out, std::uint32_t v)
{
    // .glb fields are little-endian on every machine, so the bytes are taken from the lowest up:
    // 0x01020304 goes out as 04 03 02 01.
    const unsigned char b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                std::uint8_t(v >> 24)};
    out.Write(b, 4);
}

}  // namespace

void WriteGltf(const TScene& scene, const std::string& target, const TExportOptions& options,
               const TReplaceRules& rules, TExportResult& result)
{
    TGltfBuilder builder(scene, options, result.Report);
    json doc = builder.Build();
    const TBinLayout& bin = builder.Bin();

    if (options.Format == efGlb) {
        // By default dump throws on text that is not valid UTF-8; with replace, the bad bytes of a
        // name become replacement characters.
        std::string text = doc.dump(-1, ' ', false, json::error_handler_t::replace);
        // A chunk's length must be a multiple of 4, and JSON is padded with spaces, which a parser
        // skips. The binary data already has its padding from TBinLayout.
        text.append(Align4(text.size()) - text.size(), ' ');
        // The file header takes 12 bytes and each chunk header 8. JSON of 101 bytes, padded to
        // 104, and 40 bytes of data give 12 + 8 + 104 + 8 + 40 = 172.
        const std::uint64_t total = 12 + 8 + text.size() + (bin.Size() ? 8 + bin.Size() : 0);
        // The header stores the total in 32 bits. Checking before the output is opened means a
        // refused model starts no file.
        if (total > 0xFFFFFFFFull)
            throw EExportError(
                target,
                "the model needs more than the 4 GiB a .glb file can hold; export it as .gltf");
        TOutputFile out(target, rules);
        out.Reserve(total);
        out.Write("glTF", 4);
        WriteU32(out, 2);
        WriteU32(out, std::uint32_t(total));
        WriteU32(out, std::uint32_t(text.size()));
        out.Write("JSON", 4);
        out.Write(text.data(), text.size());
        if (bin.Size()) {
            WriteU32(out, std::uint32_t(bin.Size()));
            // The chunk type's fourth byte is a NUL, so the length is given explicitly.
            out.Write("BIN\0", 4);
            bin.WriteAll(out);
        }
        out.Close();
        out.Publish();
        result.Files.push_back(target);
        return;
    }

    const std::string binPath = std::filesystem::path(target).replace_extension(".bin").string();
    TOutputFile out(target, rules);  // first: a target that may not be replaced costs no writing
    std::optional<TOutputFile> binOut;
    if (bin.Size()) {
        // Just the file name, since the .bin lies beside the document. Build creates buffers under
        // the same condition, so entry 0 exists here.
        doc["buffers"][0]["uri"] =
            PercentEncoded(std::filesystem::path(binPath).filename().string());
        binOut.emplace(binPath, rules);
        binOut->Reserve(bin.Size());
        bin.WriteAll(*binOut);
        binOut->Close();
    }
    // Dumped only now because the uri had to be in the document first.
    const std::string text = doc.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
    out.Write(text.data(), text.size());
    // Both files are complete and closed before either is published, so a failed write leaves the
    // earlier pair in place.
    out.Close();
    // The data first, so that the document never names a .bin from another export.
    if (binOut)
        binOut->Publish();
    out.Publish();
    result.Files.push_back(target);
    if (binOut)
        result.Files.push_back(binPath);
}
