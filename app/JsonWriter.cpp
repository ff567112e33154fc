#include "JsonWriter.h"

#include "Format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

// Escaping writes at most 6 bytes for each byte of text ("\u001f"); text goes in parts.
constexpr std::size_t TextPart = 4096;
constexpr std::size_t MaxEscapedPart = 6 * TextPart + 8;

// The bytes that can be copied into a JSON string as they are.
constexpr auto PlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[c] = c != '"' && c != '\\';
    return plain;
}();

// Whether none of the eight bytes of w needs escaping: none below 0x20 or above 0x7F, no
// quote and no backslash.
constexpr bool AllPlain(std::uint64_t w)
{
    constexpr std::uint64_t Ones = 0x0101010101010101ull;
    constexpr std::uint64_t Highs = 0x8080808080808080ull;
    const auto hasZero = [](std::uint64_t x) { return (x - Ones) & ~x & Highs; };
    const std::uint64_t below20 = (w - Ones * 0x20) & ~w & Highs;
    return ((w & Highs) | below20 | hasZero(w ^ (Ones * '"')) | hasZero(w ^ (Ones * '\\'))) == 0;
}

// Length of the well-formed UTF-8 sequence at text[i], or 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0)
            lo = 0xA0;  // no overlong forms
        else if (b0 == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (i + len > text.size())
        return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return len;
}

// Escapes text from i on, up to stop (a UTF-8 sequence that starts before stop is taken
// whole), into out, which has room for 6 bytes per byte; returns the end of what it wrote.
char* EscapeInto(char* out, std::string_view text, std::size_t& i, std::size_t stop)
{
    static constexpr char Hex[] = "0123456789abcdef";
    while (i < stop) {
        // Eight plain bytes at a time while there are such, then byte by byte.
        while (i + 8 <= stop) {
            std::uint64_t w;
            std::memcpy(&w, text.data() + i, 8);
            if (!AllPlain(w))
                break;
            std::memcpy(out, &w, 8);
            out += 8;
            i += 8;
        }
        if (i == stop)
            break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (PlainBytes[c]) {
            *out++ = static_cast<char>(c);
            ++i;
            continue;
        }
        const auto put2 = [&](char a, char b) {
            out[0] = a;
            out[1] = b;
            out += 2;
        };
        switch (c) {
        case '"': put2('\\', '"'); break;
        case '\\': put2('\\', '\\'); break;
        case '\n': put2('\\', 'n'); break;
        case '\r': put2('\\', 'r'); break;
        case '\t': put2('\\', 't'); break;
        case '\b': put2('\\', 'b'); break;
        case '\f': put2('\\', 'f'); break;
        default:
            if (c < 0x20) {
                std::memcpy(out, "\\u00", 4);
                out[4] = Hex[c >> 4];
                out[5] = Hex[c & 15];
                out += 6;
            } else if (const std::size_t len = Utf8SequenceLength(text, i)) {
                std::memcpy(out, text.data() + i, len);
                out += len;
                i += len;
                continue;
            } else {
                std::memcpy(out, "\xEF\xBF\xBD", 3);
                out += 3;
            }
        }
        ++i;
    }
    return out;
}

}  // namespace

void AppendJsonEscaped(std::string& out, std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t stop = std::min(text.size(), i + TextPart);
        const std::size_t used = out.size();
        out.resize(used + MaxEscapedPart);
        char* end = EscapeInto(out.data() + used, text, i, stop);
        out.resize(static_cast<std::size_t>(end - out.data()));
    }
}

TJsonWriter::TJsonWriter(std::FILE* out) : FOwn(out) {}

TJsonWriter::TJsonWriter() : FOwn(FText) {}

TJsonWriter::TJsonWriter(TOutBuffer& into) : FOutput(&into) {}

TJsonWriter::~TJsonWriter() = default;

void TJsonWriter::QuotedString(std::string_view text, char close)
{
    std::size_t i = 0;
    if (text.size() <= TextPart) {
        char* p = Separate(Room(6 * text.size() + 8));
        *p++ = '"';
        p = EscapeInto(p, text, i, text.size());
        *p++ = '"';
        if (close)
            *p++ = close;
        Commit(p);
        return;
    }
    // Long texts in parts, so that the buffer never has to hold one whole.
    char* p = Separate(Room(2));
    *p++ = '"';
    Commit(p);
    while (i < text.size()) {
        const std::size_t stop = std::min(text.size(), i + TextPart);
        Commit(EscapeInto(Room(MaxEscapedPart), text, i, stop));
    }
    p = Room(2);
    *p++ = '"';
    if (close)
        *p++ = close;
    Commit(p);
}

void TJsonWriter::Key(std::string_view name)
{
    QuotedString(name, ':');
    FAfterKey = true;
}

TJsonKey::TJsonKey(std::string_view name)
{
    FText.push_back('"');
    AppendJsonEscaped(FText, name);
    FText += "\":";
    FLength = FText.size();
    FText.resize(std::max(FText.size(), Short));
}

void TJsonWriter::String(std::string_view text)
{
    QuotedString(text, 0);
}

void TJsonWriter::HexString(std::string_view prefix, std::uint32_t value, int digits)
{
    char hex[8];
    int n = HexDigitsReversed(value, hex);
    const std::size_t zeros = digits > n ? static_cast<std::size_t>(digits - n) : 0;
    if (prefix.size() > TextPart) {
        // Not a line of the inspector: through a text of its own.
        std::string text(prefix);
        text.append(zeros, '0');
        while (n > 0)
            text += hex[--n];
        String(text);
        return;
    }
    char* p = Separate(Room(6 * prefix.size() + 16 + zeros));
    *p++ = '"';
    std::size_t i = 0;
    p = EscapeInto(p, prefix, i, prefix.size());
    std::memset(p, '0', zeros);
    p += zeros;
    while (n > 0)
        *p++ = hex[--n];
    *p++ = '"';
    Commit(p);
}

void TJsonWriter::HexString(const TJsonKey& prefix, std::uint32_t value, int digits)
{
    char hex[8];
    int n = HexDigitsReversed(value, hex);
    const std::size_t zeros = digits > n ? static_cast<std::size_t>(digits - n) : 0;
    // The key's text is the quote, the escaped prefix, then '":'.
    const std::size_t opened = prefix.FLength - 2;
    char* p = Separate(Room(prefix.FText.size() + 16 + zeros));
    if (prefix.FText.size() == TJsonKey::Short)
        std::memcpy(p, prefix.FText.data(), TJsonKey::Short);
    else
        std::memcpy(p, prefix.FText.data(), opened);
    p += opened;
    std::memset(p, '0', zeros);
    p += zeros;
    while (n > 0)
        *p++ = hex[--n];
    *p++ = '"';
    Commit(p);
}

void TJsonWriter::Null()
{
    char* p = Separate(Room(5));
    std::memcpy(p, "null", 4);
    Commit(p + 4);
}

bool TJsonWriter::Finish()
{
    FOutput->Append('\n');
    return FOutput->Finish();
}

const std::string& TJsonWriter::Text() const
{
    return FOutput->Text();
}
