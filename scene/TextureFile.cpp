// Finding a material's texture file beside the model and reading it.
#include "TextureFile.h"

#include "Format.h"
#include "TextCodec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

// Turns the texture name stored in a model into a file on disk, and reads that file whole.
// FindTexture asks TextureNameCandidates for spellings, has PartsInside reduce them to parts below
// the model's folder, and walks them with FindParts, which turns to FindIgnoringCase when an exact
// part is absent. FindIgnoringCase caches folder listings under FMutex, so several threads may
// share one TTextureFolders. ReadTextureFile takes a path and checks the file again itself, since
// it may have changed after the lookup.
std::string TTextureFolders::FindIgnoringCase(const fs::path& folder, const std::string& name)
{
    std::error_code ec;
    const auto stamp = fs::last_write_time(folder, ec);
    if (ec)
        return {};
    const std::lock_guard lock(FMutex);
    // Clearing happens only when a new folder arrives with 257 listings held, so the map never
    // grows past 257. It must come before the reference below is taken, which clear() would leave
    // dangling.
    if (FListings.size() > 256 && !FListings.count(folder.string()))
        FListings.clear();  // a bound, not a policy: the listings are cheap to make again
    TListing& listing = FListings[folder.string()];
    // File times are coarse: a listing made within a moment of the folder's last change may
    // miss a change in that same moment, so it is made again.
    if (!listing.Filled || listing.Stamp != stamp ||
        listing.ListedAt - stamp < std::chrono::milliseconds(100)) {
        listing.Names.clear();
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string entry = it->path().filename().string();
            auto [at, added] = listing.Names.try_emplace(AsciiLowerCase(entry), entry);
            // Directory order is unspecified, so the smallest name wins: of "Wood.png" and
            // "WOOD.PNG", both under the key "wood.png", "WOOD.PNG" is kept.
            if (!added && entry < at->second)
                at->second = entry;
        }
        // This is the time read before listing, so a change made during the listing shows up as a
        // different stamp on the next call.
        listing.Stamp = stamp;
        listing.ListedAt = fs::file_time_type::clock::now();
        listing.Filled = true;
    }
    const auto found = listing.Names.find(AsciiLowerCase(name));
    return found == listing.Names.end() ? std::string() : found->second;
}

TTextureFolders& SharedTextureFolders()
{
    static TTextureFolders folders;
    return folders;
}

namespace {

// The parts of a '/'-separated relative name inside its folder ("." and empty parts dropped,
// ".." taking the part before it back), or nothing when it leads out of the folder.
std::optional<std::vector<std::string>> PartsInside(const std::string& name)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    // The comparison is <= so that the last part is handled too: find gives npos there, min clamps
    // it to the size, and end + 1 then ends the loop. "a//b/../c.png" yields a, c.png; "a/../../b"
    // yields nothing, because the second ".." finds no part left.
    while (begin <= name.size()) {
        const std::size_t end = std::min(name.find('/', begin), name.size());
        const std::string part = name.substr(begin, end - begin);
        if (part == "..") {
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        begin = end + 1;
    }
    return parts;
}

bool Exists(const fs::path& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The entry the parts name below folder, each part as it is or else ignoring letter case.
std::optional<fs::path> FindParts(const fs::path& folder, const std::vector<std::string>& parts,
                                  bool ignoreCase, TTextureFolders& folders)
{
    if (parts.empty())
        return std::nullopt;
    fs::path at = folder;
    for (const std::string& part : parts) {
        // An exact match wins for each part, and there is no going back: if "Tex" exists but lacks
        // the file, a sibling "tex" is not tried. Without ignoreCase the part is appended
        // unchecked and the final Exists decides.
        if (Exists(at / part) || !ignoreCase) {
            at /= part;
            continue;
        }
        const std::string other = folders.FindIgnoringCase(at, part);
        if (other.empty())
            return std::nullopt;
        at /= other;
    }
    if (!Exists(at))
        return std::nullopt;
    return at;
}

}  // namespace

std::vector<std::string> TextureNameCandidates(const std::string& storedName)
{
    std::string name = storedName.substr(0, storedName.find('\0'));
    std::replace(name.begin(), name.end(), '\\', '/');
    std::vector<std::string> candidates;
    for (const std::string& text : {name, CP932ToUtf8(name)}) {
        const fs::path p(text);
        // An absolute name, or one with a colon such as "C:\tex\a.png", gives no relative path,
        // but its last part "a.png" still becomes a candidate. Plain ASCII names appear twice in
        // the list, which only repeats a lookup.
        if (!p.is_absolute() && !text.empty() && text.find(':') == std::string::npos)
            candidates.push_back(text);
        if (p.has_filename())
            candidates.push_back(p.filename().string());
    }
    return candidates;
}

TTextureLookup FindTexture(const std::string& modelPath, const std::string& storedName,
                           TTextureFolders& folders)
{
    TTextureLookup lookup;
    if (modelPath.empty() || storedName.empty())
        return lookup;
    const fs::path parent = fs::path(modelPath).parent_path();
    const fs::path folder = parent.empty() ? fs::path(".") : parent;
    std::vector<std::vector<std::string>> names;
    for (const std::string& c : TextureNameCandidates(storedName)) {
        std::optional<std::vector<std::string>> parts = PartsInside(c);
        // One candidate leading outside ends the whole lookup: "../a.png" is refused even if a.png
        // lies beside the model.
        if (!parts) {
            lookup.Problem = tpOutside;
            return lookup;
        }
        names.push_back(std::move(*parts));
    }
    std::optional<fs::path> found;
    // All candidates are tried exactly before any is tried ignoring case, so an exact bare file
    // name beats a relative path that matches only by case.
    for (bool ignoreCase : {false, true})
        for (std::size_t i = 0; i < names.size() && !found; ++i)
            found = FindParts(folder, names[i], ignoreCase, folders);
    if (!found)
        return lookup;
    lookup.Path = found->string();
    struct stat st;
    // Problem is still tpMissing here, though Path is already set.
    if (::stat(lookup.Path.c_str(), &st) != 0)
        return lookup;  // gone since
    lookup.Id = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    lookup.Size = std::uint64_t(st.st_size);
    lookup.Problem = !S_ISREG(st.st_mode)             ? tpNotRegular
                     : lookup.Size > TextureFileLimit ? tpTooLarge
                                                      : tpNone;
    return lookup;
}

std::string TextureProblemText(TTextureProblem problem)
{
    switch (problem) {
    case tpNone: return {};
    case tpMissing: return "is not beside the model";
    case tpOutside: return "names a file outside the model's folder";
    case tpNotRegular: return "is not a regular file";
    case tpTooLarge: return "is larger than the 256 MB a texture may have";
    }
    return {};
}

TTextureBytes ReadTextureFile(const std::string& path)
{
    TTextureBytes file;
    // Not blocking: a pipe put in the file's place must not hold the export up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file.Fault = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return file;
    }
    // Checking the open descriptor, not the path, ensures that the file examined is the one read.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        file.Fault = TextureProblemText(tpNotRegular);
    } else if (std::uint64_t(st.st_size) > TextureFileLimit) {
        file.Fault = TextureProblemText(tpTooLarge);
    } else {
        file.Id = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
        file.Bytes.resize(std::size_t(st.st_size));
        std::size_t done = 0;
        ssize_t n = 0;
        while (done < file.Bytes.size()) {
            n = ::read(fd, file.Bytes.data() + done, file.Bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means the file ended before its stated size; done then stays short and is
            // reported below.
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        // Files of the kernel's (/proc, /sys) say size 0 and hold more: their size is unknown.
        char more;
        // Once all expected bytes are in, one more is requested: 0 confirms the end, 1 means the
        // file holds more than its size said. An empty regular file passes with no bytes and no
        // fault.
        if (n < 0 || (done == file.Bytes.size() && (n = ::read(fd, &more, 1)) < 0))
            file.Fault = std::string("cannot be read (") + std::strerror(errno) + ")";
        else if (done != file.Bytes.size() || n != 0)
            file.Fault = "changed while it was read, or its size is unknown";
        // A partial read is discarded, so Bytes is empty whenever Fault is set.
        if (!file.Fault.empty())
            file.Bytes.clear();
    }
    ::close(fd);
    return file;
}
