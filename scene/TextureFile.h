#pragma once
// Finding a material's texture file beside the model.
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Folder listings shared by the lookups of one batch of exports, so that a folder of many
// models is read once and not once per texture whose name differs in letter case. Safe on
// any thread; meant for one run, as it does not see files added later.
class TTextureFolders {
public:
    // The path of the regular file in folder whose name equals name ignoring ASCII letter
    // case, or empty.
    std::string FindIgnoringCase(const std::string& folder, const std::string& name);

private:
    std::mutex FMutex;
    std::unordered_map<std::string, std::unordered_multimap<std::string, std::string>> FListings;
};

// The names a stored texture name is looked up by beside the model, in order: as a relative
// path ('\' read as '/'), then by its file-name part alone; each as stored, then decoded
// from CP932.
std::vector<std::string> TextureNameCandidates(const std::string& storedName);

// The path of the file a stored texture name means, or empty when there is none. The name
// is looked up in the model's folder: as a relative path ('\' read as '/'), then by its
// file-name part alone; each as stored, then decoded from CP932, then ignoring letter case
// (names written on systems whose file names ignore case). folders, when given, keeps the
// folder listings for further lookups.
std::string FindTextureFile(const std::string& modelPath, const std::string& storedName,
                            TTextureFolders* folders = nullptr);
