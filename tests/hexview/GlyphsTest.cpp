// What the character column draws for the bytes of a row.
#include "OrnGlyphs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks which characters the column draws for a row and at which slot. A slot is the byte's index
// in the row, so a two-byte character fills its lead's slot and leaves its trail's empty. The
// table goes through CharColumnGlyphs, and the last test asks DecodeCP932Pair for single pairs
// directly.
struct TGlyphCase {
    const char* Name;
    std::string Text;
    TOrnCharCode Code;
    // For 82 A0 41 the slots are 0 and 2. For 81 3F the lead draws nothing and "?" keeps slot 1.
    std::vector<std::pair<int, char16_t>> Glyphs;  // slot, character
};

TEST(CharColumnGlyphs, OneGlyphPerByteAndOnePerTwoByteCharacter)
{
    // Text starting with a zero byte needs an explicit length, and the literal before "A" is split
    // because a hex escape would take the A as another digit.
    const TGlyphCase cases[] = {
        {"printable ASCII", "A~ ", ccASCII, {{0, u'A'}, {1, u'~'}, {2, u' '}}},
        {"control bytes draw nothing", std::string("\x00\x1F\x7F", 3), ccSJIS, {}},
        {"ASCII draws no katakana", "\xB1", ccASCII, {}},
        {"first half-width katakana", "\xA1", ccSJIS, {{0, u'\uFF61'}}},
        {"half-width katakana a", "\xB1", ccSJIS, {{0, u'\uFF71'}}},
        {"last half-width katakana", "\xDF", ccSJIS, {{0, u'\uFF9F'}}},
        {"JIS draws as Shift-JIS", "\xB1", ccJIS, {{0, u'\uFF71'}}},
        {"a pair draws once, on its lead",
         "\x82\xA0"
         "A",
         ccSJIS,
         {{0, u'\u3042'}, {2, u'A'}}},
        {"an ASCII trail is not drawn again", "\x81\x40", ccSJIS, {{0, u'\u3000'}}},
        {"trail 0x7E", "\x81\x7E", ccSJIS, {{0, u'\u00D7'}}},
        {"trail 0x80", "\x81\x80", ccSJIS, {{0, u'\u00F7'}}},
        {"trail 0xFC", "\x81\xFC", ccSJIS, {{0, u'\u25EF'}}},
        {"0x3F is no trail", "\x81\x3F", ccSJIS, {{1, u'?'}}},
        {"0x7F is no trail", "\x81\x7F", ccSJIS, {}},
        {"0xFD is no trail", "\x81\xFD", ccSJIS, {}},
        {"a lead at the end draws nothing", "A\x82", ccSJIS, {{0, u'A'}}},
        {"katakana is no trail either way",
         "\xB1\x82\xA0",
         ccSJIS,
         {{0, u'\uFF71'}, {1, u'\u3042'}}},
    };
    for (const TGlyphCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<TOrnGlyph> glyphs = CharColumnGlyphs(c.Text, c.Code);
        std::vector<std::pair<int, char16_t>> got;
        for (const TOrnGlyph& g : glyphs) {
            EXPECT_EQ(g.Text.size(), 1) << g.Slot;
            // EXPECT_EQ does not stop the test, so an empty text gets a null character here
            // instead of an out-of-range read.
            got.push_back({g.Slot, g.Text.isEmpty() ? u'\0' : g.Text.at(0).unicode()});
        }
        EXPECT_EQ(got, c.Glyphs);
    }
}

TEST(CharColumnGlyphs, EveryPairDecodesToItsOwnCharacter)
{
    // Asked one after the other, so that each answer may come from what was decoded before.
    const struct {
        std::uint8_t Lead, Trail;
        char16_t Character;
    } pairs[] = {
        {0x82, 0xA0, u'\u3042'}, {0x82, 0xA2, u'\u3044'}, {0x83, 0xA0, u'\u0392'},
        {0x82, 0xA0, u'\u3042'}, {0x88, 0x9F, u'\u4E9C'}, {0x9F, 0x88, u'\u6C55'},
    };
    // Neighbours share a lead (82 A0, 82 A2) or a trail (82 A0, 83 A0), and 88 9F returns swapped,
    // so an answer remembered by only part of the pair would show.
    for (const auto& p : pairs)
        EXPECT_EQ(DecodeCP932Pair(p.Lead, p.Trail), QString(QChar(p.Character)))
            << std::hex << int(p.Lead) << ' ' << int(p.Trail);
    // Both bytes are in range, yet the pair has no character and gives the replacement character
    // U+FFFD.
    EXPECT_EQ(DecodeCP932Pair(0x85, 0x40), QString(QChar(0xFFFD))) << "an unassigned pair";
}

}  // namespace
