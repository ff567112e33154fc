#include "Export.h"

#include "ExportWriters.h"

#include <filesystem>

TExportResult ExportScene(const TScene& scene, const std::string& target, const TExportOptions& options)
{
    TExportResult result;
    result.Report = scene.Report;
    if (options.Format == efObj)
        WriteObj(scene, target, result);
    else
        WriteGltf(scene, target, options, result);
    return result;
}

const char* ExportExtension(TExportFormat format)
{
    switch (format) {
    case efGlb: return ".glb";
    case efGltf: return ".gltf";
    case efObj: return ".obj";
    }
    return "";
}

std::optional<TExportFormat> ExportFormatNamed(const std::string& name)
{
    for (TExportFormat f : {efGlb, efGltf, efObj})
        if (name == ExportExtension(f) + 1)
            return f;
    return std::nullopt;
}

std::string ExportFileName(const std::string& input, const std::string& outDir, TExportFormat format)
{
    const std::filesystem::path in(input);
    const std::filesystem::path folder = outDir.empty() ? in.parent_path() : std::filesystem::path(outDir);
    return (folder / in.filename()).replace_extension(ExportExtension(format)).string();
}
