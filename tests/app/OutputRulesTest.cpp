// What velmaro-export and saving bytes may do to the file at their output's name: never
// replace an input, replace a link instead of following it, never put a file where a device,
// a pipe or a folder is, leave the old file whole when a write fails or a signal ends the
// run, and leave a write-protected file alone. Each tool runs
// in a child process, as an ordinary user where the tests run as root.
#include "Errors.h"
#include "FileReplacement.h"
#include "OrnByteStore.h"
#include "OrnSaveBytes.h"
#include "SceneFixtures.h"
#include "Streams.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Checks what happens to the file at an output's name when the exporter or SaveStoreBytes writes
// there. A test fills a temporary folder, hands it over with GiveToUser, does the writing in a
// child process and then inspects the folder from the parent. RunExport and RunSave both rest on
// RunAsUser, which gives up root's rights, since root would pass the permission checks under test.
// The handover has to follow the setup, because it reaches just the entries that exist by then.
// The last test forks by itself, as it must send a signal while the program is still running.
constexpr uid_t Nobody = 65534;

// Runs body in a child process as an ordinary user; the child's exit status, or -signal
// when a signal ended it.
int RunAsUser(const std::function<int()>& body)
{
    // Output still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. Status 120 marks a failure here, apart from the results of body.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
            ::_exit(120);
        // An exception must not unwind into the child's copy of the test runner, which would then
        // carry on with the tests in a second process.
        try {
            ::_exit(body());
        } catch (...) {
            ::_exit(121);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The sign keeps the two endings apart: exit statuses are 0 or more, while a child ended by
    // SIGTERM, signal 15, gives -15.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Files of this process and its children grow no larger than limit bytes (0: no limit).
void LimitFileSize(rlim_t limit)
{
    if (limit > 0) {
        // Setting the hard limit too means that an ordinary user's process cannot raise it again.
        // The limit outlives execv, so it holds for the program started afterwards.
        const rlimit r{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
}

struct TExportRun {
    int Status = -1;
    std::string Err;
};

// args is taken by value because the program's name is put in front of it. The folder must belong
// to the ordinary user already, as the child creates its error file there.
TExportRun RunExport(const TTempFolder& dir, std::vector<std::string> args, rlim_t limit = 0)
{
    const std::string err = dir.File("stderr.txt");
    args.insert(args.begin(), VELMARO_EXPORT);
    TExportRun run;
    run.Status = RunAsUser([&] {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // Opened after the change of user and before the limit is set. The limit holds for this
        // file as well, so messages in a limited run have to fit into it.
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(fd, 2);
        LimitFileSize(limit);
        ::execv(VELMARO_EXPORT, argv.data());
        // Reached only when execv fails; a successful exec does not return.
        return 127;
    });
    run.Err = ReadTextFile(err);
    fs::remove(err);
    return run;
}

// The values travel as the child's exit status, so they must stay within 0 to 255 and apart from
// RunAsUser's own 120 and 121.
enum TSaveResult : int { srSaved = 0, srOpenError = 1, srWriteError = 2, srOther = 3 };

// The store's bytes: 3000 of them, more than any limit below.
std::string StoreBytes()
{
    std::string bytes(3000, '\0');
    // As 7 and 256 share no factor, the values repeat only after 256 bytes: byte 1 is 7, and byte
    // 37 is 259 - 256 = 3. Lost or shifted data therefore shows, unless the shift is a multiple of
    // 256.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    return bytes;
}

int RunSave(const std::string& target, const TReplaceRules& rules, rlim_t limit = 0)
{
    return RunAsUser([&] {
        // As velmaro-export does: a write beyond the limit then fails with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        const std::string bytes = StoreBytes();
        TMemoryStream source;
        source.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
        // Writing left the position at the end; loading has to start at the first byte.
        source.SetPosition(0);
        TOrnByteStore store;
        store.LoadFromStream(source, source.Size());
        LimitFileSize(limit);
        try {
            // The range includes its last position: 3000 bytes are 0 to 2999.
            SaveStoreBytes(store, 0, std::int32_t(bytes.size()) - 1, target, rules);
            return int(srSaved);
        } catch (const EFOpenError&) {
            // Exceptions cannot cross to the parent process, so the kind of failure is turned into
            // an exit status.
            return int(srOpenError);
        } catch (const EWriteError&) {
            return int(srWriteError);
        } catch (...) {
            return int(srOther);
        }
    });
}

// Hands the folder and everything in it to the user the tools run as.
void GiveToUser(const fs::path& dir)
{
    // Only root can give files away. For an ordinary user there is nothing to do, as RunAsUser
    // then keeps the same user.
    if (::geteuid() != 0)
        return;
    ::chown(dir.c_str(), Nobody, Nobody);
    // lchown changes a symbolic link itself and not what it points to. The loop does not descend,
    // so the contents of a subfolder keep their owner.
    for (const auto& entry : fs::directory_iterator(dir))
        ::lchown(entry.path().c_str(), Nobody, Nobody);
}

std::vector<std::string> Temporaries(const fs::path& dir)
{
    std::vector<std::string> found;
    // extension() is the part from the last dot on, so a name with several dots that ends in .tmp
    // counts as well.
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".tmp")
            found.push_back(entry.path().filename().string());
    return found;
}

void WriteModel(const std::string& path, const tmdwrite::TSynthModel& model)
{
    // The file needs its header before the model. The qualified call inside reaches the fixture
    // library's writer and not this function.
    tmdwrite::WriteFile(path, [&](tmdwrite::TTmdWriter& w) {
        w.Header();
        tmdwrite::WriteModel(w, model);
    });
}

}  // namespace

TEST(OutputRules, OneTableOverTheExportAndSavingBytes)
{
    const std::string old = "the old file, which must survive";
    enum TOutcome { oKept, oReplaced };
    // One row describes a starting state and what both ways of writing must make of it. An empty
    // Kept means that no content is compared, and SaveOutcome is consulted for saving alone; for
    // the export, status 0 means replaced.
    struct TCase {
        const char* What;
        std::function<void(const TTempFolder&)> Setup;  // makes m.TMD and what is at m.glb
        std::vector<std::string> ExportArgs;            // the names relative to the folder
        int ExportStatus;
        std::string ExportMessage;
        std::string Kept;  // the file the export must leave as it was
        int SaveResult;    // of saving bytes to m.glb (-1: not a case for it)
        TOutcome SaveOutcome;
        rlim_t Limit = 0;
        fs::file_type Stays = fs::file_type::none;  // what m.glb must still be afterwards
    };
    const auto model = [](const TTempFolder& d) {
        WriteModel(d.File("m.TMD"), scenefix::SkinnedModel());
    };
    const auto oldAt = [&](const char* name) {
        // name is captured by value because the parameter is gone by the time the returned
        // function runs, while model and old live as long as the test.
        return [&, name](const TTempFolder& d) {
            model(d);
            WriteTextFile(d.File(name), old);
        };
    };
    const auto nodeAt = [&](mode_t mode) {
        return [&, mode](const TTempFolder& d) {
            model(d);
            // The device is /dev/null's twin: writing into it loses nothing.
            ASSERT_EQ(::mknod(d.File("m.glb").c_str(), mode | 0666, ::makedev(1, 3)), 0);
        };
    };
    // Devices work only where root makes them on a file system that allows them.
    struct statvfs tmp {};
    // Making a device node takes root, and on a file system mounted with nodev it could not be
    // opened as a device. Without both conditions the device row is skipped.
    const bool devices = ::geteuid() == 0 &&
                         ::statvfs(fs::temp_directory_path().c_str(), &tmp) == 0 &&
                         !(tmp.f_flag & ST_NODEV);
    const TCase cases[] = {
        {"a model named like its output",
         [](const TTempFolder& d) { WriteModel(d.File("m.glb"), scenefix::SkinnedModel()); },
         {"m.glb"},
         3,
         "{d}/m.glb: is the same file as the input {d}/m.glb",
         "m.glb",
         srOpenError,
         oKept},
        {"the .bin of a .gltf",
         [](const TTempFolder& d) { WriteModel(d.File("m.bin"), scenefix::SkinnedModel()); },
         {"--format", "gltf", "m.bin"},
         3,
         "{d}/m.bin: is the same file as the input {d}/m.bin",
         "m.bin",
         -1,
         oKept},
        {"the .mtl of an .obj",
         [](const TTempFolder& d) { WriteModel(d.File("m.mtl"), scenefix::SkinnedModel()); },
         {"--format", "obj", "m.mtl"},
         3,
         "{d}/m.mtl: is the same file as the input {d}/m.mtl",
         "m.mtl",
         -1,
         oKept},
        {"a texture at the .bin's name",
         [](const TTempFolder& d) {
             // The texture is an input as much as the model is: its name is the one a .gltf export
             // of m.TMD gives to its buffer.
             tmdwrite::TSynthModel textured = scenefix::TexturedModel();
             textured.Materials[0].Texture = "m.bin";
             WriteModel(d.File("m.TMD"), textured);
             WriteTextFile(d.File("m.bin"), scenefix::WoodPng());
         },
         {"--format", "gltf", "m.TMD"},
         3,
         "{d}/m.bin: is the same file as the input {d}/m.bin",
         "m.bin",
         -1,
         oKept},
        {"the model under another name (a hard link)",
         [&](const TTempFolder& d) {
             model(d);
             // Both names lead to the same file, which a comparison of the paths would not reveal.
             fs::create_hard_link(d.File("m.TMD"), d.File("m.glb"));
         },
         {"m.TMD"},
         3,
         "{d}/m.glb: is the same file as the input {d}/m.TMD",
         "m.glb",
         srOpenError,
         oKept},
        {"a link to another file",
         [&](const TTempFolder& d) {
             oldAt("victim.txt")(d);
             // The target is relative and is resolved from the link's own folder. Writing through
             // the link would change victim.txt, the file this row watches.
             fs::create_symlink("victim.txt", d.File("m.glb"));
         },
         {"m.TMD"},
         0,
         "",
         "victim.txt",
         srSaved,
         oReplaced},
        {"a named pipe nobody reads",
         nodeAt(S_IFIFO),
         {"m.TMD"},
         3,
         "{d}/m.glb: is a named pipe",
         "",
         srOpenError,
         oKept,
         0,
         fs::file_type::fifo},
        {"a character device",
         nodeAt(S_IFCHR),
         {"m.TMD"},
         3,
         "{d}/m.glb: is a character device",
         "",
         srSaved,
         oKept,
         0,
         fs::file_type::character},
        {"a folder",
         [&](const TTempFolder& d) {
             model(d);
             fs::create_directory(d.File("m.glb"));
         },
         {"m.TMD"},
         3,
         "{d}/m.glb: is a directory",
         "",
         srOpenError,
         oKept,
         0,
         fs::file_type::directory},
        {"a write that fails",
         oldAt("m.glb"),
         {"m.TMD"},
         3,
         "m.glb: cannot write (File too large)",
         "m.glb",
         srWriteError,
         oKept,
         1000},
        {"a write-protected file",
         [&](const TTempFolder& d) {
             oldAt("m.glb")(d);
             // The protection is set after writing, since an ordinary user could not fill the file
             // afterwards.
             fs::permissions(d.File("m.glb"), fs::perms(0444));
         },
         {"m.TMD"},
         3,
         "m.glb: is write-protected; --force replaces it",
         "m.glb",
         srOpenError,
         oKept},
        {"a write-protected file with --force",
         [&](const TTempFolder& d) {
             oldAt("m.glb")(d);
             fs::permissions(d.File("m.glb"), fs::perms(0444));
         },
         {"--force", "m.TMD"},
         0,
         "",
         "",
         -1,
         oKept},
    };
    for (const TCase& c : cases) {
        // Each way of writing gets a freshly made folder, so the export's result cannot influence
        // the saving.
        for (const bool exporting : {true, false}) {
            if (!exporting && c.SaveResult < 0)
                continue;
            SCOPED_TRACE(std::string(c.What) + (exporting ? " (export)" : " (saving bytes)"));
            if (c.Stays == fs::file_type::character && !devices)
                continue;
            const TTempFolder dir;
            c.Setup(dir);
            GiveToUser(dir.Path());
            // Taken after the setup and before the run; the content is compared again once the
            // child has ended.
            const std::string before = c.Kept.empty() ? "" : ReadTextFile(dir.File(c.Kept));
            bool replaced = false;
            if (exporting) {
                std::vector<std::string> args;
                // A dot marks a file name: m.bin becomes a path in the folder, while gltf and
                // --force are passed as they are. A new row's options must therefore contain no
                // dot.
                for (const std::string& a : c.ExportArgs)
                    args.push_back(a.find('.') == std::string::npos ? a : dir.File(a));
                const TExportRun run = RunExport(dir, args, c.Limit);
                EXPECT_EQ(run.Status, c.ExportStatus) << run.Err;
                std::string message = c.ExportMessage;
                // The search starts over after each replacement and ends when no {d} is left,
                // which requires that the folder's path contains none.
                for (std::size_t at; (at = message.find("{d}")) != std::string::npos;)
                    message.replace(at, 3, dir.Path().string());
                EXPECT_NE(run.Err.find(message), std::string::npos) << run.Err;
                replaced = c.ExportStatus == 0;
                if (replaced) {
                    EXPECT_EQ(ReadTextFile(dir.File("m.glb")).substr(0, 4), "glTF");
                }
            } else {
                TReplaceRules rules;
                // The model comes last in ExportArgs of the rows that saving uses. Registering it
                // is what makes the save refuse m.glb when that is the model itself or a hard link
                // to it.
                rules.AddInput(dir.File(c.ExportArgs.back()));  // the model worked on
                EXPECT_EQ(RunSave(dir.File("m.glb"), rules, c.Limit), c.SaveResult);
                replaced = c.SaveOutcome == oReplaced;
                if (replaced) {
                    EXPECT_EQ(ReadTextFile(dir.File("m.glb")), StoreBytes());
                }
            }
            if (!c.Kept.empty()) {
                EXPECT_EQ(ReadTextFile(dir.File(c.Kept)), before) << c.Kept;
            }
            if (replaced) {
                // A link at the output's name must have given way to a regular file, not merely be
                // left pointing at new content.
                EXPECT_FALSE(fs::is_symlink(dir.File("m.glb")));
            }
            if (c.Stays != fs::file_type::none) {
                // symlink_status looks at the entry itself, so a link to a pipe or folder would
                // not pass for one.
                EXPECT_EQ(fs::symlink_status(dir.File("m.glb")).type(), c.Stays);
            }
            // Checked after successes and refusals alike: no half-made file may stay behind.
            EXPECT_EQ(Temporaries(dir.Path()), std::vector<std::string>());
        }
    }
}

// A write-protected output whose folder forbids the rename is refused with the reason, and
// --force is offered only where it can replace the file.
TEST(OutputRules, ForceIsOfferedOnlyWhereTheFolderLetsTheFileBeReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the files to another user";
    // Replacing by rename depends on the folder more than on the file. Mode 0555 forbids it even
    // to the file's owner; in a sticky folder, 01777, it is open to the owner of the file or of
    // the folder. The user owns neither in the second row and the file in the third, so there
    // --force succeeds.
    const struct {
        const char* What;
        mode_t Folder;
        uid_t FolderOwner, FileOwner;
        int Status, ForcedStatus;
        const char* Message;
    } cases[] = {
        {"a folder the user may not write", 0555, Nobody, Nobody, 3, 3,
         "m.glb: is write-protected and cannot be replaced: its folder is not writable"},
        {"a sticky folder and another user's file", 01777, 0, 0, 3, 3,
         "m.glb: is write-protected and cannot be replaced: its folder lets only the file's "
         "owner replace it"},
        {"a sticky folder and the user's own file", 01777, 0, Nobody, 3, 0,
         "m.glb: is write-protected; --force replaces it"},
    };
    for (const auto& c : cases)
        for (const bool force : {false, true}) {
            SCOPED_TRACE(std::string(c.What) + (force ? " with --force" : ""));
            const TTempFolder dir;
            WriteModel(dir.File("m.TMD"), scenefix::SkinnedModel());
            const std::string out = dir.File("out");
            fs::create_directory(out);
            WriteTextFile(out + "/m.glb", "the old file");
            GiveToUser(dir.Path());
            // GiveToUser did not reach into out, so the owner of m.glb is set here. The owner of
            // out is set after the handover, which would otherwise undo it.
            ASSERT_EQ(::chown((out + "/m.glb").c_str(), c.FileOwner, c.FileOwner), 0);
            ASSERT_EQ(::chmod((out + "/m.glb").c_str(), 0444), 0);
            ASSERT_EQ(::chown(out.c_str(), c.FolderOwner, c.FolderOwner), 0);
            ASSERT_EQ(::chmod(out.c_str(), c.Folder), 0);
            std::vector<std::string> args{"--out-dir", out, dir.File("m.TMD")};
            if (force)
                args.insert(args.begin(), "--force");
            const TExportRun run = RunExport(dir, args);
            EXPECT_EQ(run.Status, force ? c.ForcedStatus : c.Status) << run.Err;
            if (run.Status != 0) {
                EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
                // A refusal, with or without --force, must leave the old content in place.
                EXPECT_EQ(ReadTextFile(out + "/m.glb"), "the old file");
            } else {
                EXPECT_EQ(ReadTextFile(out + "/m.glb").substr(0, 4), "glTF");
            }
            ::chmod(out.c_str(), 0755);
        }
}

// A replaced file keeps the permissions its user gave it (the write-protected one above
// stays so after --force).
TEST(OutputRules, AReplacedFileKeepsItsPermissions)
{
    const TTempFolder dir;
    WriteModel(dir.File("m.TMD"), scenefix::SkinnedModel());
    WriteTextFile(dir.File("m.glb"), "old");
    WriteTextFile(dir.File("bytes.bin"), "old");
    // Unlike the 0644 a new file gets under the common umask 022, 0600 shows that the mode was
    // carried over from the old file.
    fs::permissions(dir.File("m.glb"), fs::perms(0600));
    fs::permissions(dir.File("bytes.bin"), fs::perms(0444));
    GiveToUser(dir.Path());
    EXPECT_EQ(RunExport(dir, {"--quiet", dir.File("m.TMD")}).Status, 0);
    EXPECT_EQ(fs::status(dir.File("m.glb")).permissions(), fs::perms(0600));
    TReplaceRules force;
    // Without this the save would be refused, because bytes.bin has mode 0444. The mode must
    // survive the replacement all the same.
    force.ReplaceWriteProtected = true;
    EXPECT_EQ(RunSave(dir.File("bytes.bin"), force), srSaved);
    EXPECT_EQ(ReadTextFile(dir.File("bytes.bin")), StoreBytes());
    EXPECT_EQ(fs::status(dir.File("bytes.bin")).permissions(), fs::perms(0444));
}

// A terminating signal while the new file is written removes it, leaves the old one and
// ends the process with that signal.
TEST(OutputRules, ASignalWhileWritingRemovesTheNewFile)
{
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        const TTempFolder dir;
        WriteTextFile(dir.File("m.glb"), "old");
        GiveToUser(dir.Path());
        const int status = RunAsUser([&] {
            // Called in the child, so the handlers are not installed in the test process.
            RemoveReplacementsOnSignals();
            TFileReplacement file(dir.File("m.glb"));
            // The return values name the stage reached: 10 when the new file could not be made, 11
            // when writing failed or there was not exactly one temporary, 12 when the process
            // outlived its signal.
            if (file.Create() != 0)
                return 10;
            if (::write(file.Fd(), "new", 3) != 3 || Temporaries(dir.Path()).size() != 1)
                return 11;
            ::raise(sig);
            return 12;
        });
        // RunAsUser reports a signal as a negative number, so a handler that cleaned up and then
        // exited normally would fail here.
        EXPECT_EQ(status, -sig);
        EXPECT_EQ(ReadTextFile(dir.File("m.glb")), "old");
        EXPECT_EQ(Temporaries(dir.Path()), std::vector<std::string>());
    }
}

// The same through the program: the signal comes as soon as its new file appears.
TEST(OutputRules, ASignalEndsTheExportWithoutATrace)
{
    const TTempFolder dir;
    tmdwrite::WriteFile(dir.File("big.TMD"), [](tmdwrite::TTmdWriter& w) {
        w.Header();
        // 24 << 20 is 25165824. The size gives the signal time to arrive while the output is still
        // being written.
        tmdwrite::WriteVertexHeavyModel(w, std::int64_t(24) << 20);
    });
    WriteTextFile(dir.File("big.glb"), "old");
    // The watch is in place before the fork, so the creation of the new file cannot be missed.
    // IN_CLOEXEC keeps the descriptor out of the exporter.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.Path().c_str(), IN_CREATE), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(VELMARO_EXPORT, VELMARO_EXPORT, dir.File("big.TMD").c_str(), nullptr);
        ::_exit(127);
    }
    // Events are read as structures from this buffer, hence the alignment. One read may deliver
    // several of them.
    alignas(inotify_event) char events[4096];
    bool seen = false;
    while (!seen) {
        const ssize_t n = ::read(watch, events, sizeof events);
        ASSERT_GT(n, 0);
        // Records vary in length: a 16-byte header and then len bytes of padded name, so a name
        // padded to 16 bytes puts the next record 32 bytes on. The wanted name is that of the
        // temporary, which begins with a dot and the output's name.
        for (char* p = events; p < events + n;
             p += sizeof(inotify_event) + ((inotify_event*)p)->len)
            seen = seen || std::string(((inotify_event*)p)->name).starts_with(".big.glb.");
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(watch);
    // The process must be seen to die of SIGTERM, as a shell or script that started it would
    // expect; a plain exit with an error status is not enough.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(ReadTextFile(dir.File("big.glb")), "old");
    EXPECT_EQ(Temporaries(dir.Path()), std::vector<std::string>());
}
