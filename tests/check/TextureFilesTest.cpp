// One table of texture files, each through the export, the model check and the preview: they
// find the same file, read it on the same terms and decode it the same way.
#include "TempFolder.h"
#include "CheckTestSupport.h"
#include "Export.h"
#include "PreviewScene.h"
#include "PreviewTexture.h"
#include "SceneFixtures.h"
#include "StderrCapture.h"
#include "TextureImage.h"
#include "zeltmdlib.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

namespace fs = std::filesystem;
using checktest::TTempFolder;
using json = nlohmann::json;

// One row of the table. Warning and Code are set together or left empty together: the export
// reports by kind, the check by code, and the test takes a missing Warning to mean that the image
// must be embedded and drawn.
struct TTextureCase {
    const char* What;
    std::string Stored;                                 // the material's texture name
    // Runs after the model's folder is made and before the model is written. The folder's parent
    // is the test's own temporary folder, so a row may also put files beside the model's folder.
    std::function<void(const fs::path& folder)> Write;  // the model's folder, inside a private one
    // What the three make of it: nothing for a texture that is used.
    std::optional<TSceneWarningKind> Warning;
    const char* Code;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of its raw bytes.
void PrintTo(const TTextureCase& c, std::ostream* os)
{
    *os << c.What;
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    WriteTextFile(path, bytes);
}

// The named pipe has no writer, so a plain blocking open for reading would hang the test instead
// of failing it.
const TTextureCase Cases[] = {
    {"png_beside_the_model", "face.png",
     [](const fs::path& f) { WriteBytes(f / "face.png", scenefix::WoodPng()); }, std::nullopt,
     nullptr},
    {"png_in_a_subfolder", "maps\\face.png",
     [](const fs::path& f) { WriteBytes(f / "maps" / "face.png", scenefix::WoodPng()); },
     std::nullopt, nullptr},
    {"windows_path_in_another_letter_case", "D:\\Art\\Face.PNG",
     [](const fs::path& f) { WriteBytes(f / "face.png", scenefix::WoodPng()); }, std::nullopt,
     nullptr},
    {"tga_without_the_footer", "face.tga",
     [](const fs::path& f) {
         WriteBytes(f / "face.tga", scenefix::TgaImage({10, 24}));
     },
     std::nullopt, nullptr},
    {"tga_colour_mapped_top_left_with_footer", "face.tga",
     [](const fs::path& f) {
         WriteBytes(f / "face.tga", scenefix::TgaImage({1, 8, 24, true, true}));
     },
     std::nullopt, nullptr},
    {"name_leading_out_of_the_folder", "..\\private\\face.png",
     [](const fs::path& f) {
         // The file really exists, so the expected finding comes from where the name leads and not
         // from a missing file.
         WriteBytes(f.parent_path() / "private" / "face.png", scenefix::WoodPng());
     },
     wkTextureOutside, "texture-outside-folder"},
    {"missing", "face.png", [](const fs::path&) {}, wkTextureMissing, "texture-missing"},
    {"named_pipe", "face.png", [](const fs::path& f) { ::mkfifo((f / "face.png").c_str(), 0600); },
     wkTextureUnreadable, "texture-unreadable"},
    {"folder", "face.png", [](const fs::path& f) { fs::create_directories(f / "face.png"); },
     wkTextureUnreadable, "texture-unreadable"},
    {"larger_than_the_limit", "face.png",
     [](const fs::path& f) {
         // resize_file needs an existing file, so an empty one is created first.
         std::ofstream(f / "face.png").close();
         fs::resize_file(f / "face.png", TextureFileLimit + 1);  // sparse: no disk
     },
     wkTextureUnreadable, "texture-unreadable"},
    {"png_that_ends_early", "face.png",
     [](const fs::path& f) {
         const std::string png = scenefix::WoodPng();
         // A PNG's closing chunk takes 12 bytes, so cutting 30 also removes 18 bytes of what comes
         // before it, while the signature at the start stays.
         WriteBytes(f / "face.png", png.substr(0, png.size() - 30));
     },
     wkTextureUndecodable, "texture-undecodable"},
    {"tga_short_of_pixels", "face.tga",
     [](const fs::path& f) {
         const std::string tga = scenefix::TgaImage({2, 32});
         WriteBytes(f / "face.tga", tga.substr(0, tga.size() - 4));
     },
     wkTextureUndecodable, "texture-undecodable"},
    {"no_image_at_all", "face.png", [](const fs::path& f) { WriteBytes(f / "face.png", "text"); },
     wkTextureUndecodable, "texture-undecodable"},
};

class TextureFiles : public testing::TestWithParam<TTextureCase> {};

// Writes the row's file and a model naming it, then runs the check, the export and the preview on
// that model and compares their verdicts. For a texture that is used, it goes on to compare
// pixels.
TEST_P(TextureFiles, ExportCheckAndPreviewAgree)
{
    const TTextureCase& c = GetParam();
    TTempFolder top;
    const fs::path folder = fs::path(top.Path()) / "model";
    fs::create_directories(folder);
    c.Write(folder);
    tmdwrite::TSynthModel model = scenefix::TexturedModel();
    model.Materials[0].Texture = c.Stored;
    const std::string file = top.Write("model/model.TMD", tmdwrite::ModelBytes(model));

    // Must start before the check and be read after the preview has decoded, so that all three are
    // covered.
    TStderrCapture stderrText;
    TTmd tmd;
    const TCheckReport report = CheckModelFile(tmd, file);
    // Export and preview share this one scene, so a difference between them can't come from
    // building it twice.
    const TScene scene = BuildScene(tmd, file);
    const std::string glb = (folder / "out.glb").string();
    const TExportResult exported = ExportScene(scene, glb, {});
    const TPreviewScene preview = PreviewSceneOf(scene);
    ASSERT_FALSE(preview.Meshes.empty());
    // No path and a failed decode both end as a null image, which is what the isNull comparison
    // below relies on.
    const QImage drawn = preview.Meshes[0].TexturePath.empty()
                             ? QImage()
                             : PreviewTextureImage(preview.Meshes[0].TexturePath);
    // Nothing of a decoder's or a toolkit's reaches the terminal.
    EXPECT_EQ(stderrText.Text(), "");

    // The check: exactly the finding about the texture (the fixture's mesh item has no
    // transform object, which is noted apart).
    std::vector<std::string> codes;
    for (const TCheckFinding& f : report.Findings)
        if (f.Code != "unpaired-item")
            codes.push_back(f.Code);
    // Comparing whole lists also catches a finding reported twice or an unexpected second code.
    EXPECT_EQ(codes, c.Code ? std::vector<std::string>{c.Code} : std::vector<std::string>{});

    // The export: exactly the warning, and the image only when it is used.
    std::vector<TSceneWarningKind> kinds;
    for (const TSceneWarning& w : exported.Report.Warnings)
        kinds.push_back(w.Kind);
    EXPECT_EQ(kinds, c.Warning ? std::vector<TSceneWarningKind>{*c.Warning}
                               : std::vector<TSceneWarningKind>{});
    const std::string bytes = ReadTextFile(glb);
    std::uint32_t jsonLength = 0;
    // Guards the fixed offsets below: a GLB has a 12-byte header, then the JSON chunk's length at
    // 12, its type at 16 and its text from 20.
    ASSERT_GT(bytes.size(), 20u);
    std::memcpy(&jsonLength, bytes.data() + 12, 4);
    const json doc = json::parse(bytes.substr(20, jsonLength));
    EXPECT_EQ(doc.contains("images"), !c.Warning);
    EXPECT_EQ(drawn.isNull(), c.Warning.has_value());
    if (c.Warning)
        return;

    // The pixels embedded and drawn are those of the file.
    const std::string source = ReadTextFile(scene.Materials[0].TexturePath);
    const TImagePixels want = DecodeImage(source);
    ASSERT_EQ(want.Fault, "");
    const json& view = doc["bufferViews"][doc["images"][0]["bufferView"].get<int>()];
    // Skips the binary chunk's own 8-byte header. With a jsonLength of 1000 that header is at 1020
    // and the data starts at 1028, from where byteOffset counts.
    const std::string bin = bytes.substr(20 + jsonLength + 8);
    // Decoded pixels are compared, not file bytes, because core glTF images are PNG or JPEG and a
    // TGA can't be embedded as it is.
    EXPECT_EQ(DecodeImage(bin.substr(view["byteOffset"], view["byteLength"])).Rgba, want.Rgba);
    // This format keeps the bytes in R, G, B, A order on any platform, so rows can be compared
    // with memcmp.
    const QImage rgba = drawn.convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(rgba.width(), want.Width);
    // Goes through scanLine row by row, as QImage owns its row layout. In the packed Rgba, row 2
    // of a 16-pixel-wide image starts at 2 * 16 * 4 = 128.
    for (int y = 0; y < rgba.height(); ++y)
        EXPECT_EQ(
            std::memcmp(rgba.constScanLine(y), want.Rgba.data() + std::size_t(y) * rgba.width() * 4,
                        std::size_t(rgba.width()) * 4),
            0)
            << "row " << y;
}

// What becomes the end of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, TextureFiles, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<TTextureCase>& tested) {
                             return std::string(tested.param.What);
                         });

}  // namespace
