#pragma once
// A file that takes a name's place only when it is whole: written as a new file beside the
// name and renamed over it at the end. A link at the name is replaced, never followed; a
// failure, or a terminating signal once RemoveReplacementsOnSignals is in place, leaves the
// old file as it was and no new one behind.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TFileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool operator==(const TFileIdentity&) const = default;
};
// The file at path (links followed), or nothing when there is none.
std::optional<TFileIdentity> FileIdentity(const std::string& path);

struct TNamedFile {
    TFileIdentity Identity;
    std::string Name;  // as the user named it, for messages
};

// What a replacement must respect: files it may never replace (the inputs of the run), and
// whether a file the user may not write is replaced all the same.
struct TReplaceRules {
    std::vector<TNamedFile> Inputs;
    const std::vector<TNamedFile>* SharedInputs = nullptr;  // more of them, kept by the caller
    bool ReplaceWriteProtected = false;
    // Adds the file at path to Inputs when there is one.
    void AddInput(const std::string& path);
};

// rkCannotReplace: write-protected where even ReplaceWriteProtected could not replace it.
enum TRefusalKind { rkNone, rkSameAsInput, rkNotRegular, rkWriteProtected, rkCannotReplace };
struct TRefusal {
    TRefusalKind Kind = rkNone;
    std::string Reason;  // a message's end: "is the same file as the input NAME", ...
    explicit operator bool() const { return Kind != rkNone; }
};
// Whether rules forbid replacing target, and why. Only a regular file or a link is ever
// replaced: a device, a named pipe, a socket or a folder at the name is refused.
TRefusal RefusalToReplace(const std::string& target, const TReplaceRules& rules);

class TFileReplacement {
public:
    explicit TFileReplacement(std::string target) : FTarget(std::move(target)) {}
    // Removes the new file unless it was published.
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    // Creates the new file beside the target, open for reading and writing, with the
    // permissions a regular file at the target has (else 0666 less the umask). 0 or errno.
    int Create();
    int Fd() const { return FFd; }
    // Closes the new file; 0 or errno.
    int Close();
    // Renames the closed file over the target; 0 or errno.
    int Publish();
    const std::string& Target() const { return FTarget; }
    // The new file's name until it is published.
    const std::string& TempPath() const { return FTemp; }

private:
    std::string FTarget;
    std::string FTemp;
    int FFd = -1;
    int FSlot = -1;  // its place among the names a signal removes
};

// From now on SIGTERM, SIGINT and SIGHUP remove every new file not yet published and then
// end the process with the signal as before. SIGXFSZ is ignored, so that a write beyond
// RLIMIT_FSIZE fails with EFBIG and is reported instead of ending the process.
void RemoveReplacementsOnSignals();
