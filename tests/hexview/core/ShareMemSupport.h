/*
 * Changes the environment variable in the constructor and puts its former state back in the
 * destructor, where the folder goes too, with all its contents.
 */
#pragma once
// Points XDG_RUNTIME_DIR at a fresh private folder (or unsets it) for the life of the object.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

class TRuntimeFolderScope {
public:
    explicit TRuntimeFolderScope(bool present = true)
    {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            FOld = old;
        if (present) {
            // mkdtemp replaces the X's in place, so this must be a writable array.
            char pattern[] = "/tmp/hexstore-run-XXXXXX";
            FFolder = ::mkdtemp(pattern);
            ::setenv("XDG_RUNTIME_DIR", FFolder.c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    ~TRuntimeFolderScope()
    {
        if (FOld)
            ::setenv("XDG_RUNTIME_DIR", FOld->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        if (!FFolder.empty()) {
            // With an error code, a failed removal does not throw from the destructor.
            std::error_code ec;
            std::filesystem::remove_all(FFolder, ec);
        }
    }
    const std::string& Folder() const { return FFolder; }

private:
    std::string FFolder;
    // Empty when the variable was not set, which differs from set to nothing.
    std::optional<std::string> FOld;
};
