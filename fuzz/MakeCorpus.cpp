// Writes the seed corpus of the reader's fuzz target: velmaro-fuzz-corpus DIR.
// Files named load-* must load, fail-* must fail; the replay test holds them to it.
#include "Errors.h"
#include "FuzzEntry.h"
#include "SceneFixtures.h"
#include "TmdWriter.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tmdwrite;
using namespace std::string_literals;

using TBuild = std::function<void(TTmdWriter&)>;

// A model whose MAIN holds what Body writes, after a header.
TBuild InMain(TBuild Body)
{
    // The returned function owns its copy of Body and calls it without using it up, so one builder
    // can write the same file any number of times.
    return [Body = std::move(Body)](TTmdWriter& w) {
        w.Header();
        w.Begin(ID_MAIN);
        Body(w);
        w.End();
    };
}

// A textured quad naming texture, then the fuzz entry's mark and the texture file's bytes.
TBuild WithTexture(std::string texture, std::string bytes)
{
    // Both strings are moved into the closure, because it outlives the arguments. The mark goes
    // out with Raw after the finished model, so it and the image bytes behind it lie outside the
    // model's chunks.
    return [texture = std::move(texture), bytes = std::move(bytes)](TTmdWriter& w) {
        TSynthModel m = scenefix::TexturedModel();
        m.Materials[0].Texture = texture;
        w.Header();
        WriteModel(w, m);
        w.Raw(std::string(FuzzTextureMark) + bytes);
    };
}

// Object 0 and object 1 name each other as parent.
TSynthModel CycleModel()
{
    // The third bone also names number 0 as its parent, so it hangs off the loop without being
    // part of it: a walk up from it enters the loop and would not end by itself.
    TSynthModel m;
    for (int i = 0; i < 3; ++i) {
        TSynthBone b;
        // The s suffix matters: a plain "\0" literal is empty as a C string and would add nothing,
        // while this adds the NUL byte as one more character of the name.
        b.Name = "Bone" + std::to_string(i) + "\0"s;
        b.Number = i;
        b.ParentNumber = i == 0 ? 1 : 0;
        b.World = SampleMatrix(float(10 * i), 1, 0, 0);
        b.Local = SampleMatrix(float(5 * i), 0, 1, 0);
        m.Bones.push_back(b);
    }
    return m;
}

// Bones linked by name only, one without a number, an item without a transform and a
// transform without an item; a name with a NUL inside and bytes that are not CP932.
TSynthModel OddBonesModel()
{
    TSynthModel m;
    TSynthBone root;
    // The s literal keeps all nine characters, the NUL in the middle included. Code that treats
    // the name as a C string would see only "Root".
    root.Name = "Root\0tail"s;
    root.Number = 7;
    root.Local = SampleMatrix(0, 0, 0, 0);
    m.Bones.push_back(root);
    // Number is not set here, so the bone keeps the default; its only link to the tree is
    // ParentName, which equals the root's name byte for byte, NUL and tail included.
    TSynthBone byName;
    byName.Name = "\x83\x7B\x81\x5B\x83\x93\0"s;  // katakana in CP932
    byName.ParentName = "Root\0tail"s;
    byName.ItemId = ID_DUMMY;
    m.Bones.push_back(byName);
    TSynthBone broken;
    // Three bytes without a closing NUL, unlike the names in the other models.
    broken.Name = "\xFF\xFE\x80"s;
    broken.Number = 9;
    broken.ParentNumber = 7;
    broken.ItemId = ID_PICKBOX;
    broken.World = SampleMatrix(45, 1, 2, 3);
    m.Bones.push_back(broken);
    m.Camera = true;
    return m;
}

// Numbers and names that repeat, in a tree a few levels deep, so that the first match in
// tree order decides the parent.
TSynthModel DuplicateBonesModel()
{
    // With 24 bones, each number from 0 to 5 occurs four times, and the letters A to D five times
    // and E four times, so neither a number nor a name singles out one bone.
    TSynthModel m;
    for (int i = 0; i < 24; ++i) {
        TSynthBone b;
        b.Name = std::string(1, char('A' + i % 5)) + "\0"s;
        b.Number = i % 6;
        // Bones 3, 7, 11 and so on link by name, the others by number, and bone 0 has no parent.
        // Bone 3 names (3 * 3) % 5 = 4, the letter E; bone 5 names number (35 + 3) % 6 = 2. As 7i
        // + 3 and i + 3 agree modulo 6, a number link points three away from the bone's own
        // number, never at it. Bone 15 does link to its own name: both come out as A.
        if (i % 4 == 3)
            b.ParentName = std::string(1, char('A' + (i * 3) % 5)) + "\0"s;
        else if (i > 0)
            b.ParentNumber = (i * 7 + 3) % 6;
        // These are whole multiples of 1/32, so a float holds them exactly. Rounded to four
        // decimals, 0.03125 lies exactly between 0.0312 and 0.0313, where the rounding rule alone
        // decides the digit.
        b.World = SampleMatrix(float(i), 0.03125f, -0.09375f, 0.15625f);
        b.Local = SampleMatrix(float(90 * i), -0.03125f, 1e-5f, -0.0f);
        m.Bones.push_back(b);
    }
    return m;
}

// Names with the characters a JSON string escapes, and values that print as exact halves.
TSynthModel EscapesModel()
{
    TSynthModel m;
    // JSON has no notation for infinity or NaN, so a model with these values shows what a writer
    // of JSON numbers does with them.
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    m.Materials.push_back({"Q\"uote\\",
                           {{{0.03125f, -0.03125f, 0.00005f},
                             {-0.0f, inf, -1e-30f},
                             {nan, -inf, -2.5f},
                             {0.15625f, 0.09375f, -0.00015f}}},
                           std::string("tab\there.tga")});
    TSynthBone a;
    a.Name = "line\nbreak\r\b\f\x01\x1f\"\\\0"s;
    a.Number = 1;
    a.Local = SampleMatrix(0, 0.03125f, 0, 0);
    m.Bones.push_back(a);
    TSynthBone b;
    b.Name = "\x82\xA0\x83\x9F\x81\0"s;  // a kana, a Greek letter, then a lead byte cut short
    // Copied from the first bone with its control characters and closing NUL, so the two match
    // only if names are compared whole.
    b.ParentName = a.Name;
    m.Bones.push_back(b);
    return m;
}

// Writes one geometry chunk whose row count is declared and whose rows are held in number,
// independently of each other, so that a caller can make the two disagree.
void GeometryRows(TTmdWriter& w, std::int32_t declared, int held)
{
    w.Begin(ID_GEOMETRY).I32(declared).U32(0xDEADBEEF);
    w.String(ID_OBJECTNAME, "Rows\0"s);
    for (int i = 0; i < held; ++i) {
        w.Begin(ID_MESHROW).Begin(ID_STANDARDMESH);
        // One vertex and one face whose three corners all name it: the smallest row with valid
        // indices. The material number is the row's index, which tells the rows apart.
        w.CoordList(ID_VERTEXLIST, {{1, 2, 3}});
        w.FaceList({{0, 0, 0}});
        w.Number(ID_MATERIALNUMBER, i);
        w.End().End();
    }
    w.End();
}

// A counted chunk whose count asks for far more than the file holds, with a few bytes after.
TBuild HugeCount(std::uint32_t id, std::int32_t count)
{
    // The count and id are captured by value, as the builder runs after this call has returned.
    // Sixteen zero bytes follow the count. With vertices of three 4-byte floats, 0x0AAAAAAA
    // entries need 2147483640 bytes, which still fits a signed 32-bit size, so only the read can
    // fail; 0x7FFFFFFF entries do not fit.
    return InMain([=](TTmdWriter& w) { w.Begin(id).I32(count).Zeros(16).End(); });
}

// The table is built once, on the first call, and returned by reference. It holds builders only;
// no model bytes exist until a builder runs. A new seed needs a name whose prefix agrees with what
// the reader does with it.
const std::vector<std::pair<std::string, TBuild>>& Seeds()
{
    static const std::vector<std::pair<std::string, TBuild>> seeds = {
        {"load-sample.tmd",
         [](TTmdWriter& w) {
             w.Header("TMD", 1, 0, 0);
             WriteModel(w, SampleModel());
         }},
        {"load-sample.prt",
         [](TTmdWriter& w) {
             w.Header("PRT", 2, 3, 4);
             WriteModel(w, SampleModel());
         }},
        {"load-header-only.tmd", [](TTmdWriter& w) { w.Header(); }},
        {"load-bone-cycle.tmd",
         [](TTmdWriter& w) {
             w.Header();
             WriteModel(w, CycleModel());
         }},
        {"load-odd-bones.tmd",
         [](TTmdWriter& w) {
             w.Header();
             WriteModel(w, OddBonesModel());
         }},
        {"load-bone-chain.tmd",
         [](TTmdWriter& w) {
             w.Header();
             WriteBoneChain(w, 24);
         }},
        {"load-many-transforms.tmd",
         [](TTmdWriter& w) {
             w.Header();
             WriteManyTransforms(w, 24);
         }},
        {"load-chunk-heavy.tmd",
         [](TTmdWriter& w) {
             w.Header();
             WriteChunkHeavyModel(w, 200);
         }},
        {"load-nesting-200.tmd",
         [](TTmdWriter& w) {
             w.Header();
             WriteNestingBomb(w, 200);
         }},
        {"fail-nesting-300.tmd",
         [](TTmdWriter& w) {
             // The same shape as the seed before, only deeper. The pair holds the reader's nesting
             // limit between 200 and 300 levels, so moving the limit out of that span means
             // changing these depths.
             w.Header();
             WriteNestingBomb(w, 300);
         }},
        {"load-small-sizes.tmd",
         [](TTmdWriter& w) {
             // Sizes 0 to 7 at every level, skip chunks and containers alike.
             w.Header();
             // ChunkHeader takes the size as given, where Begin and End enclose real content. A
             // size counts the 8 bytes of the header itself, so 8 is an empty chunk and anything
             // less is shorter than its own header.
             w.ChunkHeader(ID_CAMERA, 0);
             w.Begin(ID_MAIN);
             w.ChunkHeader(ID_NOTETRACK, 3);
             w.ChunkHeader(ID_NOTEBLOCK, 8);
             w.Begin(ID_OBJECTBLOCK).Begin(ID_OBJECTTRACK);
             // The sizes 7, 0 and -5 stand on neighbouring chunks, the last with an id whose top
             // bit is set, so signed and unsigned handling of both fields is exercised.
             w.ChunkHeader(ID_LIGHT, 7).ChunkHeader(0, 0).ChunkHeader(0x80000000u, -5);
             w.End().End();
             w.Begin(ID_XFORMBLOCK).End();
             w.End();
             w.ChunkHeader(ID_PROPERTYTRACK, 1);
         }},
        {"load-overrun.tmd", InMain([](TTmdWriter& w) {
             // A last child claiming more than its parent holds, then a sibling of the parent.
             w.Begin(ID_NOTEBLOCK);
             // Claims 40 bytes: 8 of header and 32 of content, of which only 4 lie inside the
             // parent.
             w.ChunkHeader(ID_NOTETRACK, 40).Zeros(4);
             w.End();
             // With the 4 zeros inside the parent, these 28 make up the 32 bytes of content
             // claimed above, so the number chunk after them starts exactly where the overrunning
             // child says it ends. Change one count and the other must follow.
             w.Zeros(28);
             w.Number(ID_STARTOBJECTID, 3);
         })},
        {"load-skip-past-end.tmd",
         [](TTmdWriter& w) {
             w.Header();
             WriteModel(w, SampleModel());
             // The size is 16 less than 2^31, so adding it to any file position from 16 on leaves
             // the signed 32-bit range. The whole model stands before it, and the file must still
             // load.
             w.ChunkHeader(ID_CAMERA, 0x7FFFFFF0);
         }},
        {"load-two-mains.tmd",
         [](TTmdWriter& w) {
             w.Header();
             WriteBoneChain(w, 2);
             WriteBoneChain(w, 3);
         }},
        {"load-geometry-rows.tmd", InMain([](TTmdWriter& w) {
             w.Begin(ID_OBJECTBLOCK).Begin(ID_OBJECTTRACK);
             // First more rows than declared, then fewer; both must load.
             GeometryRows(w, 2, 3);
             GeometryRows(w, 3, 2);
             w.End().End();
         })},
        {"load-transform-lists.tmd", InMain([](TTmdWriter& w) {
             w.Begin(ID_GLOBALBLOCK).Number(ID_ALLFRAME, 30).GlobalAmbient(1, 2, 3).End();
             w.Begin(ID_XFORMBLOCK).Begin(ID_XFORMOBJECT);
             // Object 1 gives itself as parent, a loop of length one.
             w.Number(ID_XFORMOBJECT_NUM, 1).Number(ID_XFORMOBJECT_PARENTNUM, 1);
             w.String(ID_XFORMOBJECT_PARENTNAME, "Self\0"s);
             w.PositionList(1, 2, 3);
             w.RotateList({{1, 0, 0, 0, 0.5f}, {0, 1, 0, 0, -0.25f}});
             w.End().End();
             w.UserDefineBlock({{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}});
             // Three bytes of content make the chunk 11 bytes long, so what follows does not start
             // on a multiple of four.
             w.Begin(ID_PROPERTYBLOCK).Chunk(ID_PROPERTYTRACK, "abc").End();
         })},
        {"load-skin-tracks.tmd", InMain([](TTmdWriter& w) {
             w.Begin(ID_OBJECTBLOCK).Begin(ID_OBJECTTRACK);
             w.Begin(ID_SKIN).I32(1).U32(0).String(ID_OBJECTNAME, "Skin\0"s);
             w.Begin(ID_MESHROW).Begin(ID_STANDARDMESH);
             // Four vertices with 0, 2, 0 and 1 pairs: vertices without any weight stand both
             // before and between the weighted ones.
             w.SoftSkinTrack({0, 1}, {{}, {{0, 0.5f}, {1, 0.5f}}, {}, {{1, 1.0f}}});
             w.SoftSkinTrack({}, {{{0, 1.0f}, {1, 2.0f}}}, 1);  // more pairs than the total
             w.RigidSkinTrack({0, 1, 2}, {2, 1, 0, 0});
             w.End().End().End();
             w.End().End();
         })},
        {"load-duplicate-bones.tmd",
         [](TTmdWriter& w) {
             w.Header();
             WriteModel(w, DuplicateBonesModel());
         }},
        {"load-escapes.tmd",
         [](TTmdWriter& w) {
             w.Header();
             WriteModel(w, EscapesModel());
         }},
        {"load-no-object-track.tmd", InMain([](TTmdWriter& w) {
             w.Begin(ID_OBJECTBLOCK).Begin(ID_MATERIALTRACK).End().End();
             // The transform is for object 0, while the object block above holds no object at all.
             w.Begin(ID_XFORMBLOCK).Begin(ID_XFORMOBJECT).Number(ID_XFORMOBJECT_NUM, 0).End().End();
         })},
        {"fail-material-short.tmd", InMain([](TTmdWriter& w) {
             w.Begin(ID_OBJECTBLOCK).Begin(ID_MATERIALTRACK);
             // After the name come 20 bytes, where the seeds below put 48, the room of four rows
             // of three floats, and a flag.
             w.Begin(ID_MATERIAL).Raw("Short\0"s).Zeros(20).End();
             w.End().End();
         })},
        {"fail-material-texture-missing.tmd", InMain([](TTmdWriter& w) {
             w.Begin(ID_OBJECTBLOCK).Begin(ID_MATERIALTRACK);
             // The flag is 1, but the chunk ends where a texture name would begin.
             w.Begin(ID_MATERIAL).Raw("T\0"s).Zeros(48).I32(1).End();
             w.End().End();
         })},
        {"fail-string-past-end.tmd",
         [](TTmdWriter& w) {
             // The sizes are set by hand: the name claims 92 bytes of content and the file ends
             // after three, with no NUL to stop at.
             w.Header().ChunkHeader(ID_MAIN, 200).ChunkHeader(ID_OBJECTNAME, 100).Raw("abc");
         }},
        {"fail-bad-magic.tmd", [](TTmdWriter& w) { w.Raw("KORVEDAn\0TMD\0"s).Zeros(12); }},
        {"fail-bad-type.tmd", [](TTmdWriter& w) { w.Raw("KORVEDAN\0TMDX"s).Zeros(12); }},
        {"fail-short.tmd", [](TTmdWriter& w) { w.Raw("KORVE"s); }},
        {"fail-short-header.tmd", [](TTmdWriter& w) { w.Raw("KORVEDAN\0PRT\0"s).Zeros(5); }},
        {"fail-cut-chunk.tmd", [](TTmdWriter& w) { w.Header().U32(ID_MAIN).U8(40); }},
        {"fail-has-texture.tmd", InMain([](TTmdWriter& w) {
             w.Begin(ID_OBJECTBLOCK).Begin(ID_MATERIALTRACK);
             // A texture name does follow here, so what must fail is the flag value 2 and not a
             // lack of data.
             w.Begin(ID_MATERIAL).Raw("Odd\0"s).Zeros(48).I32(2).Raw("x\0"s).End();
             w.End().End();
         })},
        {"fail-material-cast.tmd", InMain([](TTmdWriter& w) {
             w.Begin(ID_OBJECTBLOCK).Begin(ID_MATERIALTRACK);
             // A valid material comes first, so the failure has to come from the chunk of another
             // kind after it.
             w.Material("Good", SampleMatrix(0, 1, 1, 1));
             w.Chunk(ID_FXMATERIAL, "fx");
             w.End().End();
         })},
        {"fail-material-negative.tmd", InMain([](TTmdWriter& w) {
             w.Begin(ID_OBJECTBLOCK)
                 .Begin(ID_MATERIALTRACK)
                 .ChunkHeader(ID_MATERIAL, 4)
                 .End()
                 .End();
         })},
        {"fail-string-negative.tmd", InMain([](TTmdWriter& w) {
             w.Begin(ID_OBJECTBLOCK).Begin(ID_OBJECTTRACK).Begin(ID_BONE);
             // A size of 2 less the 8 header bytes leaves a string length of -6.
             w.ChunkHeader(ID_OBJECTNAME, 2);
             w.End().End().End();
         })},
        {"fail-xform-cast.tmd", InMain([](TTmdWriter& w) {
             // The transform object is accepted; the note block beside it is the wrong kind of
             // child.
             w.Begin(ID_XFORMBLOCK).Begin(ID_XFORMOBJECT).End().Begin(ID_NOTEBLOCK).End().End();
         })},
        {"fail-vertex-count-range.tmd", HugeCount(ID_VERTEXLIST, 0x7FFFFFFF)},
        {"fail-vertex-count-read.tmd", HugeCount(ID_NORMALLIST, 0x0AAAAAAA)},
        {"fail-face-count-negative.tmd", HugeCount(ID_FACELIST, -1)},
        {"fail-rotate-count.tmd", HugeCount(ID_ROTATELIST, 0x7FFFFFFE)},
        {"fail-userdefine-count.tmd", HugeCount(ID_USERDEFINEBLOCK, 0x0FFFFFFF)},
        {"fail-rigid-count.tmd", HugeCount(ID_RIGIDSKINTRACK, 0x1FFFFFFF)},
        {"fail-soft-count.tmd", HugeCount(ID_SOFTSKINTRACK, 0x1FFFFFFF)},
        {"fail-soft-total.tmd", InMain([](TTmdWriter& w) {
             // The first count is 0, so the huge second field alone has to make the load fail.
             w.Begin(ID_SOFTSKINTRACK).I32(0).I32(0x7FFFFFFF).I32(0).I32(0).End();
         })},
        // A model naming a texture, and after the mark the texture file beside it.
        {"load-texture-tga-rle.tmd",
         WithTexture("face.tga", scenefix::TgaImage({10, 32, 0, true}))},
        {"load-texture-tga-mapped.tmd",
         WithTexture("C:\\art\\Face.TGA", scenefix::TgaImage({1, 8, 16}))},
        {"load-texture-png.tmd", WithTexture("maps/wood.png", scenefix::WoodPng())},
        {"load-texture-png-cut.tmd", WithTexture("wood.png", scenefix::WoodPng().substr(0, 60))},
        {"load-texture-not-an-image.tmd", WithTexture("face.bmp", "BM not really")},
        {"load-meshrow-count-huge.tmd", InMain([](TTmdWriter& w) {
             // Declares over two billion rows, holds none, and must load: here the count is no
             // promise of data, so memory must not be reserved by it. The negative count in the
             // next seed must fail.
             w.Begin(ID_GEOMETRY).I32(0x7FFFFFFF).U32(0).String(ID_OBJECTNAME, "G").End();
         })},
        {"fail-meshrow-count-negative.tmd",
         InMain([](TTmdWriter& w) { w.Begin(ID_PICKBOX).I32(-2).U32(0).End(); })},
    };
    return seeds;
}

}  // namespace

// Exits with 2 for wrong usage, 1 when a file could not be written and 0 when all were.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: velmaro-fuzz-corpus DIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    try {
        // The first failure ends the run; the files written before it stay in the directory.
        for (const auto& [name, build] : Seeds())
            WriteFile(dir + "/" + name, build);
    } catch (const Exception& e) {
        std::fprintf(stderr, "velmaro-fuzz-corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
