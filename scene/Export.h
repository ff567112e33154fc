#pragma once
// Export of a scene to glTF 2.0 (.glb, or .gltf with .bin) and to OBJ with MTL. Every file
// is written to a temporary file beside its target and renamed over it at the end, so a
// failed export leaves no half-written file. No toolkit in here.
#include "Errors.h"
#include "FileReplacement.h"
#include "Scene.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

enum TExportFormat : std::uint8_t { efGlb, efGltf, efObj };

struct TExportOptions {
    TExportFormat Format = efGlb;
    // No output replaces an input: these files, the scene's model and its textures.
    std::vector<TNamedFile> Inputs;
    // Whether an output the user may not write is replaced all the same.
    bool ReplaceWriteProtected = false;
};

// An export that could not be completed; the message names the file and the reason.
class EExportError : public Exception {
public:
    EExportError(const std::string& file, const std::string& reason)
        : Exception(file + ": " + reason)
    {}
};

// An output left alone because the user may not write it.
class EOutputWriteProtected : public EExportError {
public:
    using EExportError::EExportError;
};

struct TExportResult {
    std::vector<std::string> Files;  // the files written, the main one first
    TSceneReport Report;             // the scene's warnings, then the export's own
};

// Writes scene to target (the .glb, .gltf or .obj path; .bin or .mtl go beside it).
// Raises EExportError.
TExportResult ExportScene(const TScene& scene, const std::string& target,
                          const TExportOptions& options);

// The extension of a format, with its dot.
const char* ExportExtension(TExportFormat format);
// The format named "glb", "gltf" or "obj", or nothing.
std::optional<TExportFormat> ExportFormatNamed(const std::string& name);
// The output path for input: in outDir (empty: the input's folder), named after the input
// with the format's extension.
std::string ExportFileName(const std::string& input, const std::string& outDir,
                           TExportFormat format);
