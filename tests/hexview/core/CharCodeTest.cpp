// Character codes: the column text and the text of a copy.
#include "OrnCharCode.h"
#include "StoreSupport.h"

#include <gtest/gtest.h>

namespace {

// Input and output have the same length in each row, since an unprintable or unpaired byte turns
// into one dot and nothing is dropped. In Shift-JIS the bytes are taken from the left: after lead
// 0x82 the first 0xB1 is its trail and the second stands alone as katakana, while in 0x82 0x30 the
// lead becomes a dot and 0x30 is read afresh as "0".
TEST(CharCode, ConvertsByteForByte)
{
    // With keep set, CR and LF come through as themselves; otherwise they become dots like other
    // control bytes. The texts are std::string because some rows contain 0x00, where a plain
    // literal would end.
    struct Case {
        const char* what;
        TOrnCharCode code;
        bool keep;
        std::string in, out;
    } cases[] = {
        {"ascii without breaks", ccASCII, false, Bytes({0x41, 0x00, 0x0D, 0x0A, 0x7F, 0x80}),
         "A....."},
        {"ascii with breaks", ccASCII, true, Bytes({0x41, 0x00, 0x0D, 0x0A, 0x7F, 0x80}),
         "A.\r\n.."},
        {"ascii edges", ccASCII, false, Bytes({0x1F, 0x20, 0x7E, 0xFF}), ". ~."},
        {"sjis pair", ccSJIS, false, Bytes({0x82, 0xA0}), Bytes({0x82, 0xA0})},
        {"sjis bad trail", ccSJIS, false, Bytes({0x82, 0x30}), ".0"},
        {"sjis trail 0x40", ccSJIS, false, Bytes({0x82, 0x40}), Bytes({0x82, 0x40})},
        {"sjis second lead taken as trail", ccSJIS, false, Bytes({0x41, 0x82, 0x82, 0x41}),
         Bytes({0x41, 0x82, 0x82, 0x41})},
        {"sjis katakana", ccSJIS, false, Bytes({0xB1}), Bytes({0xB1})},
        {"sjis 0x80", ccSJIS, false, Bytes({0x80}), "."},
        {"sjis 0xA0", ccSJIS, false, Bytes({0xA0}), "."},
        {"sjis 0xFD", ccSJIS, false, Bytes({0xFD}), "."},
        {"sjis lead then CR kept", ccSJIS, true, Bytes({0x82, 0x0D}), Bytes({0x82, 0x0D})},
        {"sjis lead then CR", ccSJIS, false, Bytes({0x82, 0x0D}), ".."},
        {"sjis lead then control", ccSJIS, true, Bytes({0xE0, 0x01}), ".."},
        {"sjis lead then 0xFD", ccSJIS, false, Bytes({0x9F, 0xFD}), ".."},
        {"sjis lead at the end", ccSJIS, false, Bytes({0x41, 0x82}), Bytes({0x41, 0x82})},
        {"sjis katakana after lead is trail", ccSJIS, false, Bytes({0x82, 0xB1, 0xB1}),
         Bytes({0x82, 0xB1, 0xB1})},
        {"sjis lead 0xFC", ccSJIS, false, Bytes({0xFC, 0xFC, 0x7F}), Bytes({0xFC, 0xFC, 0x2E})},
        {"jis unchanged", ccJIS, false, Bytes({0x00, 0x1B, 0x24}), Bytes({0x00, 0x1B, 0x24})},
        {"euc unchanged", ccEUC, true, Bytes({0x00, 0x1B, 0x24}), Bytes({0x00, 0x1B, 0x24})},
        {"unicode as ascii", ccUNICODE, false, Bytes({0x41, 0x00, 0x0A}), "A.."},
        {"empty", ccSJIS, true, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CharCodeToText(c.in, c.code, c.keep), c.out) << c.what;
}

TEST(CharCode, CopyTextHasOneCharacterPerByte)
{
    // All values in rising order, so lead 0x81 meets 0x82, a valid trail, while lead 0xFC meets
    // 0xFD, which is none.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    for (TOrnCharCode code : {ccASCII, ccSJIS, ccJIS, ccEUC, ccUNICODE}) {
        const std::u16string text = CopyTextOf(all, code);
        // Must stop the test on a mismatch, because the loop below uses the same index for both
        // texts.
        ASSERT_EQ(text.size(), all.size()) << int(code);
        const std::string column = CharCodeToText(all, code, true);
        // The cast through uint8_t prevents sign extension: where char is signed, 0x82 would
        // otherwise widen to 0xFF82.
        for (std::size_t i = 0; i < text.size(); ++i)
            EXPECT_EQ(text[i], char16_t(static_cast<std::uint8_t>(column[i])))
                << int(code) << " " << i;
    }
    // Fixed answers, since the loop only shows that the two functions agree with each other.
    EXPECT_EQ(CopyTextOf(Bytes({0x00, 0x41, 0x0D, 0x0A}), ccASCII), u".A\r\n");
    EXPECT_EQ(CopyTextOf(Bytes({0x00, 0x82, 0xFF}), ccJIS),
              (std::u16string{u'\0', u'\u0082', u'\u00FF'}));
}

// The classes overlap: 0xB1 is katakana and also a trail, so its place after a lead decides. The
// trail range has a hole at 0x7F.
TEST(CharCode, ShiftJisByteClassesAtTheirEdges)
{
    struct TCase {
        std::uint8_t b;
        bool lead, trail, katakana;
    };
    const TCase cases[] = {
        {0x3F, false, false, false}, {0x40, false, true, false},  {0x7E, false, true, false},
        {0x7F, false, false, false}, {0x80, false, true, false},  {0x81, true, true, false},
        {0x9F, true, true, false},   {0xA0, false, true, false},  {0xA1, false, true, true},
        {0xDF, false, true, true},   {0xE0, true, true, false},   {0xFC, true, true, false},
        {0xFD, false, false, false}, {0xFF, false, false, false},
    };
    for (const TCase& c : cases) {
        // The int cast makes a failure print the number; a uint8_t would print as a character.
        EXPECT_EQ(IsSjisLead(c.b), c.lead) << std::hex << int(c.b);
        EXPECT_EQ(IsSjisTrail(c.b), c.trail) << std::hex << int(c.b);
        EXPECT_EQ(IsSjisKatakana(c.b), c.katakana) << std::hex << int(c.b);
    }
}

}  // namespace
