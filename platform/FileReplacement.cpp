#include "FileReplacement.h"

#include "Files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

std::optional<TFileIdentity> FileIdentity(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return TFileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

void TReplaceRules::AddInput(const std::string& path)
{
    if (const auto id = FileIdentity(path))
        Inputs.push_back({*id, path});
}

TRefusal RefusalToReplace(const std::string& target, const TReplaceRules& rules)
{
    if (const auto id = FileIdentity(target)) {
        for (const auto* list : {&rules.Inputs, rules.SharedInputs})
            for (std::size_t i = 0; list && i < list->size(); ++i)
                if ((*list)[i].Identity == *id)
                    return {rkSameAsInput, "is the same file as the input " + (*list)[i].Name};
    }
    // A link is replaced and what it names stays, so only what is at the name itself counts.
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return {};
    // A rename would put a file where a device, a pipe or a folder was.
    if (!S_ISREG(st.st_mode))
        return {rkNotRegular, WhatIsNotAFile(unsigned(st.st_mode))};
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0 || errno != EACCES)
        return {};
    // Replacing renames over the name: that needs the folder, not the file. Where the folder
    // forbids it, forcing cannot help, so say why instead.
    std::string folder = std::filesystem::path(target).parent_path().string();
    if (folder.empty())
        folder = ".";
    struct stat dir {};
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return {rkCannotReplace,
                "is write-protected and cannot be replaced: its folder is not "
                "writable"};
    const uid_t me = ::geteuid();
    if (::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) && me != 0 &&
        st.st_uid != me && dir.st_uid != me)
        return {rkCannotReplace,
                "is write-protected and cannot be replaced: its folder lets "
                "only the file's owner replace it"};
    if (!rules.ReplaceWriteProtected)
        return {rkWriteProtected, "is write-protected"};
    return {};
}

namespace {

// The names of new files not yet published, where a signal handler can find them: blocks of
// slots that are never freed, so that the handler never meets memory given back.
constexpr int SlotsPerBlock = 64;
enum TSlotState : int { ssFree, ssFilling, ssArmed };

struct TSlotBlock {
    std::atomic<int> State[SlotsPerBlock] = {};
    char Name[SlotsPerBlock][PATH_MAX];
    std::atomic<TSlotBlock*> Next{nullptr};
};

std::atomic<TSlotBlock*> FirstBlock{nullptr};

TSlotBlock* BlockAt(int index)
{
    TSlotBlock* block = FirstBlock.load();
    for (int i = 0; block && i < index; ++i)
        block = block->Next.load();
    return block;
}

// The slot now holding name, or -1 when the name is too long to keep.
int Arm(const std::string& name)
{
    if (name.size() >= PATH_MAX)
        return -1;
    std::atomic<TSlotBlock*>* link = &FirstBlock;
    for (int blockIndex = 0;; ++blockIndex) {
        TSlotBlock* block = link->load();
        if (!block) {
            auto* fresh = new TSlotBlock;
            if (link->compare_exchange_strong(block, fresh))
                block = fresh;
            else
                delete fresh;  // another thread added one first: block holds it now
        }
        for (int i = 0; i < SlotsPerBlock; ++i) {
            int expected = ssFree;
            if (block->State[i].compare_exchange_strong(expected, ssFilling)) {
                std::memcpy(block->Name[i], name.c_str(), name.size() + 1);
                block->State[i] = ssArmed;
                return blockIndex * SlotsPerBlock + i;
            }
        }
        link = &block->Next;
    }
}

void Disarm(int slot)
{
    if (slot >= 0)
        BlockAt(slot / SlotsPerBlock)->State[slot % SlotsPerBlock] = ssFree;
}

void OnTerminatingSignal(int sig)
{
    const int saved = errno;
    for (TSlotBlock* block = FirstBlock.load(); block; block = block->Next.load())
        for (int i = 0; i < SlotsPerBlock; ++i)
            if (block->State[i].load() == ssArmed)
                ::unlink(block->Name[i]);
    errno = saved;
    // The handler was reset: the signal, pending until the handler returns, ends the process.
    ::raise(sig);
}

std::string TempNameBeside(const std::string& target, std::uint64_t salt)
{
    const std::filesystem::path p(target);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                  static_cast<unsigned long long>(salt & 0xFFFFFFFFFFFFull));
    std::string name(1, '.');  // hidden, and never taken for an output
    name += p.filename().string();
    name += suffix;
    return (p.parent_path() / name).string();
}

}  // namespace

TFileReplacement::~TFileReplacement()
{
    if (FFd >= 0)
        ::close(FFd);
    if (!FTemp.empty())
        ::unlink(FTemp.c_str());
    Disarm(FSlot);
}

int TFileReplacement::Create()
{
    static std::atomic<std::uint64_t> counter{std::random_device{}()};
    struct stat old {};
    const bool replacesFile = ::lstat(FTarget.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        FTemp = TempNameBeside(
            FTarget, counter.fetch_add(0x9E3779B97F4A7C15ull) ^ std::uint64_t(::getpid()));
        // Armed before the file exists: a signal right after the open must find its name.
        FSlot = Arm(FTemp);
        // 0666, so that the umask gives a new file the usual permissions.
        FFd = ::open(FTemp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = errno;
        if (FFd >= 0)
            break;
        Disarm(FSlot);
        FSlot = -1;
        if (error != EEXIST)
            break;
    }
    if (FFd < 0) {
        FTemp.clear();
        return error;
    }
    // A file the user replaces keeps the permissions they gave it.
    if (replacesFile && ::fchmod(FFd, old.st_mode & 0777) != 0)
        return errno;
    return 0;
}

int TFileReplacement::Close()
{
    const int fd = FFd;
    FFd = -1;
    return ::close(fd) == 0 ? 0 : errno;
}

namespace {

// A file this large takes the kernel a while to free (12 ms for 235 MiB of cached pages).
constexpr off_t LargeReplaced = off_t(32) << 20;

// The large file at path that a rename over it would free, held open; -1 for none.
int HoldReplaced(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_size < LargeReplaced)
        return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat held {};
    if (fd >= 0 && (::fstat(fd, &held) != 0 || held.st_dev != st.st_dev ||
                    held.st_ino != st.st_ino || !S_ISREG(held.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Lets go of a held file on a thread of its own: the caller goes on while its pages are freed.
void LetGo(int fd)
{
    if (fd < 0)
        return;
    try {
        std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error&) {
        ::close(fd);
    }
}

}  // namespace

int TFileReplacement::Publish()
{
    const int replaced = HoldReplaced(FTarget);
    if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
        const int error = errno;
        if (replaced >= 0)
            ::close(replaced);
        return error;
    }
    LetGo(replaced);
    FTemp.clear();
    Disarm(FSlot);
    FSlot = -1;
    return 0;
}

void RemoveReplacementsOnSignals()
{
    struct sigaction sa {};
    sa.sa_handler = OnTerminatingSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}
