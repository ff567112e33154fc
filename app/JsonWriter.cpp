#include "JsonWriter.h"

#include <array>
#include <charconv>

namespace {

constexpr std::size_t FlushSize = 1 << 20;
constexpr std::string_view ReplacementChar = "\xEF\xBF\xBD";

// The bytes that can be copied into a JSON string as they are.
constexpr auto PlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[c] = c != '"' && c != '\\';
    return plain;
}();

// Length of the well-formed UTF-8 sequence at text[i], or 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;   // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0)
            lo = 0xA0;   // no overlong forms
        else if (b0 == 0xED)
            hi = 0x9F;   // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;   // nothing above U+10FFFF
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

} // namespace

void AppendJsonEscaped(std::string& out, std::string_view text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::size_t i = 0;
    while (i < text.size()) {
        // Copy the whole run of plain characters at once.
        std::size_t j = i;
        while (j < text.size() && PlainBytes[static_cast<unsigned char>(text[j])])
            ++j;
        out.append(text.data() + i, j - i);
        i = j;
        if (i == text.size())
            break;
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += Hex[c >> 4];
                out += Hex[c & 15];
            } else if (const std::size_t len = Utf8SequenceLength(text, i)) {
                out.append(text.data() + i, len);
                i += len;
                continue;
            } else {
                out += ReplacementChar;
            }
        }
        ++i;
    }
}

TJsonWriter::TJsonWriter(std::FILE* out) : FOut(out)
{
    FBuffer.reserve(FlushSize + 4096);
}

TJsonWriter::TJsonWriter() = default;

TJsonWriter::~TJsonWriter() = default;

void TJsonWriter::BeforeValue()
{
    if (FAfterKey) {
        FAfterKey = false;
        return;
    }
    if (!FHasItems.empty()) {
        if (FHasItems.back())
            FBuffer += ',';
        FHasItems.back() = true;
    }
}

void TJsonWriter::BeginObject()
{
    BeforeValue();
    FBuffer += '{';
    FHasItems.push_back(false);
}

void TJsonWriter::EndObject()
{
    FHasItems.pop_back();
    FBuffer += '}';
    if (FBuffer.size() >= FlushSize)
        Flush();
}

void TJsonWriter::BeginArray()
{
    BeforeValue();
    FBuffer += '[';
    FHasItems.push_back(false);
}

void TJsonWriter::EndArray()
{
    FHasItems.pop_back();
    FBuffer += ']';
    if (FBuffer.size() >= FlushSize)
        Flush();
}

void TJsonWriter::Key(std::string_view name)
{
    BeforeValue();
    FBuffer += '"';
    AppendJsonEscaped(FBuffer, name);
    FBuffer += "\":";
    FAfterKey = true;
}

void TJsonWriter::String(std::string_view text)
{
    BeforeValue();
    FBuffer += '"';
    AppendJsonEscaped(FBuffer, text);
    FBuffer += '"';
}

void TJsonWriter::Int(std::int64_t value)
{
    BeforeValue();
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    FBuffer.append(buf, r.ptr);
}

void TJsonWriter::Null()
{
    BeforeValue();
    FBuffer += "null";
}

void TJsonWriter::Flush()
{
    if (!FOut)
        return;
    if (!FFailed && !FBuffer.empty() &&
        std::fwrite(FBuffer.data(), 1, FBuffer.size(), FOut) != FBuffer.size())
        FFailed = true;
    FBuffer.clear();
}

bool TJsonWriter::Finish()
{
    FBuffer += '\n';
    Flush();
    if (FOut && std::fflush(FOut) != 0)
        FFailed = true;
    return !FFailed;
}
