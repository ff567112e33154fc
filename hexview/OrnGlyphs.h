#pragma once
// What the character column draws for the text of a row: one glyph per byte, a two-byte
// Shift-JIS character as one glyph on its lead byte's place.
#include "OrnCharCode.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

struct TOrnGlyph {
    std::int32_t Slot;  // position of the glyph's first byte in the text
    QString Text;
};

// The glyphs of text (CharCodeToText's output). Control bytes draw nothing; codes other
// than ccASCII draw bytes the way a Shift-JIS font draws them.
std::vector<TOrnGlyph> CharColumnGlyphs(const std::string& text, TOrnCharCode code);

// A two-byte Shift-JIS character (CP932) as text; U+FFFD when the pair is no character.
QString DecodeCP932Pair(std::uint8_t lead, std::uint8_t trail);
