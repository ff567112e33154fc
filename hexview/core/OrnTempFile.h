#pragma once
// Temporary files of the hex view: the buffer file and the scratch files that range
// operations move data through. Their names are never needed, so they are made unnamed
// (O_TMPFILE) in the temporary folder and vanish with the process however it ends. Where
// the file system cannot do that, a file of a random name is created exclusively (never
// opening, following or replacing an existing file or link) with mode 0600 and its name is
// removed at once.
#include "Errors.h"

#include <string>

// An error reported by the operating system; the message is the system's text for errno.
class EOSError : public Exception {
public:
    explicit EOSError(int errorCode);
    int ErrorCode() const noexcept { return FErrorCode; }

protected:
    EOSError(int errorCode, const std::string& message);

private:
    int FErrorCode;
};

// No temporary file could be made in folder: the message names the folder and the reason.
class ETempFileError : public EOSError {
public:
    ETempFileError(int errorCode, const std::string& folder);
};

// Names tried before giving up when every random name is taken.
inline constexpr int TempNameAttempts = 100;

// The temporary folder (TMPDIR trimmed of blanks and control characters, ending in '/').
std::string TempFolderWithDelimiter();

// Temporary folder + 16 random upper-case hex digits + ".tmp".
std::string MakeTempFileName();

// Creates name for reading and writing with O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600, and
// returns the descriptor; raises EOSError (EEXIST when the name is taken).
int CreateTempFile(const std::string& name);

// MakeTempFileName + CreateTempFile, with a new name whenever the name was taken, at most
// TempNameAttempts times. Returns the descriptor and stores the name in name; raises
// ETempFileError.
int CreateUniqueTempFile(std::string& name);

// A temporary file without a name (see above); raises ETempFileError.
int CreateUnnamedTempFile();
