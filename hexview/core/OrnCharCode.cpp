/*
 * Turns raw bytes into display or clipboard text without changing their number. CharCodeToText
 * rewrites a copy in place by the rule of the chosen code, and CopyTextOf widens that result, so
 * position i in the text still belongs to byte i of the input.
 */
#include "OrnCharCode.h"

namespace {

bool IsLineBreak(std::uint8_t b)
{
    return b == 0x0A || b == 0x0D;
}

void AsciiText(std::string& out, bool keepLineBreaks)
{
    for (char& ch : out) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (!((b >= 0x20 && b <= 0x7E) || (keepLineBreaks && IsLineBreak(b))))
            ch = '.';
    }
}

// Each byte is judged once, in order; P marks that the previous output was a lead byte,
// which an unusable follower turns back into '.'.
void SjisText(std::string& out, bool keepLineBreaks)
{
    bool pending = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(out[i]);
        if (b >= 0x20 && b <= 0x7E) {
            // Printable bytes from 0x40 on can end a pair, lower ones cannot: 0x81 0x41 stays,
            // 0x81 0x20 becomes '.' and a space.
            if (pending && b < 0x40)
                out[i - 1] = '.';
            pending = false;
        } else if (b >= 0x80 && b <= 0xFC) {
            // The pending test comes first, so 0xB1 after a lead byte is its second half and not a
            // katakana.
            if (pending)
                pending = false;
            else if (IsSjisKatakana(b))
                ;  // a single byte
            else if (IsSjisLead(b))
                pending = true;
            else
                out[i] = '.';  // 0x80 or 0xA0
        } else {
            if (keepLineBreaks && IsLineBreak(b)) {
                pending = false;
                continue;
            }
            out[i] = '.';
            if (pending)
                out[i - 1] = '.';
            pending = false;
        }
    }
}

}  // namespace

std::string CharCodeToText(const std::string& bytes, TOrnCharCode charCode, bool keepLineBreaks)
{
    std::string out = bytes;
    switch (charCode) {
    case ccSJIS: SjisText(out, keepLineBreaks); break;
    case ccJIS:
    case ccEUC: break;
    case ccASCII:
    case ccUNICODE:
    default: AsciiText(out, keepLineBreaks); break;
    }
    return out;
}

std::u16string CopyTextOf(const std::string& bytes, TOrnCharCode charCode)
{
    const std::string text = CharCodeToText(bytes, charCode, true);
    std::u16string result(text.size(), u'\0');
    // Without the step through uint8_t a signed char would be sign-extended, turning 0xE9 into
    // U+FFE9.
    for (std::size_t i = 0; i < text.size(); ++i)
        result[i] = static_cast<char16_t>(static_cast<std::uint8_t>(text[i]));
    return result;
}
