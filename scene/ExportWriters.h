#pragma once
// The writers behind ExportScene; each appends its files and warnings to result.
#include "Export.h"

void WriteGltf(const TScene& scene, const std::string& target, const TExportOptions& options,
               TExportResult& result);
void WriteObj(const TScene& scene, const std::string& target, TExportResult& result);

// The warning for a material's texture file that cannot be read (readFault) or whose image
// does not decode (imageFault).
std::string TextureFaultText(const TSceneMaterial& m, const std::string& readFault,
                             const std::string& imageFault);
