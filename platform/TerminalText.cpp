/*
 * Copies text in runs, each broken at a control character whose escape takes its place.
 */
#include "TerminalText.h"

namespace {

// True only for a whole pair C2 80 to C2 9F; C2 A0, or a C2 that ends the text, stays plain.
bool IsC1Lead(std::string_view text, std::size_t i)
{
    return text[i] == '\xC2' && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

void AppendByteEscape(std::string& out, unsigned char c)
{
    const char* digits = "0123456789abcdef";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 15];
}

}  // namespace

void AppendTerminalText(std::string& out, std::string_view text)
{
    std::size_t plain = 0;  // start of the run not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = IsC1Lead(text, i);
        if (!IsControl(c) && !c1)
            continue;
        // The run before the control character goes out first, to keep the order.
        out.append(text, plain, i - plain);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            AppendByteEscape(out, c);
        // Takes the second byte too, so that the loop does not meet it alone: C2 9B becomes
        // \xc2\x9b, and the next run starts after both.
        if (c1)
            AppendByteEscape(out, static_cast<unsigned char>(text[++i]));
        plain = i + 1;
    }
    out.append(text, plain, text.size() - plain);
}

std::string TerminalText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendTerminalText(out, text);
    return out;
}
