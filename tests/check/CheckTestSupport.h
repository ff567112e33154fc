#pragma once
// A private folder for the files a check test writes, and the findings as plain tuples.
#include "Files.h"
#include "ModelCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace checktest {

class TTempFolder {
public:
    TTempFolder()
    {
        std::string pattern = TempFolder() + "velmaro-check-test-XXXXXX";
        if (::mkdtemp(pattern.data()))
            FPath = pattern;
    }
    ~TTempFolder()
    {
        std::error_code ec;
        if (!FPath.empty())
            std::filesystem::remove_all(FPath, ec);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Path() const { return FPath; }
    // Writes bytes to name inside the folder (sub-folders made as needed); the full path.
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path path = std::filesystem::path(FPath) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

private:
    std::string FPath;
};

// What a finding says that a test pins down.
struct TExpected {
    std::string Code;
    std::string Path;
    std::int64_t Offset;
    bool operator==(const TExpected&) const = default;
    bool operator<(const TExpected& o) const
    {
        return std::tie(Offset, Code, Path) < std::tie(o.Offset, o.Code, o.Path);
    }
};

inline void PrintTo(const TExpected& e, std::ostream* os)
{
    *os << e.Code << " at " << e.Offset << " (" << e.Path << ")";
}

inline std::vector<TExpected> Pinned(const TCheckReport& report)
{
    std::vector<TExpected> out;
    for (const TCheckFinding& f : report.Findings)
        out.push_back({f.Code, f.Path, f.Offset});
    return out;
}

}  // namespace checktest
