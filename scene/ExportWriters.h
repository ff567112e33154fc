#pragma once
// The writers behind ExportScene; each appends its files and warnings to result.
#include "Export.h"

void WriteGltf(const TScene& scene, const std::string& target, const TExportOptions& options,
               TExportResult& result);
void WriteObj(const TScene& scene, const std::string& target, TExportResult& result);
