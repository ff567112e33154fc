// Texts for a terminal: control characters escaped, everything else as it is.
#include "TerminalText.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

TEST(TerminalText, EscapesControlCharactersOnly)
{
    struct TCase {
        std::string In, Out;
    } const cases[] = {
        {"plain name.TMD", "plain name.TMD"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {"\x1b[2J", "\\x1b[2J"},
        {"nul\0end"s, "nul\\x00end"},
        {"\x7f\x1f", "\\x7f\\x1f"},
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"},                           // CSI as a UTF-8 C1 character
        {"\xc2\xa0 é ボーン", "\xc2\xa0 é ボーン"},  // no-break space and letters stay
        {"D:\\tex\\Stone.TGA", "D:\\tex\\Stone.TGA"},
        {"\xff\x80 cut \xc2", "\xff\x80 cut \xc2"},  // not UTF-8: left to the terminal's own
        {"", ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TerminalText(c.In), c.Out) << c.In;
        std::string appended = "x";
        AppendTerminalText(appended, c.In);
        EXPECT_EQ(appended, "x" + c.Out);
    }
}
