// A material's texture file, looked for beside the model.
#include "ModelCheckParts.h"

#include "TextCodec.h"
#include "TextureLookup.h"
#include "zeltmdlib.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

void CheckTexture(TCheckContext& context, std::int32_t parentNode, const TTmdMaterial& material)
{
    if (material.HasTexture() != 1)
        return;
    std::string name = material.TextureName().substr(0, material.TextureName().find('\0'));
    if (name.empty())
        return;
    const TTextureMatch match = LookUpTexture(context.FileName(), name);
    if (!match.Exact.empty())
        return;
    std::replace(name.begin(), name.end(), '\\', '/');
    std::string message = "texture " + CP932DisplayText(name) + " is not found beside the model";
    if (!match.CaseOnly.empty())
        message +=
            "; " + fs::path(match.CaseOnly).filename().string() + " differs only in letter case";
    // The offset of the texture name: after the name, its NUL, the 48 value bytes and HasTexture.
    const std::int64_t at =
        std::int64_t(material.Offset()) + std::int64_t(material.Name().size()) + 1 + 52;
    context.AddChild("texture-missing", svWarning, std::move(message), parentNode, &material, at);
}
