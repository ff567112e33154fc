/*
 * Checks number and text formatting against exact strings. FormatFixed4 is tried alone for
 * rounding, signs, special values and the locale's decimal separator; Format is then tried with
 * its directives and its errors. The numeric locale belongs to the whole process, so the test that
 * changes it puts it back.
 */
#include "Errors.h"
#include "Format.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

TEST(FormatFixed4, RoundsAndSigns)
{
    struct Case {
        float value;
        const char* text;
    };
    // The minus sign goes when the rounded digits are zero: -0.00004 is -0.4 ten-thousandths,
    // rounds to 0 and shows as 0.0000, while -0.5 keeps its sign.
    const Case cases[] = {
        {0.03125f, "0.0313"},  // exact half: away from zero
        {-0.03125f, "-0.0313"},
        {0.00005f, "0.0000"},  // stored value lies just below the half
        {1.00015f, "1.0001"},  // likewise: the exact value decides, not its decimal text
        {-0.5f, "-0.5000"},
        {-0.0f, "0.0000"},
        {-0.00004f, "0.0000"},
        {0.0f, "0.0000"},
        {1.0f, "1.0000"},
        {123456.0f, "123456.0000"},
        {0.99995f, "0.9999"},  // just below the half in single precision
        {2.5e-5f, "0.0000"},
        {std::numeric_limits<float>::quiet_NaN(), "NAN"},
        {std::numeric_limits<float>::infinity(), "INF"},
        {-std::numeric_limits<float>::infinity(), "-INF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFixed4(c.value), c.text) << c.value;
}

TEST(FormatFixed4, ExactHalvesAtManyScales)
{
    // k + 0.5 ten-thousandths for a k whose half is exact in a single.
    EXPECT_EQ(FormatFixed4(0.5f / 16), "0.0313");  // 0.03125
    // 2.03125 is 20312.5 ten-thousandths; rounding halves to even would give 2.0312.
    EXPECT_EQ(FormatFixed4(1.0f / 32 + 2.0f), "2.0313");
    EXPECT_EQ(FormatFixed4(-(1.0f / 32 + 2.0f)), "-2.0313");
    EXPECT_EQ(FormatFixed4(0.1875f / 16), "0.0117");  // 0.01171875: not a half at 4 places
}

TEST(FormatFixed4, UsesLocaleDecimalSeparator)
{
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    EXPECT_EQ(FormatFixed4(-0.5f), "-0,5000");
    EXPECT_EQ(FormatFixed4(0.03125f), "0,0313");
    // The checks above do not end the test when they fail, so this reset is still reached and
    // later tests get their decimal point back.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(FormatFixed4(-0.5f), "-0.5000");
}

TEST(Format, Directives)
{
    EXPECT_EQ(Format("ChunkID: %.4x", {std::uint32_t(0x341B)}), "ChunkID: 341B");
    EXPECT_EQ(Format("ChunkID: %.4x", {std::uint32_t(5)}), "ChunkID: 0005");
    // The precision is a least number of digits: 5 is padded to 0005, but 0x123456 keeps all six.
    EXPECT_EQ(Format("ChunkID: %.4x", {std::uint32_t(0x123456)}), "ChunkID: 123456");
    EXPECT_EQ(Format("Size: %.8x", {std::int32_t(-1)}), "Size: FFFFFFFF");
    EXPECT_EQ(Format("Offset: %.8x", {std::uint32_t(0x21)}), "Offset: 00000021");
    EXPECT_EQ(Format("%d, %.4f", {std::int32_t(-7), 0.25f}), "-7, 0.2500");
    EXPECT_EQ(Format("%s - [%s]", {std::string_view("Velmaro 1.0"), std::string_view("robot.TMD")}),
              "Velmaro 1.0 - [robot.TMD]");
    EXPECT_EQ(Format("100%%", {}), "100%");
}

TEST(Format, MismatchedArgumentsRaise)
{
    EXPECT_THROW(Format("%d", {}), Exception);
    // An integer is not converted for a floating-point directive; it raises.
    EXPECT_THROW(Format("%.4f", {std::int32_t(1)}), Exception);
    EXPECT_THROW(Format("%q", {}), Exception);
}
