#pragma once
// Temporary files of the hex view: the buffer file and the scratch files that range
// operations move data through. Names are the temporary folder, eight upper-case hex
// digits of the millisecond tick and ".tmp"; files are created exclusively (never opening,
// following or replacing an existing file or link) with mode 0600.
#include "Errors.h"

#include <string>

// An error reported by the operating system; the message is the system's text for errno.
class EOSError : public Exception {
public:
    explicit EOSError(int errorCode);
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

// Temporary folder (trimmed, ending in '/') + GetTickCount32() as %.8X + ".tmp";
// while an entry of that name exists (a dangling link included), reads the tick again.
std::string MakeTempFileName();

// Creates name for reading and writing with O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600, and
// returns the descriptor; raises EOSError (EEXIST when the name is taken).
int CreateTempFile(const std::string& name);

// MakeTempFileName + CreateTempFile, reading the tick again whenever the name was taken
// between the two. Returns the descriptor and stores the name in name.
int CreateUniqueTempFile(std::string& name);
