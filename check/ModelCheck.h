#pragma once
// The model check: what in a file is doubtful although the reader takes it, as findings
// with a stable code, a severity, a message, the chunk's path as the chunk tree shows it and
// a file offset. The check only looks: what is loaded and shown elsewhere stays the same.
#include <cstdint>
#include <string>
#include <vector>

class TTmd;
class TTmdChunk;
struct TScene;

enum TCheckSeverity : int { svError = 0, svWarning = 1, svInfo = 2 };

struct TCheckFinding {
    std::string Code;  // kebab-case, listed in docs/checks.md
    TCheckSeverity Severity = svError;
    std::string Message;
    // Chunk names from the top level down, "/" between them; a name that occurs more than
    // once among its siblings carries its index among them: GEOMETRY[2].
    std::string Path;
    std::int64_t Offset = 0;           // the file offset the finding points at
    const TTmdChunk* Chunk = nullptr;  // in the model checked; none after a failed load
};

struct TCheckReport {
    std::string FileName;
    bool Loaded = false;
    std::vector<TCheckFinding> Findings;  // by offset; a failed load first

    int Count(TCheckSeverity Severity) const;
};

// Checks a model that was loaded from fileName; textures are looked for beside it.
TCheckReport CheckLoadedModel(const TTmd& tmd, const std::string& fileName);
// The same with the model's scene built already (its texture paths are not read), and the
// size of the bytes it was read from when they are not the file's (-1: the file's).
TCheckReport CheckLoadedModel(const TTmd& tmd, const TScene& scene, const std::string& fileName,
                              std::int64_t fileSize = -1);

// Loads fileName into tmd and checks it. A failed load is reported, not raised: the file is
// read once more with the failure's place recorded (the offset of the failing read and the
// chunks open there). An error of the check itself (out of memory) is raised.
TCheckReport CheckModelFile(TTmd& tmd, const std::string& fileName);

const char* SeverityName(TCheckSeverity Severity);
// An offset as findings show it: "0x" and upper-case hex digits.
std::string HexOffset(std::int64_t offset);
