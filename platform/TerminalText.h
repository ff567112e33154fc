#pragma once
// Texts from files and folders (names, messages that quote them) on their way to a terminal
// or a line-oriented log: control characters are shown as escapes, so that a name can
// neither steer the terminal (titles, clearing, moving the cursor) nor start a line of its own.
#include <string>
#include <string_view>

// text with \t, \n and \r written as such and every other control character (U+0000-U+001F,
// DEL, and U+0080-U+009F in UTF-8) as \xHH per byte; everything else as it is.
void AppendTerminalText(std::string& out, std::string_view text);
std::string TerminalText(std::string_view text);
