#pragma once
// Writes bytes of the hex view's data to a file a person chose.
#include "FileReplacement.h"

#include <cstdint>
#include <string>

class TOrnByteStore;

// Writes bytes first..last of the store's data (none when last < first) to fileName. A file
// there (or a link) is replaced by a new file written beside it and renamed over it at the
// end, so that a link is never followed and a failed save leaves the old file as it was; a
// pipe or a device is written into. Raises EFOpenError when the file cannot be created or
// may not be replaced under rules (a write-protected file, an input), EWriteError when a
// write fails. A pipe without a reader is refused at once (EFOpenError) rather than waited on.
void SaveStoreBytes(TOrnByteStore& store, std::int32_t first, std::int32_t last,
                    const std::string& fileName, const TReplaceRules& rules = {});
