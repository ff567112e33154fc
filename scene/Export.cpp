/*
 * Hands an export to the writer for the chosen format, and maps formats to names, extensions and
 * output paths. ExportScene collects the files no output may replace, then passes those rules and
 * one result to WriteObj or WriteGltf to fill in. The name and extension lookups share one table,
 * so a new format needs a row there as well as a branch in ExportScene.
 */
#include "Export.h"

#include "ExportWriters.h"

#include <filesystem>

TExportResult ExportScene(const TScene& scene, const std::string& target,
                          const TExportOptions& options)
{
    TExportResult result;
    result.Report = scene.Report;
    TReplaceRules rules;
    // Only a pointer to the caller's list; the scene's own files are added to the rules
    // separately.
    rules.SharedInputs = &options.Inputs;
    rules.ReplaceWriteProtected = options.ReplaceWriteProtected;
    rules.AddInput(scene.ModelPath);
    for (const TSceneMaterial& m : scene.Materials)
        if (!m.TexturePath.empty())
            rules.AddInput(m.TexturePath);
    if (options.Format == efObj)
        WriteObj(scene, target, rules, result);
    else
        WriteGltf(scene, target, options, rules, result);
    return result;
}

std::string TextureFaultText(const TSceneMaterial& m, const std::string& readFault,
                             const std::string& imageFault)
{
    return "texture " + m.TexturePath + " of material " + m.Name + " " +
           (readFault.empty() ? "does not decode (" + imageFault + ")" : readFault) +
           "; the material has no texture";
}

namespace {

struct TFormatName {
    TExportFormat Format;
    const char* Name;
    const char* Extension;
};

constexpr TFormatName FormatNames[] = {
    {efGlb, "glb", ".glb"}, {efGltf, "gltf", ".gltf"}, {efObj, "obj", ".obj"}};

}  // namespace

const char* ExportExtension(TExportFormat format)
{
    for (const TFormatName& f : FormatNames)
        if (f.Format == format)
            return f.Extension;
    return ".glb";
}

std::optional<TExportFormat> ExportFormatNamed(const std::string& name)
{
    for (const TFormatName& f : FormatNames)
        if (name == f.Name)
            return f.Format;
    return std::nullopt;
}

std::string ExportFileName(const std::string& input, const std::string& outDir,
                           TExportFormat format)
{
    const std::filesystem::path in(input);
    const std::filesystem::path folder =
        outDir.empty() ? in.parent_path() : std::filesystem::path(outDir);
    // Only the last extension is replaced: a.b.tmd becomes a.b.glb.
    return (folder / in.filename()).replace_extension(ExportExtension(format)).string();
}
