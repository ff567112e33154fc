// Texture images: every TGA form decoded to known pixels, and PNG and JPEG files that end
// early or are damaged told apart from whole ones.
#include "SceneFixtures.h"
#include "TextureImage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include <string>
#include <vector>

namespace {

using scenefix::TTgaForm;

struct TFormCase {
    const char* What;
    TTgaForm Form;
};

void PrintTo(const TFormCase& c, std::ostream* os)
{
    *os << c.What;
}

class TgaForms : public testing::TestWithParam<TFormCase> {};

TEST_P(TgaForms, DecodeToTheirPixelsAndAreEmbeddedAsPng)
{
    const TTgaForm form = GetParam().Form;
    const std::string tga = scenefix::TgaImage(form);
    const TImagePixels pixels = DecodeImage(tga);
    EXPECT_EQ(pixels.Fault, "");
    EXPECT_EQ(pixels.Width, 4);
    EXPECT_EQ(pixels.Height, 2);
    EXPECT_EQ(pixels.Rgba, scenefix::TgaPixels(form));
    EXPECT_EQ(ImageFault(tga), "");

    const TEmbeddableImage png = EmbeddableImage(tga);
    EXPECT_EQ(png.Fault, "");
    EXPECT_EQ(png.MimeType, "image/png");
    EXPECT_EQ(DecodeImage(png.Bytes).Rgba, scenefix::TgaPixels(form));

    // One byte of pixel data short (the footer, when there is one, cut with it).
    const std::string cut = tga.substr(0, tga.size() - (form.Footer ? 26 : 0) - 1);
    EXPECT_EQ(ImageFault(cut), "TGA data ends early");
    EXPECT_EQ(EmbeddableImage(cut).Fault, "TGA data ends early");
    EXPECT_EQ(DecodeImage(cut).Fault, "TGA data ends early");
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TgaForms,
    testing::Values(TFormCase{"true_colour_24", {2, 24}},
                    TFormCase{"true_colour_24_top_left", {2, 24, 0, true}},
                    TFormCase{"true_colour_32_with_footer", {2, 32, 0, false, true}},
                    TFormCase{"true_colour_16", {2, 16}}, TFormCase{"grey_8", {3, 8}},
                    TFormCase{"mapped_24", {1, 8, 24}},
                    TFormCase{"mapped_32_top_left", {1, 8, 32, true}},
                    TFormCase{"mapped_16", {1, 8, 16}},
                    TFormCase{"rle_mapped_24_with_footer", {9, 8, 24, false, true}},
                    TFormCase{"rle_true_colour_24", {10, 24}},
                    TFormCase{"rle_true_colour_32_top_left_with_footer", {10, 32, 0, true, true}},
                    TFormCase{"rle_true_colour_16", {10, 16}},
                    TFormCase{"rle_grey_8_top_left", {11, 8, 0, true}}),
    [](const testing::TestParamInfo<TFormCase>& tested) { return std::string(tested.param.What); });

// The CRC of the chunk of that type made right again after an edit.
void FixCrc(std::string& png, const char* type)
{
    const std::size_t at = png.find(type);
    const auto* b = reinterpret_cast<const unsigned char*>(png.data());
    const std::uint32_t length = std::uint32_t(b[at - 4]) << 24 | std::uint32_t(b[at - 3]) << 16 |
                                 std::uint32_t(b[at - 2]) << 8 | b[at - 1];
    const uLong crc = crc32(crc32(0, nullptr, 0), b + at, uInt(length + 4));
    for (int k = 0; k < 4; ++k)
        png[at + 4 + length + std::size_t(k)] = char(crc >> (24 - 8 * k));
}

std::string Jpeg()
{
    std::vector<unsigned char> rgb(16 * 16 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned char>(i * 7);
    std::string out;
    stbi_write_jpg_to_func(
        [](void* to, void* data, int size) {
            static_cast<std::string*>(to)->append(static_cast<const char*>(data),
                                                  std::size_t(size));
        },
        &out, 16, 16, 3, rgb.data(), 90);
    return out;
}

TEST(TextureImage, TellsWholeImagesFromDamagedOnes)
{
    const std::string png = scenefix::WoodPng();
    std::string badCrc = png;
    badCrc[png.find("IDAT") + 10] ^= 1;
    std::string badFilter = png;
    badFilter[png.find("IDAT") + 4 + 2 + 5] = 9;  // the first row's filter byte, stored block
    FixCrc(badFilter, "IDAT");
    const std::string jpeg = Jpeg();
    ASSERT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    struct TCase {
        const char* What;
        std::string Bytes;
        const char* Fault;
    };
    const TCase cases[] = {
        {"PNG", png, ""},
        {"PNG without its end", png.substr(0, png.size() - 12), "PNG data ends early"},
        {"PNG cut in its image data", png.substr(0, png.find("IDAT") + 20), "PNG data ends early"},
        {"PNG with a damaged chunk", badCrc, "PNG chunk IDAT fails its CRC"},
        {"PNG row with no filter", badFilter, "PNG image data does not fit its rows"},
        {"JPEG", jpeg, ""},
        {"JPEG without its end", jpeg.substr(0, jpeg.size() - 2), "JPEG data ends early"},
        {"JPEG cut in its scan", jpeg.substr(0, jpeg.size() / 2 + 100), "JPEG data ends early"},
        {"no image", "TGA bytes", "image is in no format that can be read"},
        {"nothing", "", "image is in no format that can be read"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(ImageFault(c.Bytes), c.Fault);
        const TEmbeddableImage embedded = EmbeddableImage(c.Bytes);
        EXPECT_EQ(embedded.Fault, c.Fault);
        // Whole PNG and JPEG files are embedded as they are.
        EXPECT_EQ(embedded.Bytes, *c.Fault ? "" : c.Bytes);
        EXPECT_EQ(DecodeImage(c.Bytes).Fault.empty(), !*c.Fault);
    }
    EXPECT_EQ(DecodeImage(jpeg).Width, 16);
}

TEST(TextureImage, AnImageTooLargeToDecodeIsStillSeenWhole)
{
    // The preview cannot draw it, but it decodes, so an export embeds it as it is: just over
    // the decoder's limit, and at the largest sides the tests go to (half a gigabyte of rows
    // checked without being held).
    for (const std::uint32_t side : {8193u, 65535u}) {
        SCOPED_TRACE(side);
        const std::string huge = scenefix::HugePng(side);
        EXPECT_EQ(ImageFault(huge), "");
        EXPECT_EQ(EmbeddableImage(huge).Bytes, huge);
        const std::string size = std::to_string(side);
        EXPECT_EQ(DecodeImage(huge).Fault,
                  "image of " + size + " x " + size + " pixels is too large to decode");
    }
}

}  // namespace
