/*
 * Creates a uniquely named directory in the constructor and deletes it with its contents in the
 * destructor; a failed creation leaves the path empty, which Made reports.
 */
#pragma once
// A private folder for a fuzz target's files, made under TMPDIR and removed at exit.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

class TFuzzFolder {
public:
    explicit TFuzzFolder(const std::string& prefix)
    {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X in place.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()))
            FPath = pattern;
    }
    ~TFuzzFolder()
    {
        std::error_code ec;
        if (!FPath.empty())
            std::filesystem::remove_all(FPath, ec);
    }
    TFuzzFolder(const TFuzzFolder&) = delete;
    TFuzzFolder& operator=(const TFuzzFolder&) = delete;

    const std::string& Path() const { return FPath; }
    bool Made() const { return !FPath.empty(); }

private:
    std::string FPath;
};
