// Texture images through stb_image, and the checks that see PNG and JPEG files whole.
#include "TextureImage.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// stb_image_write compresses through zlib, which is quicker and packs tighter than its own.
unsigned char* ZlibCompress(unsigned char* data, int length, int* outLength, int quality)
{
    // compressBound gives the largest size the packed data can take, so compress2 never runs out
    // of room. Afterwards size holds the length really written.
    uLongf size = compressBound(uLong(length));
    // The buffer comes from malloc because stb_image_write takes it over and releases it with
    // free.
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    // The clamp keeps the level within zlib's 1 to 9. Both failures share one exit, since free
    // accepts null, and a null result makes the PNG writer report failure.
    if (!out || compress2(out, &size, data, uLong(length), std::clamp(quality, 1, 9)) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *outLength = int(size);
    return out;
}

}  // namespace

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
// stb_image refuses a longer side even when it only reads the header, which is why DecodeImage
// takes a PNG's size from the header bytes itself.
#define STBI_MAX_DIMENSIONS 65535
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
// Must be defined before the include below, and ZlibCompress declared before that, because the
// implementation is compiled at that point.
#define STBIW_ZLIB_COMPRESS ZlibCompress
#include <stb/stb_image_write.h>

namespace {

// Needs four readable bytes. Each is widened before its shift, as a first byte of 0x80 or more
// would not fit a signed int when shifted by 24. The bytes 00 00 01 02 give 258.
std::uint32_t BigEndian32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool IsPng(std::string_view b)
{
    // The length is tested first, so a match also promises PngFault the 8 bytes it skips.
    return b.size() >= 8 && b.compare(0, 8, std::string_view("\x89PNG\r\n\x1a\n", 8)) == 0;
}

bool IsJpeg(std::string_view b)
{
    // Two bytes start the image and the third opens the first marker. JpegFault begins at offset
    // 2, on that third byte.
    return b.size() >= 3 && b.compare(0, 3, std::string_view("\xFF\xD8\xFF", 3)) == 0;
}

// ---- PNG: the chunks, their CRCs and the image data inflated to exactly its rows ----

// The rows of a PNG image (of each Adam7 pass when interlaced): how many and how long,
// the filter byte included.
struct TPngRows {
    // Never 0, because PngHeaderFault leaves empty passes out. TPngRowWalk depends on that to move
    // on from a pass.
    std::uint64_t Count;
    // 64 bits wide, since a row of 0x7FFFFFFF pixels at 64 bits each takes about 16 GiB.
    std::uint64_t Length;
};

// Reads 13 bytes from h, so the caller checks the chunk length first. The passes are added to rows
// in the order their data is stored, and nothing is added when a fault is returned.
std::optional<std::string> PngHeaderFault(const unsigned char* h, std::vector<TPngRows>& rows)
{
    const std::uint32_t width = BigEndian32(h), height = BigEndian32(h + 4);
    const int depth = h[8], colour = h[9];
    int channels = 0;
    // channels stays 0 for an unknown colour type as well as for a depth that type does not allow,
    // so one test below refuses both. For types 0 and 3 the truth value itself serves as the
    // single channel.
    switch (colour) {
    case 0: channels = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
    case 3: channels = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
    case 2: channels = depth == 8 || depth == 16 ? 3 : 0; break;
    case 4: channels = depth == 8 || depth == 16 ? 2 : 0; break;
    case 6: channels = depth == 8 || depth == 16 ? 4 : 0; break;
    }
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || !channels ||
        h[10] != 0 || h[11] != 0 || h[12] > 1)
        return "PNG header is not valid";
    const std::uint64_t bits = std::uint64_t(depth) * std::uint64_t(channels);
    // Rows are padded to whole bytes after one filter byte: 10 pixels of 1 bit take 1 + (10 + 7) /
    // 8 = 3 bytes.
    const auto add = [&](std::uint64_t w, std::uint64_t n) {
        // A pass without columns or rows has no bytes in the stream, not even filter bytes, so it
        // must not be listed.
        if (w && n)
            rows.push_back({n, 1 + (w * bits + 7) / 8});
    };
    if (h[12] == 0) {
        add(width, height);
    } else {
        // Adam7: each pass's first column and row, and its steps.
        static constexpr int Pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        // The division rounds up. At width 5 the pass starting at column 4 with step 8 has (5 - 4
        // + 8 - 1) / 8 = 1 column; at width 4 it has none and is dropped by add.
        for (const auto& p : Pass)
            add((width - p[0] + p[2] - 1) / p[2] * (width > std::uint32_t(p[0])),
                (height - p[1] + p[3] - 1) / p[3] * (height > std::uint32_t(p[1])));
    }
    return std::nullopt;
}

// Follows the inflated image data row by row: every filter byte must be one of the five.
class TPngRowWalk {
public:
    explicit TPngRowWalk(std::vector<TPngRows> rows) : FRows(std::move(rows)) {}

    // False at a filter byte that is no filter, or data past the last row.
    bool Take(const unsigned char* data, std::size_t n)
    {
        // The data may be cut anywhere, because the place in the rows is kept between calls. With
        // rows of 3 bytes, a piece of 4 finishes one row and leaves FAt at 1 in the next. An empty
        // piece is accepted even after the last row.
        while (n > 0) {
            if (FPass == FRows.size())
                return false;
            // FAt is 0 just at the start of a row, where the filter byte stands. Other bytes are
            // pixel data and may hold any value.
            if (FAt == 0 && *data > 4)
                return false;
            // A step stops at the end of the row or of the piece, whichever comes first, so each
            // row start is seen by the filter test.
            const std::uint64_t step = std::min<std::uint64_t>(n, FRows[FPass].Length - FAt);
            data += step;
            n -= std::size_t(step);
            FAt += step;
            if (FAt == FRows[FPass].Length) {
                FAt = 0;
                if (++FRow == FRows[FPass].Count) {
                    FRow = 0;
                    ++FPass;
                }
            }
        }
        return true;
    }
    // True only after the last byte of the last row; data that stops inside a row leaves FPass
    // behind.
    bool Done() const { return FPass == FRows.size(); }

private:
    std::vector<TPngRows> FRows;
    // The place of the next byte: FPass indexes FRows, FRow counts finished rows in that pass and
    // FAt counts bytes taken of the current row.
    std::size_t FPass = 0;
    std::uint64_t FRow = 0, FAt = 0;
};

// Checks each chunk and sends the inflated image data through TPngRowWalk in pieces of at most 64
// KiB, so memory use does not grow with the image. An empty result means whole. Bytes after IEND
// are not looked at.
std::string PngFault(std::string_view bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    // The caller has seen the signature, so size is at least 8. From here on at never passes size,
    // which keeps size - at from wrapping.
    std::size_t at = 8;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return "PNG data cannot be inflated (out of memory)";
    // Calls inflateEnd on every return below. It is made only once inflateInit has succeeded.
    const std::unique_ptr<z_stream, int (*)(z_stream*)> ended(&z, inflateEnd);
    std::optional<TPngRowWalk> walk;
    // palette means that the need for one is met, so it also becomes true for colour types that
    // use none.
    bool palette = false, inflated = false, idatSeen = false, idatEnded = false;
    std::array<unsigned char, 1 << 16> out;
    for (bool first = true;; first = false) {
        // An empty chunk still takes 12 bytes: 4 each for length, type and CRC.
        if (size - at < 12)
            return "PNG data ends early";
        const std::uint32_t length = BigEndian32(b + at);
        // Compared by subtraction, which cannot wrap after the test above, so a huge length is
        // caught before any of its data is read.
        if (length > 0x7FFFFFFFu || size - at - 12 < length)
            return "PNG data ends early";
        const unsigned char* type = b + at + 4;
        const unsigned char* data = b + at + 8;
        const std::string_view name(reinterpret_cast<const char*>(type), 4);
        // The CRC covers the type and the data but not the length field, hence length + 4 bytes
        // starting at type.
        if (crc32(crc32(0, nullptr, 0), type, length + 4) != BigEndian32(data + length))
            return "PNG chunk " + std::string(name) + " fails its CRC";
        at += 12 + std::size_t(length);
        // IHDR must come first and may not come again. This also guarantees that walk is filled
        // before an IDAT chunk uses it.
        if (first != (name == "IHDR"))
            return "PNG header is not valid";
        if (name == "IHDR") {
            std::vector<TPngRows> rows;
            if (length != 13)
                return "PNG header is not valid";
            if (auto fault = PngHeaderFault(data, rows))
                return *fault;
            walk.emplace(std::move(rows));
            palette = data[9] != 3;  // only a palette image needs one
        } else if (name == "PLTE") {
            palette = true;
        } else if (name == "IDAT") {
            if (idatEnded)
                return "PNG image data is not in one run of chunks";
            if (!palette)
                return "PNG image has no palette";
            idatSeen = true;
            // The cast is needed because zlib declares its input pointer non-const; inflate only
            // reads there. z keeps its state between chunks, as all IDAT chunks together carry one
            // zlib stream.
            z.next_in = const_cast<unsigned char*>(data);
            z.avail_in = length;
            // A full output buffer may leave more to come even when the input is used up.
            do {
                z.next_out = out.data();
                z.avail_out = out.size();
                // Once the stream has ended, further IDAT bytes are passed over: nothing is
                // inflated and Take gets an empty piece.
                const int r = inflated ? Z_STREAM_END : inflate(&z, Z_NO_FLUSH);
                if (!walk->Take(out.data(), out.size() - z.avail_out))
                    return "PNG image data does not fit its rows";
                // Z_BUF_ERROR only says that no progress was possible, as with an empty IDAT, or
                // when the last round filled the buffer exactly and used up the input. The next
                // chunk may carry on.
                if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
                    return "PNG image data does not inflate";
                inflated = r == Z_STREAM_END;
            } while (!inflated && z.avail_out == 0);
        } else if (name == "IEND") {
            // Three separate conditions: image data was there, its zlib stream reached its end,
            // and the inflated bytes filled the last row.
            if (!idatSeen || !inflated || !walk->Done())
                return "PNG image data ends early";
            return {};
        } else if (idatSeen) {
            // A kind not named above is passed over once its CRC holds, but after image data it
            // closes the run, and a later IDAT is then refused.
            idatEnded = true;
        }
    }
}

// ---- JPEG: the segments up to the end of image, the scans' entropy-coded data skipped ----

std::string JpegFault(std::string_view bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    // Skips the start-of-image marker that IsJpeg has seen. at stays within size, so the
    // subtractions below do not wrap.
    std::size_t at = 2;
    bool frame = false, scan = false;
    for (;;) {
        if (size - at < 2)
            return "JPEG data ends early";
        if (b[at] != 0xFF)
            return "JPEG segments are not valid";
        const unsigned char marker = b[at + 1];
        at += 2;
        // Any number of 0xFF bytes may precede a marker. Stepping back one makes the second 0xFF
        // the start of the next try: FF FF D9 is read as FF D9.
        if (marker == 0xFF) {  // fill byte
            --at;
            continue;
        }
        // The end marker counts only after a frame header and a scan. What follows it is not
        // looked at.
        if (marker == 0xD9)
            return frame && scan ? std::string() : "JPEG image has no frame or no scan";
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // stand-alone markers
        if (size - at < 2)
            return "JPEG data ends early";
        // The length counts its own two bytes, so 00 10 means 16 bytes with 14 of content, and
        // less than 2 is impossible.
        const std::size_t length = std::size_t(b[at]) << 8 | b[at + 1];
        if (length < 2)
            return "JPEG segments are not valid";
        if (size - at < length)
            return "JPEG data ends early";
        // C0 to CF are frame headers except for C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic coding conditions).
        frame |= (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                  marker != 0xCC);
        at += length;
        if (marker != 0xDA)
            continue;
        scan = true;
        // Entropy-coded data runs to the next marker that is neither a stuffed 0 nor a restart.
        for (;; ++at) {
            // The test below reads a pair of bytes. The loop leaves at on the 0xFF of the next
            // marker, so the outer loop goes on with it, be it another scan or the end.
            if (at + 1 >= size)
                return "JPEG data ends early";
            if (b[at] == 0xFF && b[at + 1] != 0 && !(b[at + 1] >= 0xD0 && b[at + 1] <= 0xD7))
                break;
        }
    }
}

// ---- TGA: the header, the colour map and the pixel data, run-length packets counted ----

std::string TgaFault(std::string_view bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    if (size < 18)
        return "TGA data ends early";
    const int type = b[2];
    // TGA numbers are little-endian, low byte first.
    const std::uint64_t mapLength = std::uint64_t(b[5] | b[6] << 8);
    const std::uint64_t pixels =
        std::uint64_t(b[12] | b[13] << 8) * std::uint64_t(b[14] | b[15] << 8);
    // Rounded up to whole bytes: 15 bits a pixel take 2 bytes, 24 take 3.
    const std::uint64_t pixelBytes = (b[16] + 7) / 8;
    // Pixel data follows the 18 header bytes, an ID field of b[0] bytes and the colour map, if
    // any. With no ID and 256 map entries of 24 bits it starts at 18 + 768 = 786.
    std::uint64_t at = 18 + b[0] + (b[1] == 1 ? mapLength * ((b[7] + 7) / 8) : 0);
    if (type == 1 || type == 2 || type == 3)
        return at + pixels * pixelBytes <= size ? std::string() : "TGA data ends early";
    // The types IsTga lets through besides 1, 2 and 3 are run-length coded, so their size is known
    // only by walking the packets.
    for (std::uint64_t done = 0; done < pixels;) {
        if (at >= size)
            return "TGA data ends early";
        const unsigned char packet = b[at++];
        const std::uint64_t count = (packet & 0x7F) + 1;
        // With the high bit set one pixel value is repeated, otherwise each pixel is stored. At 3
        // bytes a pixel, 0x83 stands for 4 pixels in 3 bytes and 0x03 for 4 pixels in 12.
        at += packet & 0x80 ? pixelBytes : count * pixelBytes;
        done += count;
    }
    // The loop tests at only before a packet's first byte, so the body of the last packet is
    // checked here.
    return at <= size ? std::string() : "TGA data ends early";
}

// TGA has no signature; stb_image judges by whether the header fields make sense. StructureFault
// therefore asks this after PNG and JPEG.
bool IsTga(std::string_view bytes)
{
    stbi__context s;
    stbi__start_mem(&s, reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()));
    return bytes.size() <= 0x7FFFFFFF && stbi__tga_test(&s);
}

// stb_image's pixels, freed with it.
struct TStbPixels {
    std::unique_ptr<stbi_uc, void (*)(void*)> Data{nullptr, stbi_image_free};
    // Set from the header even when the pixels are then refused for their size, which ImageFault
    // relies on.
    int Width = 0, Height = 0, Channels = 0;
    // Empty exactly when Data holds pixels.
    std::string Fault;
};

// channels 0: as many as the image has.
TStbPixels StbDecode(std::string_view bytes, int channels)
{
    TStbPixels p;
    if (bytes.size() > 0x7FFFFFFF) {
        p.Fault = "image is too large to decode";
        return p;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = int(bytes.size());
    // Reads only the header, so the size can be judged before memory for the pixels is taken.
    if (!stbi_info_from_memory(data, length, &p.Width, &p.Height, &p.Channels)) {
        p.Fault = "image is in no format that can be read";
        return p;
    }
    // Counts four bytes a pixel whatever the channels. 8192 x 8192 gives exactly the limit and
    // passes.
    if (std::uint64_t(p.Width) * std::uint64_t(p.Height) * 4 > ImagePixelLimit) {
        p.Fault = "image of " + std::to_string(p.Width) + " x " + std::to_string(p.Height) +
                  " pixels is too large to decode";
        return p;
    }
    // stb_image reports the file's own channel count even when another was asked for, so Channels
    // is corrected below to match the pixels.
    p.Data.reset(stbi_load_from_memory(data, length, &p.Width, &p.Height, &p.Channels, channels));
    if (!p.Data)
        p.Fault = std::string("image does not decode (") + stbi_failure_reason() + ")";
    else if (channels)
        p.Channels = channels;
    return p;
}

// The faults stb_image lets pass: data that ends early in the formats that carry no end mark.
std::string StructureFault(std::string_view bytes)
{
    if (IsPng(bytes))
        return PngFault(bytes);
    if (IsJpeg(bytes))
        return JpegFault(bytes);
    if (IsTga(bytes))
        return TgaFault(bytes);
    // Other formats get no check of their own; an empty result leaves the verdict to the decoder.
    return {};
}

}  // namespace

std::string ImageFault(std::string_view bytes)
{
    // For a PNG the chunk walk alone decides, so its pixels are never held here, whatever its
    // size.
    if (std::string fault = StructureFault(bytes); !fault.empty() || IsPng(bytes))
        return fault;
    // A JPEG too large to decode here is taken as whole when its segments are.
    TStbPixels p = StbDecode(bytes, 0);
    if (IsJpeg(bytes) && !p.Data &&
        std::uint64_t(p.Width) * std::uint64_t(p.Height) * 4 > ImagePixelLimit)
        return {};
    return p.Fault;
}

TEmbeddableImage EmbeddableImage(std::string bytes)
{
    TEmbeddableImage image;
    if (IsPng(bytes) || IsJpeg(bytes)) {
        // Set before the check, so a faulty PNG or JPEG still carries its type, while Bytes stays
        // empty.
        image.MimeType = IsPng(bytes) ? "image/png" : "image/jpeg";
        image.Fault = ImageFault(bytes);
        if (image.Fault.empty())
            image.Bytes = std::move(bytes);
        return image;
    }
    image.Fault = StructureFault(bytes);
    if (!image.Fault.empty())
        return image;
    // Asking for 0 channels keeps the image's own count, so a grey image is written as a grey PNG.
    const TStbPixels p = StbDecode(bytes, 0);
    if (!p.Data) {
        image.Fault = p.Fault;
        return image;
    }
    // It captures nothing, so it converts to the plain function pointer stb_image_write takes; the
    // string travels as the context pointer. The writer may call it more than once.
    const auto append = [](void* to, void* data, int size) {
        static_cast<std::string*>(to)->append(static_cast<const char*>(data), std::size_t(size));
    };
    // The last argument is the distance between rows in bytes; the decoded rows are packed without
    // gaps.
    if (!stbi_write_png_to_func(append, &image.Bytes, p.Width, p.Height, p.Channels, p.Data.get(),
                                p.Width * p.Channels)) {
        image.Bytes.clear();
        image.Fault = "image cannot be written as PNG";
        return image;
    }
    image.MimeType = "image/png";
    return image;
}

TImagePixels DecodeImage(std::string_view bytes)
{
    TImagePixels image;
    // The size first: an image too large to decode is not inflated to see that it is whole.
    // (stb_image gives no size for a PNG beyond what it decodes, so that comes from its header.)
    std::uint64_t width = 0, height = 0;
    int w = 0, h = 0, channels = 0;
    // The width stands at 8 signature + 4 length + 4 type = 16 bytes, the height right after it,
    // so 24 bytes must be there. A shorter PNG leaves both at 0 and is refused by StructureFault.
    if (IsPng(bytes) && bytes.size() >= 24) {
        width = BigEndian32(reinterpret_cast<const unsigned char*>(bytes.data()) + 16);
        height = BigEndian32(reinterpret_cast<const unsigned char*>(bytes.data()) + 20);
    } else if (bytes.size() <= 0x7FFFFFFF &&
               stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                     int(bytes.size()), &w, &h, &channels)) {
        width = std::uint64_t(w);
        height = std::uint64_t(h);
    }
    if (width * height * 4 > ImagePixelLimit) {
        image.Fault = "image of " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels is too large to decode";
        return image;
    }
    image.Fault = StructureFault(bytes);
    if (!image.Fault.empty())
        return image;
    // Four channels are asked for whatever the file has, which the size of the copy below depends
    // on.
    const TStbPixels p = StbDecode(bytes, 4);
    if (!p.Data) {
        image.Fault = p.Fault;
        return image;
    }
    image.Width = p.Width;
    image.Height = p.Height;
    image.Rgba.assign(p.Data.get(),
                      p.Data.get() + std::size_t(p.Width) * std::size_t(p.Height) * 4);
    return image;
}
