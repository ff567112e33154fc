/*
 * Turns a texture file into a QImage by reading it, decoding it and copying the pixels; a Fault
 * from either of the first two steps ends in a null image.
 */
#include "PreviewTexture.h"

#include "TextureFile.h"
#include "TextureImage.h"

#include <cstring>

QImage PreviewTextureImage(const std::string& path)
{
    const TTextureBytes file = ReadTextureFile(path);
    if (!file.Fault.empty())
        return {};
    const TImagePixels pixels = DecodeImage(file.Bytes);
    if (!pixels.Fault.empty())
        return {};
    QImage image(pixels.Width, pixels.Height, QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    const std::size_t row = std::size_t(pixels.Width) * 4;
    // Copied by row, since the image sets its own line stride.
    for (int y = 0; y < pixels.Height; ++y)
        std::memcpy(image.scanLine(y), pixels.Rgba.data() + std::size_t(y) * row, row);
    return image;
}
