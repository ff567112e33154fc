/*
 * Builds the synthetic models and image files that the scene tests load, and writes them to disk
 * where a test needs real files. Each model function returns a fresh TSynthModel by value, so a
 * caller may damage its copy; two of them start from another fixture and therefore change along
 * with it. The PNG and TGA images are put together byte by byte from small helpers for checksums,
 * chunks and pixels. The two folder writers place models and textures side by side, so the texture
 * names in the materials must match the file names written there.
 */
#include "SceneFixtures.h"

#include "Errors.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

using namespace tmdwrite;

namespace scenefix {

namespace {

// The parent is given by its Number, not by its position in the bone list; a root passes nullopt.
TSynthBone Bone(std::string name, std::int32_t number, std::optional<std::int32_t> parent,
                TMatrix43 world, TMatrix43 local)
{
    TSynthBone b;
    // The stored name includes its terminating zero. A counted string is needed, since appending
    // the literal "\0" would add nothing.
    b.Name = std::move(name) + std::string(1, '\0');
    b.Number = number;
    b.ParentNumber = parent;
    b.World = world;
    b.Local = local;
    return b;
}

// A quad in the plane z = z0 from (x0, y0) to (x1, y1), facing -Z as stored.
void AddQuad(TSynthMesh& mesh, float x0, float y0, float x1, float y1, float z0)
{
    // Taken before the corners go in, so the faces index this quad's own vertices: a second quad
    // in the same mesh starts at 4.
    const std::int32_t base = static_cast<std::int32_t>(mesh.Vertices.size());
    mesh.Vertices.insert(mesh.Vertices.end(),
                         {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}});
    mesh.Normals.insert(mesh.Normals.end(), 4, {0, 0, -1});
    mesh.TextureVertices.insert(mesh.TextureVertices.end(),
                                {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // The order 0, 2, 1 makes the right-hand normal point to -Z, in agreement with the stored
    // normals; 0, 1, 2 would turn the winding against them.
    mesh.Faces.push_back({base, base + 2, base + 1});
    mesh.Faces.push_back({base, base + 3, base + 2});
}

// Bitwise CRC-32 as PNG chunks need it: start with all ones, shift right through the reflected
// polynomial, complement at the end.
std::uint32_t Crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    // Reading as unsigned char keeps bytes from 0x80 up from being sign-extended into the upper
    // bits of the sum.
    for (unsigned char b : bytes) {
        crc ^= b;
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The checksum that ends a zlib stream. Reducing both sums at each byte keeps them below 65521, so
// b fits the upper 16 bits; no bytes at all give 1.
std::uint32_t Adler32(const std::string& bytes)
{
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : bytes) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// PNG lengths, sizes and checksums are stored high byte first: 4 becomes 00 00 00 04. The braced
// list keeps the zero bytes.
std::string BigEndian(std::uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The length counts the data alone, while the CRC covers type and data.
std::string PngChunk(const std::string& type, const std::string& data)
{
    return BigEndian(std::uint32_t(data.size())) + type + data + BigEndian(Crc32(type + data));
}

}  // namespace

// The parent's 3x3 part must be invertible, as the determinant is divided by without a test. Rows
// 0 to 2 hold the axes and row 3 the translation.
TMatrix43 RelativeTo(const TMatrix43& world, const TMatrix43& parentWorld)
{
    // Invert the parent's 3x3 part, then local = world x parent^-1 for row vectors.
    const auto& p = parentWorld;
    double a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r][c] = p[r][c];
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    double inv[4][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Cyclic indices give each cofactor its sign without a separate factor, and exchanging
            // r and c transposes them. For r = 0, c = 1 the result is a21*a02 - a22*a01, which is
            // the negated minor.
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
        }
    // The inverse's translation is minus the parent's translation taken through the inverted 3x3
    // part, so this must follow the loop above.
    for (int c = 0; c < 3; ++c)
        inv[3][c] = -(p[3][0] * inv[0][c] + p[3][1] * inv[1][c] + p[3][2] * inv[2][c]);
    TMatrix43 out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
            // The unseen fourth column is 1 for the translation row and 0 for the axes, so only
            // row 3 takes up the inverse's translation.
            double v = r == 3 ? inv[3][c] : 0.0;
            for (int k = 0; k < 3; ++k)
                v += world[r][k] * inv[k][c];
            // Rounding leftovers become an exact zero, which also turns -0 into 0.
            out[r][c] = static_cast<float>(std::fabs(v) < 1e-7 ? 0.0 : v);
        }
    return out;
}

TSynthModel SkinnedModel()
{
    TSynthModel m;
    m.Materials.push_back(
        {"Skin",
         {{{0.2f, 0.2f, 0.2f}, {0.9f, 0.6f, 0.5f}, {0.1f, 0.1f, 0.1f}, {16, 0, 1}}},
         std::nullopt});
    // World matrices, written as an angle in degrees about Z followed by the translation. The
    // locals below are computed from them, so a pose is changed here alone.
    const TMatrix43 hips = SampleMatrix(0, 0, 1, 0.5f);
    const TMatrix43 spine = SampleMatrix(10, 0, 2, 0.5f);
    const TMatrix43 head = SampleMatrix(25, -0.3f, 3, 0.75f);
    const TMatrix43 arm = SampleMatrix(-90, 0.6f, 2.5f, 0.25f);
    m.Bones.push_back(Bone("Hips", 1, std::nullopt, hips, hips));
    m.Bones.push_back(Bone("Spine", 2, 1, spine, RelativeTo(spine, hips)));
    m.Bones.push_back(Bone("Head", 3, 2, head, RelativeTo(head, spine)));
    m.Bones.push_back(Bone("ArmL", 4, 2, arm, RelativeTo(arm, spine)));

    TSynthMesh mesh;
    // The column's cross-section, 1 wide and 0.4 deep, listed around its edge so that neighbours
    // in k are neighbours on the column.
    const float xs[4] = {-0.5f, 0.5f, 0.5f, -0.5f}, zs[4] = {0.3f, 0.3f, 0.7f, 0.7f};
    for (int ring = 0; ring < 3; ++ring)
        for (int k = 0; k < 4; ++k) {
            mesh.Vertices.push_back({xs[k], 1.0f + ring, zs[k]});
            // 0.5 is the middle of the zs values, so the normal points straight away from the
            // column's axis. nx is 0.5 or -0.5, hence len is not zero.
            const float nx = xs[k], nz = zs[k] - 0.5f;
            const float len = std::sqrt(nx * nx + nz * nz);
            mesh.Normals.push_back({nx / len, 0, nz / len});
            mesh.TextureVertices.push_back({k / 4.0f, ring / 2.0f, 0});
        }
    for (std::int32_t ring = 0; ring < 2; ++ring)
        for (std::int32_t k = 0; k < 4; ++k) {
            // Vertices are numbered ring * 4 + k, and the modulo closes the column: ring 0 with k
            // = 3 gives a = 3, b = 0, c = 7, d = 4. Two triangles for each of 8 sides make 16
            // faces.
            const std::int32_t a = ring * 4 + k, b = ring * 4 + (k + 1) % 4, c = a + 4, d = b + 4;
            mesh.Faces.push_back({a, b, d});
            mesh.Faces.push_back({a, d, c});
        }
    mesh.MaterialNumber = 0;
    // These are bone numbers, whereas the groups below name positions in this list: position 3
    // means bone 4, ArmL.
    mesh.SoftBoneIndices = std::vector<std::int32_t>{1, 2, 3, 4};
    // Groups are matched to vertices by order, so these three loops must follow the rings from y =
    // 1 to y = 3. The weights of each group add up to 1, which keeps the intact model free of
    // warnings.
    for (int k = 0; k < 4; ++k)
        mesh.SoftGroups.push_back({{0, 1.0f}});
    for (int k = 0; k < 4; ++k)
        mesh.SoftGroups.push_back({{0, 0.3f}, {1, 0.5f}, {3, 0.2f}});
    for (int k = 0; k < 4; ++k)
        mesh.SoftGroups.push_back({{1, 0.4f}, {2, 0.6f}});
    m.Mesh = std::move(mesh);
    // The explicit length 5 takes the terminating zero into the name; the plain literal would stop
    // before it.
    m.MeshName = std::string("Body\0", 5);
    return m;
}

TSynthModel DamagedSkinModel()
{
    TSynthModel m = SkinnedModel();
    // The group of vertex 11 goes; the others still line up with their vertices, so only the count
    // betrays the damage.
    m.Mesh->SoftGroups.pop_back();
    return m;
}

TSynthModel TexturedModel()
{
    TSynthModel m;
    m.Materials.push_back(
        {"Wood", {{{0.1f, 0.1f, 0.1f}, {1, 1, 1}, {0, 0, 0}, {4, 0, 1}}}, std::string("wood.png")});
    m.Materials.push_back(
        {"Paint",
         {{{0.1f, 0.1f, 0.1f}, {0.2f, 0.4f, 0.8f}, {0.5f, 0.5f, 0.5f}, {32, 0, 1}}},
         std::nullopt});
    TSynthMesh board;
    AddQuad(board, -1, 0, 1, 1, 0);
    board.MaterialNumber = 0;
    TSynthMesh panel;
    AddQuad(panel, -1, 1.5f, 1, 2.5f, 0.25f);
    panel.MaterialNumber = 1;
    // The first mesh row belongs in Mesh and later ones in MoreMeshRows. TextureFilesModel relies
    // on this order when it assigns materials again.
    m.Mesh = std::move(board);
    m.MoreMeshRows.push_back(std::move(panel));
    m.MeshName = std::string("Sign\0", 5);
    return m;
}

TSynthModel SeveralMeshesModel()
{
    TSynthModel m;
    m.Materials.push_back(
        {"Red", {{{0, 0, 0}, {0.8f, 0.1f, 0.1f}, {0, 0, 0}, {1, 0, 1}}}, std::nullopt});
    m.Materials.push_back(
        {"Green", {{{0, 0, 0}, {0.1f, 0.8f, 0.1f}, {0, 0, 0}, {1, 0, 1}}}, std::nullopt});
    for (int row = 0; row < 3; ++row) {
        TSynthMesh mesh;
        // Quads are 1 wide at a step of 1.5, so the rows lie side by side without touching.
        AddQuad(mesh, float(row) * 1.5f, 0, float(row) * 1.5f + 1, 1, 0);
        // The middle row gets a second quad and thus 8 vertices, which makes a mix-up between rows
        // visible in the counts.
        if (row == 1)
            AddQuad(mesh, float(row) * 1.5f, 1.25f, float(row) * 1.5f + 1, 2, 0);
        mesh.MaterialNumber = row % 2;
        if (row == 0)
            m.Mesh = std::move(mesh);
        else
            m.MoreMeshRows.push_back(std::move(mesh));
    }
    m.MeshName = std::string("Parts\0", 6);
    return m;
}

std::string WoodPng()
{
    // 4 x 4 RGB, filter byte 0 per row, stored (uncompressed) deflate block.
    std::string raw;
    for (int y = 0; y < 4; ++y) {
        raw += '\0';
        for (int x = 0; x < 4; ++x) {
            const bool dark = (x + y) % 2 != 0;
            raw += dark ? std::string("\x60\x40\x20", 3) : std::string("\xC0\x90\x60", 3);
        }
    }
    // 4 rows of 1 + 12 bytes make 52, well within the 65535 bytes a stored block can hold.
    const std::uint16_t len = static_cast<std::uint16_t>(raw.size());
    std::string z = "\x78\x01";
    // Marks the block as the last one and as stored.
    z += '\x01';
    // The block length is low byte first, unlike the PNG fields, and is followed by its
    // complement: 52 gives 34 00 CB FF.
    z += char(len & 0xFF);
    z += char(len >> 8);
    z += char(~len & 0xFF);
    z += char((~len >> 8) & 0xFF);
    z += raw + BigEndian(Adler32(raw));
    const std::string ihdr = BigEndian(4) + BigEndian(4) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", z) +
           PngChunk("IEND", "");
}

namespace {

// Equality includes alpha, so the half transparent white is a colour of its own and the palette
// has five entries.
struct TRgba {
    std::uint8_t R, G, B, A;
    bool operator==(const TRgba&) const = default;
};

// The 4 x 2 test image, top row first: three reds and a green, a blue and three whites, the
// last white half transparent (kept only by forms with alpha).
constexpr TRgba TgaTest[8] = {{255, 0, 0, 255},     {255, 0, 0, 255},    {255, 0, 0, 255},
                              {0, 255, 0, 255},     {0, 0, 255, 255},    {255, 255, 255, 255},
                              {255, 255, 255, 255}, {255, 255, 255, 128}};

// The 15 and 16 bit forms do not count here, although their pixels carry a top bit; TgaPixels
// expects them opaque.
bool HasAlpha(const TTgaForm& f)
{
    return f.Bits == 32 || f.MapBits == 32;
}

bool Grey(const TTgaForm& f)
{
    return f.Type == 3 || f.Type == 11;
}

// The grey value a grey form stores for a pixel.
std::uint8_t GreyOf(const TRgba& p)
{
    // Integer mean, computed as int and so without overflow: pure red gives 85, white 255.
    return std::uint8_t((p.R + p.G + p.B) / 3);
}

std::string Colour(const TRgba& p, int bits)
{
    if (bits == 16 || bits == 15) {
        // Each channel keeps its upper five bits. Opaque red is 31 << 10 with the top bit set,
        // 0xFC00, written low byte first as 00 FC.
        const unsigned v = unsigned(p.R >> 3) << 10 | unsigned(p.G >> 3) << 5 | unsigned(p.B >> 3) |
                           (p.A >= 128 ? 0x8000u : 0u);
        return {char(v & 0xFF), char(v >> 8)};
    }
    // TGA stores blue first, then green and red.
    std::string b = {char(p.B), char(p.G), char(p.R)};
    if (bits == 32)
        b += char(p.A);
    return b;
}

// The distinct colours of the test image, in first-seen order: the colour map.
std::vector<TRgba> Palette()
{
    std::vector<TRgba> palette;
    for (const TRgba& p : TgaTest)
        if (std::find(palette.begin(), palette.end(), p) == palette.end())
            palette.push_back(p);
    return palette;
}

std::string PixelBytes(const TTgaForm& f, const TRgba& p)
{
    if (Grey(f))
        return std::string(1, char(GreyOf(p)));
    if (f.Type == 1 || f.Type == 9) {
        const std::vector<TRgba> palette = Palette();
        // The index is valid only for colours of the test image. TgaImage writes the map from the
        // same Palette order, so both must stay in step.
        return std::string(1, char(std::find(palette.begin(), palette.end(), p) - palette.begin()));
    }
    return Colour(p, f.Bits);
}

}  // namespace

std::string TgaImage(const TTgaForm& f)
{
    const bool mapped = f.Type == 1 || f.Type == 9;
    const std::vector<TRgba> palette = Palette();
    std::string tga(18, '\0');
    tga[1] = mapped ? 1 : 0;
    tga[2] = char(f.Type);
    if (mapped) {
        tga[5] = char(palette.size());
        tga[7] = char(f.MapBits);
    }
    tga[12] = 4;
    tga[14] = 2;
    tga[16] = char(f.Bits);
    // 0x20 marks the top row as first; the low bits give the number of alpha bits per pixel.
    tga[17] = char((f.TopLeft ? 0x20 : 0) | (HasAlpha(f) ? 8 : f.Bits == 16 ? 1 : 0));
    if (mapped)
        for (const TRgba& p : palette)
            tga += Colour(p, f.MapBits);
    std::vector<std::string> pixels;
    for (int row = 0; row < 2; ++row) {
        // Without TopLeft the lower row is written first, so the same picture comes out for either
        // origin.
        const int y = f.TopLeft ? row : 1 - row;
        for (int x = 0; x < 4; ++x)
            pixels.push_back(PixelBytes(f, TgaTest[y * 4 + x]));
    }
    if (f.Type < 8) {
        for (const std::string& p : pixels)
            tga += p;
    } else {
        // A run packet for every repeat within a row, raw packets of one pixel otherwise.
        for (std::size_t i = 0; i < pixels.size();) {
            // Runs compare stored bytes and stop at the row end. Three reds give the packet byte
            // 0x82 and one pixel; a single green gives 0 and its pixel. A run has at most 4
            // pixels, far below the packet limit of 128.
            std::size_t n = 1;
            while (i + n < pixels.size() && (i + n) % 4 != 0 && pixels[i + n] == pixels[i])
                ++n;
            tga += char(n > 1 ? 0x80 | (n - 1) : 0);
            tga += pixels[i];
            i += n;
        }
    }
    if (f.Footer)
        tga += std::string(8, '\0') + std::string("TRUEVISION-XFILE.\0", 18);
    return tga;
}

std::vector<std::uint8_t> TgaPixels(const TTgaForm& f)
{
    std::vector<std::uint8_t> rgba;
    for (const TRgba& p : TgaTest) {
        const std::uint8_t g = GreyOf(p);
        const TRgba out = Grey(f) ? TRgba{g, g, g, 255}
                                  : TRgba{p.R, p.G, p.B, HasAlpha(f) ? p.A : std::uint8_t(255)};
        rgba.insert(rgba.end(), {out.R, out.G, out.B, out.A});
    }
    return rgba;
}

std::string HugePng(std::uint32_t side)
{
    // All rows are a filter byte 0 and a row of zero bytes, so the image data is zeros: a raw
    // deflate block of 64 rows, repeated, then one final block for the rest.
    const std::uint32_t Size = side, Row = 1 + (Size + 7) / 8;
    // A negative window size gives raw deflate data without header or checksum, as both are
    // written by hand around the joined pieces. Z_SYNC_FLUSH ends a piece on a byte boundary
    // without marking it final, which is what lets it be repeated.
    const auto deflated = [](std::size_t bytes, int flush) {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // The extra 16 bytes leave room for the flush marker, so one deflate call is enough.
        std::string zeros(bytes, '\0'), out(deflateBound(&z, uLong(bytes)) + 16, '\0');
        z.next_in = reinterpret_cast<Bytef*>(zeros.data());
        z.avail_in = uInt(bytes);
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        deflateEnd(&z);
        return out;
    };
    const std::string block = deflated(std::size_t(Row) * 64, Z_SYNC_FLUSH);
    std::string data = "\x78\x01";
    for (std::uint32_t rows = 0; rows + 64 <= Size; rows += 64)
        data += block;
    // With a side divisible by 64 this piece holds no rows, but the stream still needs its final
    // block. Side 8193 gives 128 repeats and one row here.
    data += deflated(std::size_t(Row) * (Size % 64), Z_FINISH);
    // The Adler-32 of n zero bytes: a stays 1, b grows by 1 a byte.
    const std::uint64_t total = std::uint64_t(Row) * Size;
    // For side 8193 a row has 1026 bytes, the total is 8406018, and the upper half becomes 19330.
    data += BigEndian(std::uint32_t((total % 65521) << 16 | 1));
    const std::string ihdr =
        BigEndian(Size) + BigEndian(Size) + std::string("\x01\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", data) +
           PngChunk("IEND", "");
}

TSynthModel TextureFilesModel()
{
    TSynthModel m = TexturedModel();
    m.Materials.clear();
    const TMatrix43 values = {{{0.1f, 0.1f, 0.1f}, {1, 1, 1}, {0, 0, 0}, {4, 0, 1}}};
    for (const char* texture :
         {"tex.png", ".\\tex.png", "./././tex.png", "old.tga", "cut.png", "huge.png"})
        m.Materials.push_back({std::string("M ") + texture, values, std::string(texture)});
    // Indices into the list just built: 3 is old.tga and 5 is huge.png.
    m.Mesh->MaterialNumber = 3;
    m.MoreMeshRows[0].MaterialNumber = 5;
    return m;
}

TSynthModel MirroredBoxModel()
{
    TSynthModel m;
    TSynthMesh box;
    // Each side of the cube from -1 to 1: four corners counter-clockwise about the side's
    // outward normal as the stored values read in a right-handed frame; the reader's mirror
    // and its exchange of two corners keep that agreement.
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            // Corners are not shared between sides, so each side keeps its own flat normal.
            const std::int32_t base = std::int32_t(box.Vertices.size());
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners) {
                float p[3];
                p[axis] = float(side);
                // Flipping u on the negative side reverses the corner order there, so the winding
                // follows the outward normal on both sides.
                p[u] = c[0] * float(side);
                p[v] = c[1];
                box.Vertices.push_back({p[0], p[1], p[2]});
                float n[3] = {0, 0, 0};
                n[axis] = float(side);
                box.Normals.push_back({n[0], n[1], n[2]});
            }
            box.Faces.push_back({base, base + 1, base + 2});
            box.Faces.push_back({base, base + 2, base + 3});
        }
    m.Mesh = std::move(box);
    m.MeshName = std::string("Box\0", 4);
    // X is negated first and then moved by 5, so a corner at x = 1 lands at 4. The negative
    // determinant is what turns the winding over.
    TMatrix43 mirror = SampleMatrix(0, 5, 0, 0);
    mirror[0][0] = -1;
    m.MeshWorld = mirror;
    return m;
}

std::vector<std::string> WriteTextureFixtures(const std::string& folder)
{
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out << bytes;
        if (!out)
            throw EFOpenError(folder + "/" + name);
    };
    const std::string wood = WoodPng();
    write("tex.png", wood);
    write("old.tga", TgaImage({2, 24}));
    // The last 20 bytes are the 12 of the IEND chunk, the CRC of the image data and its Adler-32;
    // the pixels themselves are still there.
    write("cut.png", wood.substr(0, wood.size() - 20));
    write("huge.png", HugePng());
    std::vector<std::string> paths;
    for (const auto& [name, model] : {std::pair{"texture-files.TMD", TextureFilesModel()},
                                      std::pair{"mirrored-box.TMD", MirroredBoxModel()}}) {
        paths.push_back(folder + "/" + name);
        WriteFile(paths.back(), [&](TTmdWriter& w) {
            w.Header();
            WriteModel(w, model);
        });
    }
    return paths;
}

std::vector<TFixtureFile> AllFixtures()
{
    return {{"sample.TMD", SampleModel()},
            {"skinned.TMD", SkinnedModel()},
            {"textured.TMD", TexturedModel()},
            {"damaged-skin.TMD", DamagedSkinModel()},
            {"several-meshes.TMD", SeveralMeshesModel()}};
}

std::vector<std::string> WriteAllFixtures(const std::string& folder)
{
    std::vector<std::string> paths;
    for (const TFixtureFile& f : AllFixtures()) {
        const std::string path = folder + "/" + f.Name;
        WriteFile(path, [&](TTmdWriter& w) {
            // Only the sample passes 1 as the second header argument.
            w.Header(f.Model.Type, f.Name == "sample.TMD" ? 1 : 0);
            WriteModel(w, f.Model);
        });
        paths.push_back(path);
    }
    std::ofstream png(folder + "/wood.png", std::ios::binary);
    png << WoodPng();
    if (!png)
        throw EFOpenError(folder + "/wood.png");
    return paths;
}

}  // namespace scenefix
