#pragma once
// Import: the meshes of a glTF 2.0 file (.glb, or .gltf with its buffers) put into a copy of
// the model they were exported from. It is the export's inverse, reading for reading, with
// the same options: export then import with the same options gives the base's bytes back.
// Every chunk it does not replace is copied byte for byte from the base, the sizes of the
// enclosing chunks are written anew, and the output is written whole or not at all, and
// only when it loads with our reader and checks with no error the base did not have.
// No toolkit in here.
#include "Errors.h"
#include "Scene.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

struct TImportOptions {
    // The readings the export was made with (--mesh-space, --uv-origin, --skin, --bone-ref,
    // --material-base, ...): the same defaults as the export's.
    TSceneOptions Scene;
    // Replace an output the user may not write (velmaro-import --force).
    bool ReplaceWriteProtected = false;
    // Called now and then with the bytes done of the output's total; may be empty.
    std::function<void(std::uint64_t done, std::uint64_t total)> Progress;
};

struct TImportReport {
    std::vector<std::string> Replaced;   // base meshes given the glTF's data (some list changed)
    std::vector<std::string> Unchanged;  // base meshes matched whose data the glTF left as it was
    std::vector<std::string> Kept;       // base meshes without a counterpart in the glTF
    std::vector<std::string> LeftOut;    // glTF meshes without a counterpart in the base
    std::vector<std::string> Warnings;   // one English line each
};

enum TImportFailure : std::uint8_t {
    ifLoad,            // the base model or the glTF file cannot be read
    ifImport,          // the new model cannot be made or written
    ifWriteProtected,  // the output is write-protected (ReplaceWriteProtected replaces it)
};

// An import that could not be completed; the message names the file and the reason. Nothing
// was written.
class EImportError : public Exception {
public:
    EImportError(TImportFailure failure, const std::string& file, const std::string& reason)
        : Exception(file + ": " + reason), FFailure(failure), FFile(file), FReason(reason)
    {}
    // A message that names its file already.
    EImportError(TImportFailure failure, const std::string& message)
        : Exception(message), FFailure(failure)
    {}
    TImportFailure Failure() const { return FFailure; }
    // The file at fault and what is wrong with it; File() is empty where Message() says both.
    const std::string& File() const { return FFile; }
    const std::string& Reason() const { return FReason; }

private:
    TImportFailure FFailure;
    std::string FFile;
    std::string FReason;
};

// Writes outPath: basePath (.TMD or .PRT) with the meshes of gltfPath put in place of the
// base meshes of the same names. Refuses to write over basePath or gltfPath (or a .bin it
// reads). Raises EImportError; fills report as it goes.
void ImportModel(const std::string& basePath, const std::string& gltfPath,
                 const std::string& outPath, const TImportOptions& options, TImportReport& report);
// The same with the glTF's bytes in memory (a .glb, or JSON whose buffers are data URIs);
// gltfName is the name messages give it.
void ImportModelFromBytes(const std::string& basePath, std::span<const std::uint8_t> gltf,
                          const std::string& gltfName, const std::string& outPath,
                          const TImportOptions& options, TImportReport& report);
