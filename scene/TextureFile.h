#pragma once
// Finding a material's texture file beside the model.
#include <string>

// The path of the file a stored texture name means, or empty when there is none. The name
// is looked up in the model's folder: as a relative path ('\' read as '/'), then by its
// file-name part alone; each as stored, then decoded from CP932, then ignoring letter case
// (names written on systems whose file names ignore case).
std::string FindTextureFile(const std::string& modelPath, const std::string& storedName);
