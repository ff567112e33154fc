#include "TextCodec.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

TEST(TextCodec, DecodesCp932AndReplacesBrokenBytes)
{
    struct TCase {
        std::string Bytes;
        std::string Whole;  // CP932ToUtf8
        std::string Shown;  // CP932DisplayText
    } const cases[] = {
        {"Bone01", "Bone01", "Bone01"},
        {"\x83\x7b\x81\x5b\x83\x93", "ボーン", "ボーン"},   // double-byte katakana
        {"\xb1\xb2", "ｱｲ", "ｱｲ"},                           // half-width katakana
        {"\x87\x40\xed\x40", "①纊", "①纊"},                 // NEC and IBM extensions
        {"\\~", "\\~", "\\~"},                              // ASCII stays ASCII
        {"A\x81 B", "A\xEF\xBF\xBD B", "A\xEF\xBF\xBD B"},  // bad trail byte survives
        {"x\x83", "x\xEF\xBF\xBD", "x\xEF\xBF\xBD"},        // lead byte at the end
        {"\x80\xa0\xfd\xff", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // never valid
        {"\x81\x7f"
         "ok",
         "\xEF\xBF\xBD\x7fok", "\xEF\xBF\xBD\x7fok"},  // 0x7F is no trail byte
        {"Bone\0\x83\x7b"s, "Bone\0ボ"s, "Bone"},      // display stops at NUL
        {"\0Bone"s, "\0Bone"s, ""},
        {"", "", ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(CP932ToUtf8(c.Bytes), c.Whole) << c.Bytes;
        EXPECT_EQ(CP932DisplayText(c.Bytes), c.Shown) << c.Bytes;
    }
}

TEST(TextCodec, LongTextsDecodeWhole)
{
    // More output than one conversion buffer holds.
    std::string bytes, want;
    for (int i = 0; i < 2000; ++i) {
        bytes +=
            "\x83\x7b"
            "a";
        want += "ボa";
    }
    EXPECT_EQ(CP932ToUtf8(bytes), want);
}
