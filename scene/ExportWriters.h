#pragma once
// The writers behind ExportScene; each appends its files and warnings to result.
#include "Export.h"

// rules say which files an output may replace.
void WriteGltf(const TScene& scene, const std::string& target, const TExportOptions& options,
               const TReplaceRules& rules, TExportResult& result);
void WriteObj(const TScene& scene, const std::string& target, const TReplaceRules& rules,
              TExportResult& result);

// The warning for a material's texture file that cannot be read (readFault) or whose image
// does not decode (imageFault).
std::string TextureFaultText(const TSceneMaterial& m, const std::string& readFault,
                             const std::string& imageFault);
