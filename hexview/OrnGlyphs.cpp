/*
 * Turns a row's bytes into glyphs placed by byte position. CharColumnGlyphs walks the text once
 * and sends two-byte characters to DecodeCP932Pair, which remembers its results for the life of
 * the program.
 */
#include "OrnGlyphs.h"

#include "TextCodec.h"

#include <QList>

#include <unordered_map>

QString DecodeCP932Pair(std::uint8_t lead, std::uint8_t trail)
{
    // Painting asks for the same few pairs again and again.
    static std::unordered_map<std::uint16_t, QString> decoded;
    const std::uint16_t key = static_cast<std::uint16_t>(lead << 8 | trail);
    const auto found = decoded.find(key);
    if (found != decoded.end())
        return found->second;
    const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    QString result = QString::fromStdString(CP932ToUtf8(std::string_view(pair, 2)));
    // A pair that is no character decodes byte by byte, to more than one.
    if (result.toUcs4().size() != 1)
        result = QChar(0xFFFD);
    // Pairs that gave U+FFFD are kept too, so a bad pair is not decoded again.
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
        } else if (IsSjisKatakana(b)) {
            // The offset from 0xA1 carries over to U+FF61: 0xB1 gives 0xFF61 + 0x10 = U+FF71.
            glyphs.push_back({slot, QString(QChar(0xFF61 + (b - 0xA1)))});
        } else if (IsSjisLead(b) && i + 1 < text.size() &&
                   IsSjisTrail(static_cast<std::uint8_t>(text[i + 1]))) {
            // The trail byte is skipped, so its slot gets no glyph. A lead byte without a valid
            // trail draws nothing, and the next byte is looked at by itself.
            glyphs.push_back({slot, DecodeCP932Pair(b, static_cast<std::uint8_t>(text[i + 1]))});
            ++i;
        }
    }
    return glyphs;
}
