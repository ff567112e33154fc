// A material's texture file, looked for beside the model.
#include "ModelCheckParts.h"

#include "zeltmdlib.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return text;
}

// A file in folder whose name matches name in any letter case, or "".
std::string CaseInsensitiveMatch(const fs::path& folder, const std::string& name)
{
    std::error_code ec;
    const std::string wanted = Lower(name);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (Lower(it->path().filename().string()) == wanted)
            return it->path().filename().string();
    return {};
}

}  // namespace

void CheckTexture(TCheckContext& context, std::int32_t parentNode, const TTmdMaterial& material)
{
    if (material.HasTexture() != 1)
        return;
    std::string name = material.TextureName().substr(0, material.TextureName().find('\0'));
    if (name.empty())
        return;
    // Tools on Windows write the separators of their own paths.
    std::replace(name.begin(), name.end(), '\\', '/');
    const fs::path folder = fs::path(context.FileName()).parent_path();
    const fs::path texture = folder / fs::path(name);
    std::error_code ec;
    if (fs::is_regular_file(texture, ec))
        return;
    std::string message = "texture " + name + " is not found beside the model";
    const std::string match = CaseInsensitiveMatch(texture.parent_path(), texture.filename().string());
    if (!match.empty())
        message += "; " + match + " differs only in letter case";
    // The offset of the texture name: after the name, its NUL, the 48 value bytes and HasTexture.
    const std::int64_t at = std::int64_t(material.Offset()) + std::int64_t(material.Name().size()) + 1 + 52;
    context.AddChild("texture-missing", svWarning, std::move(message), parentNode, &material, at);
}
