// A material's texture, looked up as the export looks it up and decoded as the export decodes it.
#include "ModelCheckParts.h"

#include "TextCodec.h"
#include "TextureFile.h"
#include "TextureImage.h"
#include "zeltmdlib.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// What is wrong with a texture file: its finding's code and message, or no code.
struct TVerdict {
    const char* Code = nullptr;
    std::string Text;
};

// The verdicts on texture files, kept per file and version, so that a folder of models
// sharing one texture decodes it once.
class TDecodeFaults {
public:
    TVerdict Of(const TTextureLookup& file)
    {
        struct stat st;
        if (::stat(file.Path.c_str(), &st) != 0)
            return Decode(file.Path);
        const TKey key{file.Id.Device, file.Id.Inode, std::uint64_t(st.st_size),
                       std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec)};
        {
            const std::lock_guard lock(FMutex);
            if (const auto it = FFaults.find(key); it != FFaults.end())
                return it->second;
        }
        TVerdict verdict = Decode(file.Path);
        // File times are coarse: a file changed again within a moment of its last change may
        // keep its time and size, so a verdict on so fresh a file is not kept.
        const auto changed = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) +
                std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        if (std::chrono::system_clock::now() - changed < std::chrono::milliseconds(100))
            return verdict;
        const std::lock_guard lock(FMutex);
        if (FFaults.size() > 1024)
            FFaults.clear();  // a bound, not a policy: a verdict is only a decode away
        FFaults.emplace(key, verdict);
        return verdict;
    }

private:
    using TKey =
        std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::int64_t, std::int64_t>;

    static TVerdict Decode(const std::string& path)
    {
        const TTextureBytes bytes = ReadTextureFile(path);
        if (!bytes.Fault.empty())
            return {"texture-unreadable", bytes.Fault};
        const std::string fault = ImageFault(bytes.Bytes);
        if (fault.empty())
            return {};
        return {"texture-undecodable", "does not decode (" + fault + ")"};
    }

    std::mutex FMutex;
    std::map<TKey, TVerdict> FFaults;
};

TDecodeFaults& DecodeFaults()
{
    static TDecodeFaults faults;
    return faults;
}

}  // namespace

void CheckTexture(TCheckContext& context, std::int32_t parentNode, const TTmdMaterial& material)
{
    if (material.HasTexture() != 1)
        return;
    std::string name = material.TextureName().substr(0, material.TextureName().find('\0'));
    if (name.empty())
        return;
    const TTextureLookup found = FindTexture(context.FileName(), name);
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::string texture = "texture " + CP932DisplayText(name);
    // The offset of the texture name: after the name, its NUL, the 48 value bytes and HasTexture.
    const std::int64_t at =
        std::int64_t(material.Offset()) + std::int64_t(material.Name().size()) + 1 + 52;
    const auto add = [&](const char* code, std::string message) {
        context.AddChild(code, svWarning, std::move(message), parentNode, &material, at);
    };
    const std::string file = " (" + fs::path(found.Path).filename().string() + ")";
    switch (found.Problem) {
    case tpMissing: add("texture-missing", texture + " is not found beside the model"); return;
    case tpOutside:
        add("texture-outside-folder",
            texture + " leads out of the model's folder; it is not looked up");
        return;
    case tpNotRegular:
    case tpTooLarge:
        add("texture-unreadable", texture + file + " " + TextureProblemText(found.Problem));
        return;
    case tpNone: break;
    }
    const TVerdict verdict = DecodeFaults().Of(found);
    if (verdict.Code)
        add(verdict.Code, texture + file + " " + verdict.Text);
}
