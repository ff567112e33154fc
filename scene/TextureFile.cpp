// Finding a material's texture file beside the model.
#include "TextureFile.h"

#include "TextCodec.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return s;
}

bool IsRegular(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The entry of folder whose name equals name ignoring ASCII letter case, or empty.
fs::path FindIgnoringCase(const fs::path& folder, const std::string& name)
{
    std::error_code ec;
    const std::string wanted = Lower(name);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (Lower(it->path().filename().string()) == wanted && IsRegular(it->path()))
            return it->path();
    return {};
}

}  // namespace

std::string FindTextureFile(const std::string& modelPath, const std::string& storedName)
{
    if (modelPath.empty() || storedName.empty())
        return {};
    const fs::path folder = fs::path(modelPath).parent_path().empty() ? fs::path(".") : fs::path(modelPath).parent_path();
    std::string name = storedName.substr(0, storedName.find('\0'));
    std::replace(name.begin(), name.end(), '\\', '/');

    std::vector<std::string> candidates;
    for (const std::string& text : {name, CP932ToUtf8(name)}) {
        const fs::path p(text);
        if (!p.is_absolute() && !text.empty() && text.find(':') == std::string::npos)
            candidates.push_back(text);
        if (p.has_filename())
            candidates.push_back(p.filename().string());
    }
    for (const std::string& c : candidates)
        if (IsRegular(folder / c))
            return (folder / c).string();
    for (const std::string& c : candidates) {
        const fs::path p(c);
        const fs::path found = FindIgnoringCase(p.has_parent_path() ? folder / p.parent_path() : folder,
                                                p.filename().string());
        if (!found.empty())
            return found.string();
    }
    return {};
}
