/*
 * Turns what a person typed into a search query and finds the nearest match before or after a
 * position. The parser yields either pattern bytes or a float with a tolerance, and the two search
 * functions walk a range block by block, asking a reader for the bytes of each block. Within a
 * block, patterns are found with memmem and floats by comparing at every byte offset, sixteen
 * starts at a time. The reader made for a store hands out pointers into a mapping of its buffer
 * file and copies into the caller's block only when mapping fails.
 */
#include "OrnSearch.h"

#include "Errors.h"
#include "Format.h"
#include "OrnByteStore.h"

#include <iconv.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace {

const char* const MsgEmpty = "検索する値を入力してください";
const char* const MsgHex = "16進のバイト列として読めません";
const char* const MsgAscii = "ASCII以外の文字は検索できません";
const char* const MsgCP932 = "CP932で表せない文字があります";
const char* const MsgInt32 = "int32の値として読めません";
const char* const MsgFloat = "float32の値として読めません";
const char* const MsgTolerance = "許容差として読めません";

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads digits in pairs, with separators allowed only between whole bytes: "12,34" and "1234" both
// give 12 34, while "1 23" and "123" fail. Bytes read before a failure stay in out.
bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>& out)
{
    int high = -1;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == ',') {
            if (high >= 0)
                return false;  // a lone digit between separators
            continue;
        }
        const int v = HexValue(c);
        if (v < 0)
            return false;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return high < 0;
}

bool EncodeCP932(const std::string& utf8, std::vector<std::uint8_t>& out)
{
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    bool ok = true;
    // iconv advances in and inLeft itself, so E2BIG only means that buf is full and the next round
    // goes on from there. Any other error is a character that cannot be converted or a broken
    // sequence, and ends the loop.
    while (inLeft > 0) {
        char buf[256];
        char* o = buf;
        std::size_t oLeft = sizeof buf;
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.insert(out.end(), buf, o);
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    return ok;
}

// A decimal number with "." or the locale's separator.
bool ParseDecimal(std::string text, double& value)
{
    // from_chars knows only "." whatever the locale, so with a "," separator "1,5" becomes "1.5"
    // first. It takes no leading plus either, hence the skip below.
    const std::string sep = DecimalSeparator();
    if (sep != "." && !sep.empty()) {
        std::string normal;
        for (std::size_t i = 0; i < text.size();) {
            if (text.compare(i, sep.size(), sep) == 0) {
                normal += '.';
                i += sep.size();
            } else {
                normal += text[i++];
            }
        }
        text = std::move(normal);
    }
    if (text.empty())
        return false;
    const char* first = text.data();
    if (*first == '+')
        ++first;
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    // The whole text must be used up, so "1.5x" is refused although its start is a number.
    return ec == std::errc() && end == text.data() + text.size();
}

template <class T> void AppendLittle(std::vector<std::uint8_t>& out, T value)
{
    std::uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));  // this machine is little endian, as the files are
    out.insert(out.end(), raw, raw + sizeof(T));
}

float FloatAt(const std::uint8_t* p)
{
    // Matches may start at any byte, so p need not be aligned for a float, and memcpy avoids a
    // misaligned access.
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Whether a float starting at any of p[0..15] (19 bytes read) lies within tolerance of value,
// in the same float arithmetic as the loop one start at a time.
bool AnyNear16(const std::uint8_t* p, float value, float tolerance)
{
#if defined(__SSE2__)
    const __m128 v = _mm_set1_ps(value);
    const __m128 t = _mm_set1_ps(tolerance);
    // Only the sign bit is set in this mask; andnot clears that bit in each difference, which is
    // fabs for four floats at once. A NaN in the data compares false here, as it does in the
    // scalar test.
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 any = _mm_setzero_ps();
    for (int k = 0; k < 4; ++k) {
        // The floats starting at k, k + 4, k + 8 and k + 12.
        const __m128 f = _mm_loadu_ps(reinterpret_cast<const float*>(p + k));
        const __m128 d = _mm_andnot_ps(sign, _mm_sub_ps(f, v));
        any = _mm_or_ps(any, _mm_cmple_ps(d, t));
    }
    return _mm_movemask_ps(any) != 0;
#else
    for (int i = 0; i < 16; ++i)
        if (std::fabs(FloatAt(p + i) - value) <= tolerance)
            return true;
    return false;
#endif
}

// First match start in block[0, count - len], or -1.
std::int64_t FirstInBlock(const TOrnSearchQuery& query, const std::uint8_t* block,
                          std::int64_t count)
{
    const std::int64_t len = query.Length();
    if (count < len)
        return -1;
    // Floats are compared by value even with tolerance 0, so a search for 0 also finds -0, whose
    // bytes differ.
    if (query.IsFloat) {
        // In locals: the bytes may alias anything, the query too.
        const float value = query.Value, tolerance = query.Tolerance;
        std::int64_t i = 0;
        // Each window tests 16 starts and needs 19 bytes. A hit only stops this loop with i at the
        // window's start; the loop below then finds the exact place. With count 40 and no hit,
        // windows begin at 0 and 16, and starts 32 to 36 are left to the scalar loop.
        for (; i + 19 <= count; i += 16)
            if (AnyNear16(block + i, value, tolerance))
                break;
        for (; i + len <= count; ++i)
            if (std::fabs(FloatAt(block + i) - value) <= tolerance)
                return i;
        return -1;
    }
    const void* hit = ::memmem(block, std::size_t(count), query.Pattern.data(), std::size_t(len));
    return hit ? static_cast<const std::uint8_t*>(hit) - block : -1;
}

// Last match start in block[0, count - len], or -1.
std::int64_t LastInBlock(const TOrnSearchQuery& query, const std::uint8_t* block,
                         std::int64_t count)
{
    const std::int64_t len = query.Length();
    if (query.IsFloat) {
        const float value = query.Value, tolerance = query.Tolerance;
        std::int64_t i = count - len;
        // The window covers the starts i - 15 to i. With count 40 and length 4 the windows are
        // 21..36 and 5..20, leaving 4..0 to the last loop.
        for (; i >= 15; i -= 16) {
            if (!AnyNear16(block + i - 15, value, tolerance))
                continue;
            // This loop has to return whenever AnyNear16 reported a hit, so both must use the same
            // comparison. If it ran out, the outer i -= 16 would skip 16 untested starts.
            for (const std::int64_t low = i - 15; i >= low; --i)
                if (std::fabs(FloatAt(block + i) - value) <= tolerance)
                    return i;
        }
        for (; i >= 0; --i)
            if (std::fabs(FloatAt(block + i) - value) <= tolerance)
                return i;
        return -1;
    }
    std::int64_t last = -1;
    for (std::int64_t at = 0;;) {
        const std::int64_t hit = FirstInBlock(query, block + at, count - at);
        if (hit < 0)
            return last;
        last = at + hit;
        // Moving on by one byte, not by the pattern's length, keeps overlapping matches: AA AA in
        // AA AA AA is found at 0 and then at 1, and 1 is returned.
        at = last + 1;
    }
}

}  // namespace

// Returns true exactly when error stays empty. After false the query may be partly filled and must
// not be used.
bool ParseSearchQuery(TOrnSearchKind kind, const std::string& text, const std::string& tolerance,
                      TOrnSearchQuery& query, std::string& error)
{
    query = TOrnSearchQuery();
    error.clear();
    const std::string trimmed = Trimmed(text);
    // In a text search blanks are part of the pattern, so the text is used untrimmed and a single
    // space is a valid search. The other kinds ignore surrounding blanks.
    const bool isText = kind == skCP932Text || kind == skASCIIText;
    if ((isText && text.empty()) || (!isText && trimmed.empty())) {
        error = MsgEmpty;
        return false;
    }
    switch (kind) {
    case skHexBytes:
        if (!ParseHexBytes(trimmed, query.Pattern))
            error = MsgHex;
        break;
    case skCP932Text:
        if (!EncodeCP932(text, query.Pattern))
            error = MsgCP932;
        break;
    case skASCIIText:
        if (!std::all_of(text.begin(), text.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            error = MsgAscii;
        query.Pattern.assign(text.begin(), text.end());
        break;
    case skInt32: {
        std::int32_t v = 0;
        // from_chars accepts a minus but no plus, so one plus is stepped over; trimmed is known
        // not to be empty here. The value 258 gives the pattern 02 01 00 00.
        const char* first = trimmed.data() + (trimmed[0] == '+' ? 1 : 0);
        const auto [end, ec] = std::from_chars(first, trimmed.data() + trimmed.size(), v);
        if (ec != std::errc() || end != trimmed.data() + trimmed.size())
            error = MsgInt32;
        AppendLittle(query.Pattern, v);
        break;
    }
    case skFloat32: {
        double v = 0;
        double tol = 0;
        // The check is made after narrowing, so 1e39, finite as a double but too large for a
        // float, is refused, and so are "inf" and "nan".
        if (!ParseDecimal(trimmed, v) || !std::isfinite(static_cast<float>(v)))
            error = MsgFloat;
        else if (!Trimmed(tolerance).empty() &&
                 (!ParseDecimal(Trimmed(tolerance), tol) || !(tol >= 0)))
            error = MsgTolerance;
        query.IsFloat = true;
        query.Value = static_cast<float>(v);
        query.Tolerance = static_cast<float>(tol);
        // The matching itself uses Value and Tolerance, but the pattern must be filled too, or the
        // check for an empty one below would reject the query.
        AppendLittle(query.Pattern, query.Value);
        break;
    }
    }
    // Catches input that parsed without yielding a byte, such as a lone "," in a hex search.
    if (error.empty() && query.Pattern.empty())
        error = MsgEmpty;
    return error.empty();
}

// Returns the lowest match start at or after from whose bytes all lie before range.End, or -1.
// Blocks are visited in ascending order and no start is tested twice, so the first hit is the
// nearest. With length 4 and step 65536, the first block holds 65539 bytes and covers starts 0 to
// 65535; the next begins at 65536.
std::int64_t SearchForward(const TOrnByteReader& reader, TOrnSearchRange range, std::int64_t from,
                           const TOrnSearchQuery& query, std::int32_t blockSize)
{
    const std::int64_t len = query.Length();
    from = std::max(from, range.Begin);
    if (len == 0 || range.End - from < len)
        return -1;
    // Consecutive blocks overlap by len - 1 bytes, so a match across a boundary is found.
    const std::int64_t step = std::max<std::int64_t>(blockSize, len * 2);
    // Room for a reader that copies; its pages are touched only if one does.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(step + len - 1));
    for (std::int64_t pos = from; pos + len <= range.End; pos += step) {
        const std::int64_t count = std::min<std::int64_t>(step + len - 1, range.End - pos);
        const std::uint8_t* bytes = reader(pos, static_cast<std::int32_t>(count), block.data());
        const std::int64_t hit = FirstInBlock(query, bytes, count);
        if (hit >= 0)
            return pos + hit;
    }
    return -1;
}

std::int64_t SearchBackward(const TOrnByteReader& reader, TOrnSearchRange range,
                            std::int64_t before, const TOrnSearchQuery& query,
                            std::int32_t blockSize)
{
    const std::int64_t len = query.Length();
    // Match starts lie in [range.Begin, lastStart].
    const std::int64_t lastStart = std::min(before - 1, range.End - len);
    if (len == 0 || lastStart < range.Begin)
        return -1;
    const std::int64_t step = std::max<std::int64_t>(blockSize, len * 2);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(step + len - 1));
    // Each block holds the starts [first, top] and the len - 1 bytes after top.
    for (std::int64_t top = lastStart; top >= range.Begin; top -= step) {
        const std::int64_t first = std::max(range.Begin, top - step + 1);
        // At most step starts plus len - 1 further bytes, which is exactly the size of block. Near
        // the range's beginning first is clamped and the count shrinks.
        const std::int64_t count = top - first + len;
        const std::uint8_t* bytes = reader(first, static_cast<std::int32_t>(count), block.data());
        const std::int64_t hit = LastInBlock(query, bytes, count);
        if (hit >= 0)
            return first + hit;
    }
    return -1;
}

namespace {

// The store's buffer file mapped for reading: shared, so that later writes to the file show.
class TStoreMapping {
public:
    explicit TStoreMapping(TOrnByteStore& store) : FStore(store) {}
    ~TStoreMapping() { Unmap(); }
    TStoreMapping(const TStoreMapping&) = delete;
    TStoreMapping& operator=(const TStoreMapping&) = delete;

    // Returns count bytes at pos, either inside the mapping or in scratch. The range must lie
    // within the data, and a pointer into the mapping holds only until a later call maps again.
    const std::uint8_t* Read(std::int64_t pos, std::int32_t count, std::uint8_t* scratch)
    {
        // Edits still in the cache go to the file first; a clean cache costs nothing.
        FStore.FlushCache();
        const std::int64_t end = pos + count;
        // Maps again when the data has grown past the mapped length or the store has changed its
        // buffer file. After a failed mapping the length is 0, so each call tries once more.
        if (end > FLength || FFile != FileOf(FStore.TempHandle()))
            Map();
        if (FMemory && end <= FLength)
            return FMemory + pos;
        const std::int32_t s = static_cast<std::int32_t>(pos);
        const std::vector<std::uint8_t> bytes = FStore.ReadRange(s, s + count - 1);
        std::memcpy(scratch, bytes.data(), bytes.size());
        return scratch;
    }

private:
    void Map()
    {
        Unmap();
        // The flush in Read has already brought the file to this length, so the mapping does not
        // reach past the file's end.
        const std::int64_t length = FStore.FileSize();
        if (length <= 0 || FStore.TempHandle() < 0)
            return;
        void* p = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED,
                         FStore.TempHandle(), 0);
        if (p == MAP_FAILED)
            return;  // read through ReadRange instead
        FMemory = static_cast<const std::uint8_t*>(p);
        FLength = length;
        FFile = FileOf(FStore.TempHandle());
    }
    void Unmap()
    {
        if (FMemory)
            ::munmap(const_cast<std::uint8_t*>(FMemory), static_cast<std::size_t>(FLength));
        FMemory = nullptr;
        FLength = 0;
        FFile = {};
    }
    // The file behind a descriptor: a new buffer file may come with the old number.
    static std::pair<dev_t, ino_t> FileOf(int fd)
    {
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0)
            return {};
        // Device and inode together identify the file, which the descriptor number alone does not.
        return {st.st_dev, st.st_ino};
    }

    TOrnByteStore& FStore;
    const std::uint8_t* FMemory = nullptr;
    std::int64_t FLength = 0;
    std::pair<dev_t, ino_t> FFile{};
};

}  // namespace

TOrnByteReader StoreReader(TOrnByteStore& store)
{
    // Copies of the returned reader share this one mapping, which is released with the last of
    // them. The store is held by reference and must outlive them all.
    auto mapping = std::make_shared<TStoreMapping>(store);
    return [mapping](std::int64_t pos, std::int32_t count, std::uint8_t* scratch) {
        return count > 0 ? mapping->Read(pos, count, scratch) : scratch;
    };
}
