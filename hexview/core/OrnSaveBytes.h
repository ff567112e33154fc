#pragma once
// Writes bytes of the hex view's data to a file a person chose.
#include <cstdint>
#include <string>

class TOrnByteStore;

// Writes bytes first..last of the store's data (none when last < first) to fileName,
// replacing the file. Raises EFOpenError when it cannot be created and EWriteError when a
// write fails; a regular file left half written is removed. A pipe without a reader is
// refused at once (EFOpenError) rather than waited on.
void SaveStoreBytes(TOrnByteStore& store, std::int32_t first, std::int32_t last,
                    const std::string& fileName);
