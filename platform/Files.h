#pragma once
// Files, paths and machine facts the system needs.
#include <cstdint>
#include <string>

// True for an existing regular file (a link to one included).
bool FileExists(const std::string& path);
// Why path is not a regular file, for a message: "no such file", "is a directory", "is a
// named pipe", ...
std::string WhatIsNotAFile(const std::string& path);
// The same for an entry of that st_mode that is neither a regular file nor a link.
std::string WhatIsNotAFile(unsigned mode);
// Size from a directory lookup of any kind of entry; 0 when nothing is found.
std::uint64_t FileSizeOf(const std::string& path);
// The available physical memory in bytes (MemAvailable), saturated at 0xFFFFFFFF.
std::uint32_t GetAvailPhys();

// The text after the last '/'.
std::string ExtractFileName(const std::string& path);
// path with the extension of its file-name part replaced by ext (which includes the dot).
std::string ChangeFileExt(const std::string& path, const std::string& ext);
// Full path of the running executable.
std::string ApplicationExeName();
// The system's temporary folder, with a trailing '/'.
std::string TempFolder();
// Milliseconds of a monotonic clock, wrapping at 32 bits.
std::uint32_t GetTickCount32();
