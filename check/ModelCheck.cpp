#include "ModelCheck.h"

#include "ChunkPaths.h"
#include "Errors.h"
#include "FailedLoad.h"
#include "Files.h"
#include "ModelCheckParts.h"
#include "Scene.h"
#include "zeltmdlib.h"

#include <algorithm>

int TCheckReport::Count(TCheckSeverity Severity) const
{
    return static_cast<int>(
        std::count_if(Findings.begin(), Findings.end(),
                      [&](const TCheckFinding& f) { return f.Severity == Severity; }));
}

const char* SeverityName(TCheckSeverity Severity)
{
    switch (Severity) {
    case svError: return "error";
    case svWarning: return "warning";
    case svInfo: return "info";
    }
    return "error";
}

TCheckReport CheckLoadedModel(const TTmd& tmd, const std::string& fileName)
{
    // Textures are looked up by the check itself (CheckTexture.cpp), so the scene needs no path.
    return CheckLoadedModel(tmd, BuildScene(tmd, std::string()), fileName);
}

TCheckReport CheckLoadedModel(const TTmd& tmd, const TScene& scene, const std::string& fileName,
                              std::int64_t fileSize)
{
    TCheckReport report;
    report.FileName = fileName;
    report.Loaded = true;
    const TChunkTable table(tmd.Chunks());
    if (fileSize < 0)
        fileSize = std::int64_t(FileSizeOf(fileName));
    TCheckContext context(tmd, table, scene, fileName, fileSize, report.Findings);
    CheckChunks(context);
    CheckTransforms(context);
    std::stable_sort(
        report.Findings.begin(), report.Findings.end(),
        [](const TCheckFinding& a, const TCheckFinding& b) { return a.Offset < b.Offset; });
    return report;
}

// Below this size a file is loaded through the buffered file stream.
constexpr std::uint64_t SmallFileBytes = 1 << 20;

TCheckReport CheckModelFile(TTmd& tmd, const std::string& fileName)
{
    std::string error;
    bool loaded = false;
    try {
        // Small files are read, not mapped: mapping and unmapping a file stalls every thread
        // of the process, and a folder is checked on all cores, many files a millisecond.
        tmd.LoadFromFile(fileName, FileSizeOf(fileName) < SmallFileBytes ? lpFile : lpAuto);
        loaded = true;
    } catch (const std::exception& e) {
        error = ErrorText(e);
    }
    // Only a failure of the load is a finding; one of the check itself goes to the caller.
    if (loaded)
        return CheckLoadedModel(tmd, fileName);
    TCheckReport report;
    report.FileName = fileName;
    report.Findings = FailedLoadFindings(tmd, fileName, error);
    return report;
}
