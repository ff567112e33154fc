/*
 * Checks how material chunks, the tracks that hold them and the global ambient entry are read from
 * hand-built bytes. The tests write chunks with TTmdWriter, pass the bytes to ReadRun and look at
 * the error text before the chunks left in the list. The payload cases put a second chunk behind
 * the material, so a reader that stops at the wrong byte gives itself away in the sibling's offset
 * or value.
 */
#include "TmdTestUtil.h"

using namespace tmdtest;
using tmdwrite::TTmdWriter;
using namespace std::string_literals;

namespace {

// Twelve floats, 48 bytes, rising by 0.5 from -1.0 to 4.5. They all differ, so mixed-up rows and
// columns show: entry (1, 2) is number 1 * 3 + 2 = 5 and must read 0.5 * 5 - 1 = 1.5.
std::string ValueBytes()
{
    return Bytes([](TTmdWriter& w) {
        for (int i = 0; i < 12; ++i)
            w.F32(0.5f * static_cast<float>(i) - 1.0f);
    });
}

std::string I32Bytes(std::int32_t v)
{
    return Bytes([&](TTmdWriter& w) { w.I32(v); });
}

}  // namespace

// The layout pinned down here is a name up to its NUL, twelve floats, a 32-bit HasTexture and,
// when that is 1, a texture name filling the rest of the payload. The last texture byte is dropped
// whatever it is.
TEST(Material, Payloads)
{
    const std::string values = ValueBytes();
    const struct {
        const char* name;
        std::string payload;
        std::string error;
        std::string materialName;
        std::int32_t hasTexture;
        std::string texture;
    } cases[] = {
        {"name, no texture, ten ignored bytes",
         "Skin\0"s + values + I32Bytes(0) + std::string(10, 'x'), "", "Skin", 0, ""},
        {"empty name", "\0"s + values + I32Bytes(0), "", "", 0, ""},
        {"texture name with its NUL", "Skin\0"s + values + I32Bytes(1) + "face.tga\0"s, "", "Skin",
         1, "face.tga"},
        {"texture of a single byte", "Skin\0"s + values + I32Bytes(1) + "\0"s, "", "Skin", 1, ""},
        {"texture without NUL loses its last byte", "Skin\0"s + values + I32Bytes(1) + "face.tga"s,
         "", "Skin", 1, "face.tg"},
        {"name bytes after a NUL in the texture are kept",
         "A\0"s + values + I32Bytes(1) + "a\0b\0"s, "", "A", 1, "a\0b"s},
        {"HasTexture -1", "Skin\0"s + values + I32Bytes(-1) + "x"s, "未確認のHasTexture値 [-1]", "",
         0, ""},
        {"HasTexture 2", "Skin\0"s + values + I32Bytes(2), "未確認のHasTexture値 [2]", "", 0, ""},
        {"no NUL at all", "Skin"s + values + I32Bytes(0), ReadErrorText, "", 0, ""},
        {"empty payload", ""s, ReadErrorText, "", 0, ""},
        {"values cut short", "Skin\0"s + values.substr(0, 40), ReadErrorText, "", 0, ""},
        {"HasTexture cut short", "Skin\0"s + values + "\1\0"s, ReadErrorText, "", 0, ""},
        {"HasTexture 1 with no byte after it", "Skin\0"s + values + I32Bytes(1), ReadErrorText, "",
         0, ""},
    };
    // Short payloads must fail even though the sibling's bytes follow in the stream, so reading
    // has to stop at the payload's end. In the case with no NUL the name runs on to a zero byte
    // inside the floats, which leaves too few bytes for the values and HasTexture.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The material, then a sibling that must be read right after the payload.
        const TReadResult r =
            ReadRun(Bytes([&](TTmdWriter& w) { w.Chunk(0x2101, c.payload).Number(0x3001, 42); }));
        EXPECT_EQ(r.Error, c.error);
        if (!c.error.empty()) {
            // A material that fails is not added to the list, and the sibling behind it is not
            // reached.
            EXPECT_EQ(r.List->Count(), 0);
            continue;
        }
        ASSERT_EQ(r.List->Count(), 2);
        auto* m = dynamic_cast<TTmdMaterial*>(r.List->Items(0));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Name(), c.materialName);
        EXPECT_EQ(m->HasTexture(), c.hasTexture);
        EXPECT_EQ(m->TextureName(), c.texture);
        EXPECT_EQ(m->Values(0, 0), -1.0f);
        EXPECT_EQ(m->Values(1, 2), 1.5f);
        EXPECT_EQ(m->Values(3, 2), 4.5f);
        // Offset is the position after a chunk's own 8-byte header, hence the second 8. An empty
        // name without texture makes a payload of 1 + 48 + 4 = 53 bytes and a sibling offset of
        // 69.
        EXPECT_EQ(r.List->Items(1)->Offset(), 8 + c.payload.size() + 8);
        EXPECT_EQ(static_cast<TTmdNumber*>(r.List->Items(1))->Value(), 42);
    }
}

TEST(Material, SizesThatDoNotFit)
{
    // A size below 8 is a negative payload length; a size beyond the stream is a short read.
    for (std::int32_t size : {7, 0, -1, INT32_MIN}) {
        // INT32_MIN - 8 does not fit in 32 bits; it must still count as out of range and not wrap
        // round to a large positive length.
        const TReadResult r =
            ReadRun(Bytes([&](TTmdWriter& w) { w.ChunkHeader(0x2101, size).Zeros(64); }));
        EXPECT_EQ(r.Error, RangeErrorText) << size;
    }
    // Size 73 asks for 65 payload bytes where 64 are present, so it misses by a single byte.
    for (std::int32_t size : {8 + 65, INT32_MAX}) {
        const TReadResult r =
            ReadRun(Bytes([&](TTmdWriter& w) { w.ChunkHeader(0x2101, size).Zeros(64); }));
        EXPECT_EQ(r.Error, ReadErrorText) << size;
    }
}

TEST(MaterialTrack, MaterialsInChildOrder)
{
    const TMatrix43 v{};
    const TReadResult r = ReadRun(Bytes([&](TTmdWriter& w) {
        w.Begin(0x2100).End();
        w.Begin(0x2100).Material("A", v).Material("B", v, "b.tga"s).Material("C", v).End();
    }));
    ASSERT_EQ(r.Error, "");
    auto* empty = dynamic_cast<TTmdMaterialTrack*>(r.List->Items(0));
    auto* three = dynamic_cast<TTmdMaterialTrack*>(r.List->Items(1));
    ASSERT_TRUE(empty && three);
    EXPECT_TRUE(empty->Materials().empty());
    ASSERT_EQ(three->Materials().size(), 3u);
    // Materials() must hand out the very objects of the child list, not copies.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(three->Materials()[i], three->Children().Items(i));
    EXPECT_EQ(three->Materials()[1]->TextureName(), "b.tga");
}

TEST(MaterialTrack, ChildOtherThanMaterialIsAnInvalidCast)
{
    const std::function<void(TTmdWriter&)> others[] = {
        [](TTmdWriter& w) { w.Chunk(0x2102, "FX\0"s); },
        [](TTmdWriter& w) { w.Number(0x3001, 1); },
        [](TTmdWriter& w) { w.ChunkHeader(0x8000, 8); },
    };
    for (const auto& other : others) {
        const TReadResult r = ReadRun(Bytes([&](TTmdWriter& w) {
            w.Number(0x3001, 1).Begin(0x2100).Material("A", TMatrix43{});
            other(w);
            w.End();
        }));
        EXPECT_EQ(r.Error, InvalidCastText);
        // What survives is the number in front of the track. The track is dropped whole, with the
        // material it had already read.
        EXPECT_EQ(r.List->Count(), 1);
    }
}

TEST(GlobalBlock, AmbientReference)
{
    const TReadResult r = ReadRun(Bytes([](TTmdWriter& w) {
        w.Begin(0x1000).ChunkHeader(0x1001, 12).I32(30).End();
        w.Begin(0x1000).GlobalAmbient(0x40, 0x80, 0xC0).GlobalAmbient(1, 2, 3).End();
    }));
    ASSERT_EQ(r.Error, "");
    auto* none = dynamic_cast<TTmdGlobalBlock*>(r.List->Items(0));
    auto* two = dynamic_cast<TTmdGlobalBlock*>(r.List->Items(1));
    ASSERT_TRUE(none && two);
    EXPECT_EQ(none->GlobalAmbient(), nullptr);
    EXPECT_EQ(none->Children().Count(), 1);
    // Of two ambient chunks in a block the first is returned, so the values 1, 2, 3 must not
    // appear.
    ASSERT_EQ(two->GlobalAmbient(), two->Children().Items(0));
    EXPECT_EQ(two->GlobalAmbient()->Ambient(), (std::array<std::uint8_t, 3>{0x40, 0x80, 0xC0}));
}
