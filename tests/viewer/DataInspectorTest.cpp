// The data inspector's values against coreutils od on random positions of a generated file,
// in both byte orders; the lines od has no type for, from a table; and the widest texts its
// columns are sized for.
#include "DataInspector.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

// od's type names: a letter for the kind and the size in bytes. The script and the comparison both
// walk this list, so its order ties an answer to its row.
const std::vector<std::string> Types = {"d1", "u1", "d2", "u2", "d4", "u4", "d8", "u8", "f4", "f8"};

std::string RowName(const std::string& type)
{
    // The digit is the size in bytes: "d2" gives 8 * 2 = 16 and so "int16".
    const std::string bits = std::to_string(8 * (type[1] - '0'));
    return (type[0] == 'd' ? "int" : type[0] == 'u' ? "uint" : "float") + bits;
}

// Reads a value as the inspector prints it, or as od prints it.
double Parse(std::string text)
{
    // The sign of a NaN is dropped, since od may print one and the inspector's text has none.
    if (text == "NAN" || text == "nan" || text == "-nan")
        return std::nan("");
    const auto comma = text.find(',');
    // strtod expects a point in the "C" locale and would stop at a comma, reading "0,5" as 0.
    if (comma != std::string::npos)
        text[comma] = '.';
    return std::strtod(text.c_str(), nullptr);
}

TEST(DataInspector, ValuesAgreeWithOdInBothByteOrders)
{
    // mkdtemp writes the folder's real name over the X's, so this must be a writable array and not
    // a pointer to a literal.
    char folder[] = "/tmp/inspector-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/data.bin";
    // A fixed seed gives the same bytes and positions in each run, so a failure can be repeated.
    std::mt19937 random(3);
    std::string data(4096, '\0');
    for (auto& c : data)
        c = static_cast<char>(random());
    // Values worth seeing among the random ones: NaN, infinities, -0, a subnormal, 0.1.
    const float specials[] = {std::nanf(""), INFINITY, -INFINITY, -0.0f, 1e-40f, 0.1f};
    // Steps of 7 put the six floats at 100, 107, 114, 121, 128 and 135: they don't overlap, and
    // some start at odd positions.
    for (std::size_t i = 0; i < std::size(specials); ++i)
        std::memcpy(&data[100 + 7 * i], &specials[i], 4);
    const double d = 0.1;
    std::memcpy(&data[200], &d, 8);
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before od reads it.
    std::ofstream(file, std::ios::binary) << data;

    // The places of the special values, then the last position where an 8-byte value still fits.
    // The random ones added below stay under size - 8 = 4088 for the same reason.
    std::vector<std::int64_t> positions = {100, 107, 114, 121,
                                           128, 135, 200, std::int64_t(data.size()) - 8};
    for (int i = 0; i < 40; ++i)
        positions.push_back(std::int64_t(random() % (data.size() - 8)));

    // One shell runs every od, one answer per line.
    std::ostringstream script;
    // 48 positions, two byte orders and ten types make 960 runs of od. -A n leaves out the
    // address, and -N takes just the bytes of one value, so an answer is a single word.
    for (const std::int64_t pos : positions)
        for (const char* endian : {"little", "big"})
            for (const std::string& type : Types)
                script << "od -A n -t " << type << " --endian=" << endian << " -j " << pos << " -N "
                       << (type[1] - '0') << " '" << file << "'\n";
    const std::string scriptFile = std::string(folder) + "/run.sh";
    std::ofstream(scriptFile) << script.str();
    FILE* pipe = ::popen(("sh '" + scriptFile + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> answers;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream words(line);
        std::string word;
        // Reading a word drops the padding od puts before the value.
        words >> word;
        answers.push_back(word);
    }
    ASSERT_EQ(::pclose(pipe), 0);
    // The loops below index the answers without a check of their own, so a lost or extra line has
    // to stop the test here.
    ASSERT_EQ(answers.size(), positions.size() * 2 * Types.size());

    // Counts through the answers in the order the script asked for them: position, then little
    // before big, then type. A change to one set of loops needs the same change in the other.
    std::size_t k = 0;
    for (const std::int64_t pos : positions) {
        TInspectorInput in;
        in.Bytes = data.substr(std::size_t(pos), 64);
        std::map<std::string, TInspectorRow> rows;
        for (const TInspectorRow& row : DataInspectorRows(in))
            rows[row.Name] = row;
        for (const bool big : {false, true})
            for (const std::string& type : Types) {
                const std::string& od = answers[k++];
                const std::string mine = big ? rows[RowName(type)].Big : rows[RowName(type)].Little;
                // Integers have one decimal spelling, so the texts must match. Floats may be
                // written with different digits for the same value, so they are parsed first, and
                // f4 is narrowed to float before comparing.
                if (type[0] != 'f') {
                    EXPECT_EQ(mine, od) << type << " at " << pos << (big ? " big" : " little");
                    continue;
                }
                const double a = Parse(mine), b = Parse(od);
                if (std::isnan(b))
                    EXPECT_TRUE(std::isnan(a)) << mine << " / " << od;
                else if (type == "f4")
                    EXPECT_EQ(float(a), float(b)) << mine << " / " << od << " at " << pos;
                else
                    EXPECT_EQ(a, b) << mine << " / " << od << " at " << pos;
            }
    }
    std::filesystem::remove_all(folder);
}

TEST(DataInspector, LinesOdHasNoTypeFor)
{
    TInspectorInput in;
    // The literal is split because the A would otherwise be taken as a further digit of the \xA0
    // escape. The length is passed because the text holds a NUL; it keeps the five bytes 82 A0 41
    // 00 7A. The CP932 line must stop before the NUL.
    in.Bytes = std::string(
        "\x82\xA0"
        "A\0zz",
        5);  // あ, A, then a NUL
    in.FileOffset = 0x21;
    in.PayloadOffset = 0;
    in.SelLength = 3;
    std::map<std::string, std::string> v;
    for (const TInspectorRow& row : DataInspectorRows(in))
        v[row.Name] = row.Little;
    EXPECT_EQ(v["2進"], "10000010");
    EXPECT_EQ(v["CP932"],
              "\xE3\x81\x82"
              "A");
    EXPECT_EQ(v["ファイル上の位置"], "00000021 (33)");
    EXPECT_EQ(v["ペイロード内の位置"], "00000000 (0)");
    EXPECT_EQ(v["選択の長さ"], "3");
    // Five bytes: the 8-byte values run past the data and are empty; the 4-byte ones are not.
    EXPECT_EQ(v["int64"], "");
    EXPECT_EQ(v["float64"], "");
    EXPECT_NE(v["int32"], "");

    TInspectorInput none;  // the end position: nothing to read
    for (const TInspectorRow& row : DataInspectorRows(none)) {
        EXPECT_EQ(row.Little, "") << row.Name;
        EXPECT_EQ(row.Big, "") << row.Name;
    }
}

// True when candidate is at least as wide as text, whatever the font: each character of text
// takes one of candidate's, itself, or for a decimal digit a '0' or an 'F' (the widest digit
// and the widest hexadecimal digit), for a hexadecimal letter an 'F'.
bool Covers(const std::string& candidate, const std::string& text)
{
    // How many of each character the candidate still has to give. The index is cast to unsigned
    // because a plain char may be negative.
    std::array<int, 256> rest{};
    for (const char c : candidate)
        ++rest[std::uint8_t(c)];
    int digits = 0, letters = 0;
    for (const char c : text) {
        // '0' and 'F' are not used up here, since they are the stock that stands in for other
        // digits and letters. They are counted below instead.
        if (c != '0' && c != 'F' && rest[std::uint8_t(c)] > 0)
            --rest[std::uint8_t(c)];
        else if (c >= '0' && c <= '9')
            ++digits;
        else if (c >= 'A' && c <= 'F')
            ++letters;
        else
            return false;
    }
    const int zeros = rest['0'], effs = rest['F'];
    // Letters can take just an F, so they are served first, and digits share the zeros and the F's
    // left over. "0F" covers "A7": one letter takes the F, one digit the 0. "00" does not, as no F
    // is there for the A.
    return letters <= effs && digits <= zeros + effs - letters;
}

TEST(DataInspector, EveryValueFitsAWidestTextOfItsColumn)
{
    const TInspectorWidest widest = DataInspectorWidest();
    auto fits = [](const std::vector<std::string>& candidates, const std::string& text) {
        for (const std::string& c : candidates)
            if (Covers(c, text))
                return true;
        return false;
    };
    // Random bit patterns reach every exponent of both float types; the rest are the edges.
    std::mt19937_64 random(7);
    std::vector<TInspectorInput> inputs;
    for (int i = 0; i < 20000; ++i) {
        TInspectorInput in;
        const std::uint64_t bits = random();
        in.Bytes.assign(reinterpret_cast<const char*>(&bits), 8);
        // The remainder keeps the value within 0 to 0x7FFFFFFF, as for the selection length below.
        in.FileOffset = std::int64_t(random() % 0x80000000u);
        in.PayloadOffset = 0x7FFFFFFF;
        in.SelLength = std::int32_t(random() % 0x80000000u);
        inputs.push_back(in);
    }
    // All bits set, then patterns with the top bit at an end of a value: the second is the lowest
    // int64 read big-endian, the third starts with the lowest int32 read little-endian. They
    // contain NULs, so the length 8 is given when they are copied.
    for (const char* edge : {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "\x80\0\0\0\0\0\0\0",
                             "\0\0\0\x80\0\0\0\x80", "\x01\0\0\x80\x01\0\0\0"}) {
        TInspectorInput in;
        in.Bytes.assign(edge, 8);
        in.SelLength = 0x7FFFFFFF;
        inputs.push_back(in);
    }
    // Texts with many digits, a sign and an exponent, which random bits may miss. With 4 bytes the
    // 8-byte rows are empty, and an empty text fits any candidate.
    for (const float f : {1.23456789e13f, -0.000123456789f, -1.17549435e-38f, 1.4e-45f}) {
        TInspectorInput in;
        in.Bytes.assign(reinterpret_cast<const char*>(&f), 4);
        inputs.push_back(in);
    }
    for (const double d :
         {-1.2345678901234567e21, -0.00012345678901234567, -2.2250738585072014e-308}) {
        TInspectorInput in;
        in.Bytes.assign(reinterpret_cast<const char*>(&d), 8);
        inputs.push_back(in);
    }
    int misses = 0;
    for (const TInspectorInput& in : inputs)
        for (const TInspectorRow& row : DataInspectorRows(in)) {
            // This row shows characters taken from the data itself, so no fixed candidate could
            // cover it.
            if (row.Name == "CP932")
                continue;
            const bool fit = fits(widest.Little, row.Little) && fits(widest.Big, row.Big);
            // The first five misses are described and the rest just counted, so that one bad
            // candidate doesn't flood the output.
            if (!fit && ++misses <= 5)
                ADD_FAILURE() << row.Name << " \"" << row.Little << "\" / \"" << row.Big
                              << "\" is wider than its column's widest text";
        }
    EXPECT_EQ(misses, 0);
}

TEST(DataInspector, DecimalsUseTheLocaleSeparator)
{
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    EXPECT_EQ(FormatShortest(0.5, false), "0,5");
    // 0.1f is really 0.100000001490116..., so "0,1" comes out when the digits are chosen to give
    // back the float and not the double.
    EXPECT_EQ(FormatShortest(0.1f, true), "0,1");
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(FormatShortest(-1.25, false), "-1.25");
    EXPECT_EQ(FormatShortest(INFINITY, true), "INF");
}

}  // namespace

// A value shown in a number row, typed back in, gives the bytes it was read from.
TEST(DataInspectorValues, EveryShownNumberTypesBackToItsBytes)
{
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        TInspectorInput in;
        for (int i = 0; i < 8; ++i)
            in.Bytes += char(random() % 256);
        // One round in five repeats a single byte: 0xFF when the round is odd, such as 5, and 0x80
        // when it is even, such as 0 or 10. The first gives -1 and the unsigned maxima, the second
        // the lowest int8.
        if (round % 5 == 0)  // the extremes and the signs' edges
            in.Bytes = std::string(8, char(round % 2 ? 0xFF : 0x80));
        for (const TInspectorRow& row : DataInspectorRows(in)) {
            if (!IsNumberRow(row.Name))
                continue;
            for (const bool big : {false, true}) {
                const std::string& shown = big ? row.Big : row.Little;
                if (shown == "NAN")  // a NaN's payload is not shown
                    continue;
                std::string error;
                const auto bytes = InspectorValueBytes(row.Name, shown, big, error);
                ASSERT_TRUE(bytes) << row.Name << " " << shown << ": " << error;
                // The result is as long as the row's type, so it is compared with that many bytes
                // from the front of the input.
                EXPECT_EQ(*bytes, in.Bytes.substr(0, bytes->size())) << row.Name << " " << shown;
            }
        }
    }
}

TEST(DataInspectorValues, ValuesOutOfRangeOrNotNumbersSaySo)
{
    // Values holding a NUL are built with a length, or they would end at it: 258 = 0x0102 is 00 00
    // 01 02 in big-endian order. Spaces around a number and one leading plus are accepted. A
    // nonzero value that would become 0 is refused, yet 1e-40 passes as a subnormal float.
    // Messages cut a long input after 32 characters, counted as characters and not bytes, as the
    // kana case shows.
    const struct {
        const char* name;
        const char* text;
        bool big;
        std::string bytes;  // empty: refused with error
        const char* error;
    } cases[] = {
        {"int8", "-128", false, "\x80", ""},
        {"int8", "128", false, "", "128 は int8 に収まりません (-128〜127)"},
        {"uint8", "-1", false, "", "-1 は uint8 に収まりません (0〜255)"},
        {"uint16", "+65535", true, "\xFF\xFF", ""},
        {"int16", " -2 ", false, "\xFE\xFF", ""},
        {"uint32", "258", true, std::string("\0\0\x01\x02", 4), ""},
        {"int64", "-9223372036854775809", false, "",
         "-9223372036854775809 は int64 に収まりません (-9223372036854775808〜9223372036854775807)"},
        {"uint64", "18446744073709551616", false, "",
         "18446744073709551616 は uint64 に収まりません (0〜18446744073709551615)"},
        {"float32", "1.5", false, std::string("\0\0\xC0\x3F", 4), ""},
        {"float32", "1e39", false, "", "1e39 は float32 に収まりません (±3.4028235e38)"},
        {"float32", "1e-50", false, "",
         "1e-50 は float32 には小さすぎて 0 になります (最小 ±1e-45)"},
        {"float32", "-0.00000000000000000000000000000000000000000000001", false, "",
         "-0.00000000000000000000000000000… は float32 には小さすぎて 0 になります (最小 ±1e-45)"},
        {"float32", "1e-40", false, std::string("\xC2\x16\x01\0", 4), ""},
        {"float64", "1e-400", false, "",
         "1e-400 は float64 には小さすぎて 0 になります (最小 ±5e-324)"},
        {"float64", "0.001e999", false, "",
         "0.001e999 は float64 に収まりません (±1.7976931348623157e308)"},
        {"float64", "1e-99999999999999999999", false, "",
         "1e-99999999999999999999 は float64 には小さすぎて 0 になります (最小 ±5e-324)"},
        {"int16", "1234567890123456789012345678901234567890", false, "",
         "12345678901234567890123456789012… は int16 に収まりません (-32768〜32767)"},
        {"int8", "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめも", false,
         "",
         "「あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみ…」は int8 の値ではありません"},
        {"float32", "NAN", true, std::string("\x7F\xC0\0\0", 4), ""},
        {"float64", "-INF", false, std::string("\0\0\0\0\0\0\xF0\xFF", 8), ""},
        {"int32", "1.5", false, "", "「1.5」は int32 の値ではありません"},
        {"int32", "", false, "", "「」は int32 の値ではありません"},
        {"float64", "1x", false, "", "「1x」は float64 の値ではありません"},
        {"int8", "+-5", false, "", "「+-5」は int8 の値ではありません"},
        {"float32", "+-1.5", false, "", "「+-1.5」は float32 の値ではありません"},
        {"uint8", "-0", false, std::string(1, '\0'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text);
        std::string error;
        const auto bytes = InspectorValueBytes(c.name, c.text, c.big, error);
        // An accepted value has at least one byte, so an empty string can mark refusal; "-0" for
        // uint8 expects one zero byte, which is not empty.
        if (c.bytes.empty()) {
            EXPECT_FALSE(bytes);
            EXPECT_EQ(error, c.error);
        } else {
            ASSERT_TRUE(bytes) << error;
            EXPECT_EQ(*bytes, c.bytes);
        }
    }
    for (const char* name :
         {"2進", "CP932", "ファイル上の位置", "ペイロード内の位置", "選択の長さ"})
        EXPECT_FALSE(IsNumberRow(name)) << name;
}
