#include "SettingsPath.h"

#include "Files.h"

#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& fileName)
{
    const std::size_t slash = fileName.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : fileName.substr(0, slash);
}

// The kernel's own answer for the effective user: it counts permission bits, ACLs,
// read-only mounts and immutable folders alike (for root, only the last two deny).
bool FolderWritable(const std::string& folder)
{
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool SameFile(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

}  // namespace

std::string UserConfigFolder()
{
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string folder = xdg && xdg[0] == '/' ? std::string(xdg) : HomeFolder() + "/.config";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string SettingsFileOf(const std::string& exeName)
{
    const std::string beside = ChangeFileExt(exeName, ".ini");
    const std::string folder = FolderOf(exeName);
    // An executable named tool.ini would otherwise rewrite its own bytes at exit. The folder
    // the program was installed to is no place for settings even where root may write.
    if (!exeName.empty() && !SameFile(beside, exeName) &&
        (FileExists(beside) ||
         (FolderWritable(folder) && !SameFile(folder, VELMARO_INSTALL_BINDIR))))
        return beside;
    return UserConfigFolder() + "/velmaro/velmaro.ini";
}

bool ForceFileFolder(const std::string& fileName)
{
    const std::string folder = FolderOf(fileName);
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        // Existing folders fail with EEXIST (or EACCES above us); only the result counts.
        ::mkdir(folder.substr(0, end).c_str(), 0700);
        if (end == std::string::npos)
            break;
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
