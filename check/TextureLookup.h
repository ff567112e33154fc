#pragma once
// A material's texture file as the export finds it beside the model, and whether it was
// found only by ignoring letter case. Folder listings for the case-blind lookup are kept while
// the folder stays unchanged, so that a folder of many models naming a missing texture is not
// listed once per model.
#include <string>

struct TTextureMatch {
    std::string Exact;  // the file, found as stored (or decoded from CP932, or by its name alone)
    std::string CaseOnly;  // else a file whose name differs only in letter case
};

TTextureMatch LookUpTexture(const std::string& modelPath, const std::string& storedName);
