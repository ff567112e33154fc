#pragma once
// Finding bytes or values in the hex view's data, forward or backward, without a widget.
// The data is taken in large blocks through a reader, where it lies when it can, so a search
// over a buffer file runs at the speed of memory rather than of the 32768-byte cache.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TOrnByteStore;

// The count bytes of the data from pos (the range is always inside the data): a pointer to
// where they lie, or scratch (room for count bytes) filled with them. Valid until the next call.
using TOrnByteReader =
    std::function<const std::uint8_t*(std::int64_t pos, std::int32_t count, std::uint8_t* scratch)>;

enum TOrnSearchKind : std::uint8_t {
    skHexBytes = 0,   // "0A 1b ff" or "0a1bff"
    skCP932Text = 1,  // the text encoded as CP932
    skASCIIText = 2,  // the text as ASCII bytes
    skInt32 = 3,      // a decimal signed 32-bit number, little endian
    skFloat32 = 4,    // a single-precision value, little endian, within a tolerance
};

struct TOrnSearchQuery {
    std::vector<std::uint8_t> Pattern;  // the bytes to find (4 bytes for a float value)
    bool IsFloat = false;               // match every 4 bytes whose value is near Value
    float Value = 0;
    float Tolerance = 0;
    std::int32_t Length() const { return static_cast<std::int32_t>(Pattern.size()); }
};

// Turns what a person typed (UTF-8) into a query; on a text that does not parse, returns
// false and sets error to the message to show. A decimal value takes "." or the locale's
// separator.
bool ParseSearchQuery(TOrnSearchKind kind, const std::string& text, const std::string& tolerance,
                      TOrnSearchQuery& query, std::string& error);

// Searches the data range [begin, end) for a match lying wholly inside it.
// Forward: the first match starting at or after from. Backward: the last match starting
// before before. Both return the match's first byte, or -1 when there is none.
struct TOrnSearchRange {
    std::int64_t Begin = 0;
    std::int64_t End = 0;
};
std::int64_t SearchForward(const TOrnByteReader& reader, TOrnSearchRange range, std::int64_t from,
                           const TOrnSearchQuery& query, std::int32_t blockSize = 1 << 20);
std::int64_t SearchBackward(const TOrnByteReader& reader, TOrnSearchRange range,
                            std::int64_t before, const TOrnSearchQuery& query,
                            std::int32_t blockSize = 1 << 20);

// A reader over a byte store's data, edits in its cache included (it flushes first). It reads
// the buffer file's pages in place through a mapping that lives as long as the reader.
TOrnByteReader StoreReader(TOrnByteStore& store);
