#include "OrnGlyphs.h"

#include <iconv.h>

#include <unordered_map>

namespace {

bool IsSjisLead(std::uint8_t b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

bool IsSjisTrail(std::uint8_t b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

}  // namespace

QString DecodeCP932Pair(std::uint8_t lead, std::uint8_t trail)
{
    // Painting asks for the same few pairs again and again.
    static std::unordered_map<std::uint16_t, QString> decoded;
    const std::uint16_t key = static_cast<std::uint16_t>(lead << 8 | trail);
    const auto found = decoded.find(key);
    if (found != decoded.end())
        return found->second;
    QString result;
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char out[8] = {};
        char* inPtr = in;
        char* outPtr = out;
        size_t inLeft = 2;
        size_t outLeft = sizeof out;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            result = QString::fromUtf8(out, static_cast<int>(outPtr - out));
        iconv_close(cd);
    }
    if (result.isEmpty())
        result = QChar(0xFFFD);
    decoded.emplace(key, result);
    return result;
}

std::vector<TOrnGlyph> CharColumnGlyphs(const std::string& text, TOrnCharCode code)
{
    std::vector<TOrnGlyph> glyphs;
    glyphs.reserve(text.size());
    const bool asSjis = code == ccSJIS || code == ccJIS || code == ccEUC;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        const auto slot = static_cast<std::int32_t>(i);
        if (b >= 0x20 && b <= 0x7E) {
            glyphs.push_back({slot, QString(QChar(b))});
        } else if (!asSjis || b < 0x20 || b == 0x7F) {
            continue;  // control bytes draw nothing
        } else if (b >= 0xA1 && b <= 0xDF) {
            glyphs.push_back({slot, QString(QChar(0xFF61 + (b - 0xA1)))});
        } else if (IsSjisLead(b) && i + 1 < text.size()
                   && IsSjisTrail(static_cast<std::uint8_t>(text[i + 1]))) {
            glyphs.push_back({slot, DecodeCP932Pair(b, static_cast<std::uint8_t>(text[i + 1]))});
            ++i;
        }
    }
    return glyphs;
}
