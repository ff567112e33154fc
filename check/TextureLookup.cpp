#include "TextureLookup.h"

#include "Files.h"
#include "Format.h"
#include "TextureFile.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The regular files of folders by lower-case name, each listing kept while its folder's
// modification time is the same. File times are coarse: a listing made within a moment of
// the folder's last change may miss a change in that same moment, so it is not kept.
class TFolderNames {
public:
    std::string Find(const fs::path& folder, const std::string& name)
    {
        std::error_code ec;
        const auto stamp = fs::last_write_time(folder, ec);
        if (ec)
            return {};
        const std::lock_guard lock(FMutex);
        if (FListings.size() > 256 && !FListings.count(folder.string()))
            FListings.clear();  // a bound, not a policy: the listings are cheap to make again
        TListing& listing = FListings[folder.string()];
        if (!listing.Filled || listing.Stamp != stamp ||
            listing.ListedAt - stamp < std::chrono::milliseconds(100)) {
            listing.Names.clear();
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
                if (FileExists(it->path().string()))
                    listing.Names.emplace(AsciiLowerCase(it->path().filename().string()),
                                          it->path().filename().string());
            listing.Stamp = stamp;
            listing.ListedAt = fs::file_time_type::clock::now();
            listing.Filled = true;
        }
        const auto found = listing.Names.find(AsciiLowerCase(name));
        return found == listing.Names.end() ? std::string() : (folder / found->second).string();
    }

private:
    struct TListing {
        bool Filled = false;
        fs::file_time_type Stamp;
        fs::file_time_type ListedAt;
        std::unordered_map<std::string, std::string> Names;
    };
    std::mutex FMutex;
    std::unordered_map<std::string, TListing> FListings;
};

TFolderNames& FolderNames()
{
    static TFolderNames names;
    return names;
}

}  // namespace

TTextureMatch LookUpTexture(const std::string& modelPath, const std::string& storedName)
{
    TTextureMatch match;
    if (modelPath.empty() || storedName.empty())
        return match;
    const fs::path parent = fs::path(modelPath).parent_path();
    const fs::path folder = parent.empty() ? fs::path(".") : parent;
    // The names the export tries, in its order.
    const std::vector<std::string> candidates = TextureNameCandidates(storedName);
    for (const std::string& c : candidates)
        if (FileExists((folder / c).string())) {
            match.Exact = (folder / c).string();
            return match;
        }
    for (const std::string& c : candidates) {
        const fs::path p(c);
        match.CaseOnly = FolderNames().Find(p.has_parent_path() ? folder / p.parent_path() : folder,
                                            p.filename().string());
        if (!match.CaseOnly.empty())
            break;
    }
    return match;
}
