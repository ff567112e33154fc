#pragma once
// Texture images: whether a file's bytes decode whole, the form an export embeds them in, and
// their pixels for drawing. Decoded with stb_image (PNG, JPEG, TGA in all its forms, BMP, GIF,
// PSD, PIC, PNM); PNG and JPEG are checked without holding their pixels, so an image of any
// size that decodes is embedded as it is. No toolkit in here; safe on any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The most pixel bytes (four a pixel) an image is decoded into.
constexpr std::uint64_t ImagePixelLimit = std::uint64_t(256) << 20;

// Why bytes do not hold an image that decodes whole ("PNG data ends early", ...), or empty.
std::string ImageFault(std::string_view bytes);

struct TEmbeddableImage {
    std::string Bytes;     // PNG or JPEG
    std::string MimeType;  // "image/png" or "image/jpeg"
    std::string Fault;     // empty, or why the image cannot be embedded
};

// PNG and JPEG as they are once they are seen to decode whole; other formats decoded and
// written as PNG.
TEmbeddableImage EmbeddableImage(std::string bytes);

struct TImagePixels {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Rgba;  // rows from the top, 4 bytes a pixel
    std::string Fault;               // empty, or why there are no pixels
};

// The image's pixels, when it decodes whole within ImagePixelLimit.
TImagePixels DecodeImage(std::string_view bytes);
