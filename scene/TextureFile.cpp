// Finding a material's texture file beside the model.
#include "TextureFile.h"

#include "Files.h"
#include "Format.h"
#include "TextCodec.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The names in folder, keyed by their lower-case form.
std::unordered_multimap<std::string, std::string> Listing(const fs::path& folder)
{
    // A multimap, since on a file system that tells case apart "Tex.bmp" and "tex.bmp" can stand
    // side by side and share one key.
    std::unordered_multimap<std::string, std::string> names;
    // With the error code overloads a missing or unreadable folder does not throw: the loop ends
    // and the names read so far, perhaps none, are returned.
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        names.emplace(AsciiLowerCase(name), name);
    }
    return names;
}

std::string FirstRegular(const fs::path& folder,
                         const std::unordered_multimap<std::string, std::string>& names,
                         const std::string& name)
{
    const auto [first, last] = names.equal_range(AsciiLowerCase(name));
    for (auto it = first; it != last; ++it)
        if (FileExists((folder / it->second).string()))
            return (folder / it->second).string();
    return {};
}

}  // namespace

std::string TTextureFolders::FindIgnoringCase(const std::string& folder, const std::string& name)
{
    // Held while the folder is read too, so two threads asking for the same new folder read it
    // once. An empty listing is kept like any other.
    std::lock_guard lock(FMutex);
    auto it = FListings.find(folder);
    if (it == FListings.end())
        it = FListings.emplace(folder, Listing(folder)).first;
    return FirstRegular(folder, it->second, name);
}

std::vector<std::string> TextureNameCandidates(const std::string& storedName)
{
    std::string name = storedName.substr(0, storedName.find('\0'));
    std::replace(name.begin(), name.end(), '\\', '/');
    std::vector<std::string> candidates;
    for (const std::string& text : {name, CP932ToUtf8(name)}) {
        const fs::path p(text);
        // "C:/tex/a.bmp" counts as relative on POSIX, hence the test for ':'; such a name is
        // looked up by "a.bmp" alone. Joining an absolute path to the model's folder would drop
        // that folder.
        if (!p.is_absolute() && !text.empty() && text.find(':') == std::string::npos)
            candidates.push_back(text);
        if (p.has_filename())
            candidates.push_back(p.filename().string());
    }
    return candidates;
}

std::string FindTextureFile(const std::string& modelPath, const std::string& storedName,
                            TTextureFolders* folders)
{
    if (modelPath.empty() || storedName.empty())
        return {};
    // A bare "model.tmd" has an empty parent path, which cannot be listed as a folder; "." can.
    const fs::path folder = fs::path(modelPath).parent_path().empty()
                                ? fs::path(".")
                                : fs::path(modelPath).parent_path();
    const std::vector<std::string> candidates = TextureNameCandidates(storedName);
    for (const std::string& c : candidates)
        if (FileExists((folder / c).string()))
            return (folder / c).string();
    // Runs after the exact pass over all candidates, so an exact match of a later candidate wins
    // over an earlier one that differs in case. Just the last part is matched ignoring case; the
    // folders before it are used as spelled.
    for (const std::string& c : candidates) {
        const fs::path p(c);
        const fs::path in = p.has_parent_path() ? folder / p.parent_path() : folder;
        const std::string found =
            folders ? folders->FindIgnoringCase(in.string(), p.filename().string())
                    : FirstRegular(in, Listing(in), p.filename().string());
        if (!found.empty())
            return found;
    }
    return {};
}
