#pragma once
// Finding a material's texture file beside the model and reading it. The export, the model
// check and the preview all look textures up here, so they agree on every file.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The most bytes a texture file may have; larger files are reported and left out.
constexpr std::uint64_t TextureFileLimit = std::uint64_t(256) << 20;

// Folder listings for the lookups that ignore letter case, so that a folder of many models
// is read once and not once per texture. A listing is kept while its folder's modification
// time stays the same. Safe on any thread.
class TTextureFolders {
public:
    // The name of the entry in folder whose name equals name ignoring ASCII letter case (the
    // first in byte order when several do), or empty.
    std::string FindIgnoringCase(const std::filesystem::path& folder, const std::string& name);

private:
    struct TListing {
        bool Filled = false;
        std::filesystem::file_time_type Stamp;
        std::filesystem::file_time_type ListedAt;
        std::unordered_map<std::string, std::string> Names;  // lower-case name -> first name
    };
    std::mutex FMutex;
    std::unordered_map<std::string, TListing> FListings;
};

// The listings shared by everything in the process that has none of its own.
TTextureFolders& SharedTextureFolders();

enum TTextureProblem : std::uint8_t {
    tpNone,        // a regular file within TextureFileLimit
    tpMissing,     // no such file in the model's folder
    tpOutside,     // the name leads out of the model's folder; not looked up
    tpNotRegular,  // a folder, device, pipe, ...
    tpTooLarge,    // more than TextureFileLimit bytes
};

// Which file a texture is: the same file under several names is one file.
struct TTextureFileId {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    auto operator<=>(const TTextureFileId&) const = default;
};

struct TTextureLookup {
    TTextureProblem Problem = tpMissing;
    std::string Path;  // the entry found (also when it cannot be used), or empty
    TTextureFileId Id;
    std::uint64_t Size = 0;
    bool Found() const { return Problem == tpNone; }
};

// The names a stored texture name is looked up by in the model's folder, in order: as a
// relative path ('\' read as '/'), then by its file-name part alone; each as stored, then
// decoded from CP932.
std::vector<std::string> TextureNameCandidates(const std::string& storedName);

// The file a stored texture name means. The candidates are looked for in the model's folder
// (and the subfolders they name inside it), first as they are, then ignoring letter case in
// every part (names written on systems whose file names ignore case). A name whose relative
// path leads out of the folder is not looked up at all. Links are followed.
TTextureLookup FindTexture(const std::string& modelPath, const std::string& storedName,
                           TTextureFolders& folders = SharedTextureFolders());

// One line for a lookup that found nothing usable: "is not beside the model", ...
std::string TextureProblemText(TTextureProblem problem);

struct TTextureBytes {
    std::string Bytes;
    TTextureFileId Id;
    std::string Fault;  // empty, or why the file cannot be read ("is not a regular file", ...)
};

// The whole file, when it is a regular file of at most TextureFileLimit bytes.
TTextureBytes ReadTextureFile(const std::string& path);
