#pragma once
// Character codes of the hex view's character column and of the text of a copy.
#include <cstdint>
#include <string>

enum TOrnCharCode : std::uint8_t {
    ccASCII = 0,    // printable ASCII, other bytes as "."
    ccSJIS = 1,     // Shift-JIS: single bytes, half-width katakana, two-byte characters
    ccJIS = 2,      // every byte unchanged
    ccEUC = 3,      // every byte unchanged
    ccUNICODE = 4,  // shown with the ccASCII rule
};

// Shift-JIS byte classes: a lead byte starts a two-byte character, a trail byte may end one,
// and a half-width katakana is a character of one byte.
inline bool IsSjisLead(std::uint8_t b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
inline bool IsSjisTrail(std::uint8_t b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}
inline bool IsSjisKatakana(std::uint8_t b)
{
    return b >= 0xA1 && b <= 0xDF;
}

// One output byte per input byte. Lead and trail bytes of a Shift-JIS character stay as
// they are (the caller decodes the pair for display); unusable bytes become '.'.
// keepLineBreaks keeps CR and LF (for copies); the display passes false.
std::string CharCodeToText(const std::string& bytes, TOrnCharCode charCode, bool keepLineBreaks);

// The clipboard text of a copy: CharCodeToText with keepLineBreaks, each output byte then
// taken as the character of the same number (U+0000..U+00FF), so the text has exactly one
// character per copied byte in every code and a paste takes back as many bytes.
std::u16string CopyTextOf(const std::string& bytes, TOrnCharCode charCode);
