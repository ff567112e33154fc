#pragma once
// Settings of the tools around the hex view. A setting nobody changed is not written, so
// the designed settings file stays as it was.
#include "IniFile.h"

#include <string>

inline const char* const SectionView = "view";
inline const char* const SectionSearch = "search";

inline std::string Flag(bool on)
{
    return on ? "1" : "0";
}

inline bool ReadFlag(const TIniFile& ini, const char* section, const char* key, bool def)
{
    return ini.ReadInteger(section, key, def ? 1 : 0) != 0;
}

// Writes value unless it is def and the file does not have the key yet.
inline void WriteSetting(TIniFile& ini, const char* section, const char* key,
                         const std::string& value, const std::string& def)
{
    const char* const absent = "\x01";
    if (value != def || ini.ReadString(section, key, absent) != absent)
        ini.WriteString(section, key, value);
}
