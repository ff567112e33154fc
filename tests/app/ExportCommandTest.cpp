// velmaro-export as a user runs it: outputs, messages, exit statuses, readings chosen on the
// command line, and the progress line on a terminal.
#include "TempFolder.h"
#include "SceneFixtures.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the built exporter as a separate process on fixture models in a temporary folder that SetUp
// makes and TearDown removes, then compares its exit status, its two output streams and the files
// it leaves. Run forks, sends the child's streams to files, waits and hands back a TRun; the
// terminal test starts the program on a pseudo-terminal instead. Runs within one test share Dir,
// and without --out-dir an export lands beside its input, so a check for a file has to reckon with
// what earlier runs left there.
struct TRun {
    // Exit statuses lie between 0 and 255, so -1 can stand for a run that a signal ended.
    int Status = -1;
    std::string Out, Err;
};

class ExportCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so it needs the string's writable
        // buffer; afterwards pattern holds the real path.
        std::string pattern = (fs::temp_directory_path() / "velmaro-exportcmd-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        Dir = pattern;
        // The order of the returned paths matters: the batch test expects its reports in it, and
        // the terminal test expects sample first and damaged-skin fourth.
        Models = scenefix::WriteAllFixtures(Dir.string());
        // The text is exactly 32 bytes long, as the string's closing zero is not written. The
        // failure test expects it to be refused for its header.
        std::ofstream(Dir / "bad.TMD", std::ios::binary) << "NOTAMODEL AT ALL, JUST 32 BYTES!";
    }
    void TearDown() override { fs::remove_all(Dir); }

    // Runs the program with its output in files (no terminal).
    TRun Run(const std::vector<std::string>& args)
    {
        const fs::path out = Dir / "stdout.txt", err = Dir / "stderr.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            // By convention the first argument is the program's own name. execv takes pointers to
            // non-const char but does not change the strings, which is what permits the casts.
            std::vector<char*> argv{const_cast<char*>(VELMARO_EXPORT)};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            // Redirecting in the child leaves the test's own output alone, and the program
            // inherits the files across execv. If this or the exec fails, _exit ends the child
            // with 127, a status no test here expects, without running exit handlers or flushing
            // buffers copied from the test process.
            if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
                ::_exit(127);
            ::execv(VELMARO_EXPORT, argv.data());
            ::_exit(127);
        }
        TRun r;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // WEXITSTATUS has a meaning only after a normal exit, hence the check before it.
        r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.Out = ReadTextFile(out);
        r.Err = ReadTextFile(err);
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    std::string Model(const std::string& name) const { return (Dir / name).string(); }

    fs::path Dir;
    std::vector<std::string> Models;
};

}  // namespace

TEST_F(ExportCommand, UsageErrorsExitWithTwoAndWriteNothing)
{
    fs::create_directory(Dir / "out");
    // Status 2 covers a missing input, an option without its value, values outside the accepted
    // set, an unknown option and two inputs that share one output. The last pair have the same
    // stem, so both would become skinned.glb in out.
    const std::vector<std::string> cases[] = {
        {},
        {"--format"},
        {"--format", "fbx", Model("skinned.TMD")},
        {"--jobs", "0", Model("skinned.TMD")},
        {"--diffuse-row", "4", Model("skinned.TMD")},
        {"--mesh-space", "world", Model("skinned.TMD")},
        {"--unknown", Model("skinned.TMD")},
        {"--out-dir", (Dir / "out").string(), Model("skinned.TMD"),
         (Dir / "out" / ".." / "skinned.PRT").string()},
    };
    // Written before the loop because the last case needs it. The path through out/.. leads back
    // to Dir, so this is the same file that is named without the detour below.
    std::ofstream(Dir / "out" / ".." / "skinned.PRT") << ReadTextFile(Model("skinned.TMD"));
    for (const auto& args : cases) {
        const TRun r = Run(args);
        EXPECT_EQ(r.Status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(r.Err.find("velmaro-export: "), std::string::npos) << r.Err;
    }
    EXPECT_NE(Run({"--out-dir", (Dir / "out").string(), Model("skinned.TMD"), Model("skinned.PRT")})
                  .Err.find("would both be written to"),
              std::string::npos);
    // The clash has to be noticed before writing starts: neither of the two models may have left
    // an output here.
    EXPECT_TRUE(fs::is_empty(Dir / "out"));
    const TRun help = Run({"--help"});
    EXPECT_EQ(help.Status, 0);
    // With a start of 0, rfind can match at position 0 alone, so a result of 0 means that the text
    // begins with the string.
    EXPECT_EQ(help.Out.rfind("usage: velmaro-export [--format glb|gltf|obj]", 0), 0u);
    // The accepted range of --jobs, in the complaint and in the help.
    for (const char* jobs : {"0", "4097", "many"})
        EXPECT_EQ(Run({"--jobs", jobs, Model("skinned.TMD")})
                      .Err.rfind("velmaro-export: bad value for --jobs: " + std::string(jobs) +
                                     " (1 to 4096)\n",
                                 0),
                  0u);
    EXPECT_NE(help.Out.find("  --jobs N                     export at most N models at once, 1 to "
                            "4096 (default: one per core)\n"),
              std::string::npos)
        << help.Out;
    // The upper bound itself is accepted, here with option and value joined by an equals sign.
    EXPECT_EQ(Run({"--jobs=4096", "--quiet", Model("skinned.TMD")}).Status, 0);
}

TEST_F(ExportCommand, BatchExportsEveryModelAndPrintsItsWarnings)
{
    fs::create_directory(Dir / "out");
    // Three jobs for five models let exports overlap, which is what gives the order check below
    // its meaning.
    std::vector<std::string> args{"--jobs", "3",         "--format",
                                  "gltf",   "--out-dir", (Dir / "out").string()};
    args.insert(args.end(), Models.begin(), Models.end());
    const TRun r = Run(args);
    EXPECT_EQ(r.Status, 0) << r.Err;
    for (const char* name : {"sample", "skinned", "textured", "damaged-skin", "several-meshes"}) {
        EXPECT_TRUE(fs::exists(Dir / "out" / (std::string(name) + ".gltf"))) << name;
        EXPECT_TRUE(fs::exists(Dir / "out" / (std::string(name) + ".bin"))) << name;
        EXPECT_NE(r.Out.find(Model(name + std::string(".TMD")) + " -> " +
                             (Dir / "out" / name).string() + ".gltf ("),
                  std::string::npos)
            << r.Out;
    }
    // A damaged skin costs the model its skin, not its export: the status is still 0 and the
    // reason arrives as a warning.
    EXPECT_NE(r.Err.find(Model("damaged-skin.TMD") + ": warning: SOFTSKINTRACK at 0x"),
              std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("skin of Body not exported: 11 weight groups for 12 vertices"),
              std::string::npos);
    EXPECT_EQ(r.Err.find('\r'), std::string::npos);  // no progress line off a terminal
    // Reported in the order given, whichever thread finished first.
    std::vector<std::string> reported;
    // Cuts out the text between the preceding newline and the arrow. In "a -> b\nc -> d" the
    // second arrow is at 8 and the newline at 6, so one character from 7 is taken, "c". On the
    // first line rfind gives npos, which wraps to a start of 0 and a length of at.
    for (std::size_t at = 0; (at = r.Out.find(" -> ", at)) != std::string::npos; ++at)
        reported.push_back(r.Out.substr(r.Out.rfind('\n', at) + 1, at - r.Out.rfind('\n', at) - 1));
    EXPECT_EQ(reported, Models);

    // Beside the input by default.
    EXPECT_EQ(Run({"--quiet", Model("skinned.TMD")}).Status, 0);
    // A binary glTF file opens with these four ASCII characters, so this tells it from the JSON
    // form without parsing.
    EXPECT_EQ(ReadTextFile(Dir / "skinned.glb").substr(0, 4), "glTF");
}

TEST_F(ExportCommand, FailuresNameTheFileAndSetTheStatus)
{
    struct TCase {
        const char* What;
        std::vector<std::string> Args;
        int Status;
        std::string Message;
    };
    // The path runs through a regular file, so making the folder fails whatever the user's rights
    // are, even for root.
    const std::string notADir = Model("skinned.TMD") + "/out";
    // A valid model that already bears the default output's extension: its export would be written
    // over its own input.
    std::ofstream(Dir / "m.glb", std::ios::binary) << ReadTextFile(Model("skinned.TMD"));
    const TCase cases[] = {
        {"bad header",
         {Model("bad.TMD"), Model("skinned.TMD")},
         1,
         Model("bad.TMD") + ": cannot load: ヘッダが一致しません"},
        {"missing input",
         {Model("none.TMD")},
         1,
         Model("none.TMD") + ": cannot load: ファイル " + Model("none.TMD") + " は開けません"},
        {"an output folder that cannot be made",
         {"--out-dir", notADir, Model("skinned.TMD")},
         3,
         "velmaro-export: " + notADir + ": cannot make the folder (Not a directory)"},
        // When several fail: a usage error stops the run, then a failed export outweighs a
        // failed load.
        {"a failed export and a failed load",
         {Model("bad.TMD"), Model("m.glb"), Model("skinned.TMD")},
         3,
         Model("m.glb") + ": export failed: " + Model("m.glb") + ": is the same file as the input"},
        {"a usage error and both failures",
         {Model("bad.TMD"), Model("m.glb"), "--jobs", "0"},
         2,
         "bad value for --jobs"},
        {"two inputs for one output and a failed load",
         {Model("bad.TMD"), Model("skinned.TMD"), Model("skinned.PRT")},
         2,
         "would both be written to"},
    };
    std::ofstream(Dir / "skinned.PRT", std::ios::binary) << ReadTextFile(Model("skinned.TMD"));
    for (const TCase& c : cases) {
        // An output left by an earlier case would otherwise be mistaken for one written by this
        // run.
        fs::remove(Dir / "skinned.glb");
        const TRun r = Run(c.Args);
        EXPECT_EQ(r.Status, c.Status) << c.What << "\n" << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << c.What << "\n" << r.Err;
        if (c.Status == 2) {
            EXPECT_FALSE(fs::exists(Dir / "skinned.glb")) << c.What;
        }
    }
    // The good model of the first case was exported all the same.
    Run({Model("bad.TMD"), Model("skinned.TMD")});
    // The run is repeated because the loop deleted the first case's output when it went on to the
    // next case.
    EXPECT_TRUE(fs::exists(Dir / "skinned.glb"));
}

TEST_F(ExportCommand, NamesReachTheTerminalEscaped)
{
    tmdwrite::TSynthModel model = scenefix::TexturedModel();
    // A texture name that would set the terminal's title and then, after a line break, pass for a
    // message about another file.
    model.Materials[0].Texture = "\x1b]0;owned\x07\nforged.TMD: cannot load: x.png";
    // File names may hold control characters too; this one would clear the screen and return to
    // the start of the line.
    const std::string input = Model("m\x1b[2J\r.TMD");
    tmdwrite::WriteFile(input, [&](tmdwrite::TTmdWriter& w) {
        w.Header();
        tmdwrite::WriteModel(w, model);
    });
    const TRun r = Run({input});
    EXPECT_EQ(r.Status, 0) << r.Err;
    // The doubled backslashes make this the visible text \x1b and \r, not the control characters.
    const std::string shownInput = Model("m\\x1b[2J\\r.TMD");
    EXPECT_NE(r.Err.find(shownInput + ": warning: "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("\\x1b]0;owned\\x07\\nforged.TMD: cannot load: x.png"), std::string::npos)
        << r.Err;
    // Dropping the last four characters, ".TMD", gives the stem of the output, which must be
    // escaped like the input.
    EXPECT_EQ(r.Out.rfind(
                  shownInput + " -> " + shownInput.substr(0, shownInput.size() - 4) + ".glb (", 0),
              0u)
        << r.Out;
    EXPECT_EQ((r.Out + r.Err).find_first_of("\x1b\x07\r"), std::string::npos);
    // One warning is one line; a line break let through from the texture's name would make it two.
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
}

TEST_F(ExportCommand, AMissingOutputFolderIsMadeWithItsParents)
{
    const fs::path out = Dir / "made" / "for" / "it";
    // The child inherits this mask, so folders asked for with 0777 come out as 0777 & ~027 = 0750.
    // It is put back right after the run to keep it from affecting files the test process makes
    // later.
    const mode_t mask = ::umask(027);
    const TRun r = Run({"--quiet", "--out-dir", out.string(), Model("skinned.TMD")});
    ::umask(mask);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadTextFile(out / "skinned.glb").substr(0, 4), "glTF");
    for (const fs::path& folder : {Dir / "made", out})
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0750)) << folder;
}

TEST_F(ExportCommand, ReadingsChosenOnTheCommandLine)
{
    // Exports the same model with the extra options in front and returns the parsed JSON with the
    // error output. Successive calls replace the same skinned.gltf, so it is read before the next
    // call.
    auto document = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = extra;
        args.insert(args.end(), {"--quiet", "--format", "gltf", Model("skinned.TMD")});
        const TRun r = Run(args);
        EXPECT_EQ(r.Status, 0) << r.Err;
        return std::make_pair(nlohmann::json::parse(ReadTextFile(Dir / "skinned.gltf")), r.Err);
    };
    EXPECT_TRUE(document({}).first.contains("skins"));
    EXPECT_FALSE(document({"--skin", "none"}).first.contains("skins"));
    // Read as indices, the bone references no longer lead to an object; the skin is left out with
    // a warning and the export still succeeds.
    const auto [byIndex, warnings] = document({"--bone-ref=index"});
    EXPECT_FALSE(byIndex.contains("skins"));
    EXPECT_NE(warnings.find("skin of Body not exported: listed bone 4 names no transform object"),
              std::string::npos);
    // The comparison is exact: 0.2f widens to about 0.200000003 as a double, so a file that said
    // plain 0.2 would not match.
    EXPECT_EQ(document({"--diffuse-row", "0"})
                  .first["materials"][0]["pbrMetallicRoughness"]["baseColorFactor"],
              nlohmann::json::array({0.2f, 0.2f, 0.2f, 1.0f}));
    EXPECT_EQ(
        document({"--material-base", "1"}).first["meshes"][0]["primitives"][0].contains("material"),
        false);
}

TEST_F(ExportCommand, ShowsAProgressLineOnATerminal)
{
    int master = -1;
    // forkpty makes the new terminal the child's standard input, output and error, so the program
    // finds itself on a terminal; the parent reads what it shows from master.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // One job at a time makes the pairing of count and model name predictable. The line is
        // expected in spite of --quiet.
        std::vector<char*> argv{const_cast<char*>(VELMARO_EXPORT), const_cast<char*>("--quiet"),
                                const_cast<char*>("--jobs"), const_cast<char*>("1")};
        for (const std::string& m : Models)
            argv.push_back(const_cast<char*>(m.c_str()));
        argv.push_back(nullptr);
        ::execv(VELMARO_EXPORT, argv.data());
        ::_exit(127);
    }
    std::string seen;
    char buf[4096];
    // Reading goes on until the child's side is closed, which Linux reports as an error and not as
    // an end of file. It comes before waitpid because a child facing a full terminal buffer would
    // block and not exit.
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
        seen.append(buf, std::size_t(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
    EXPECT_NE(seen.find("[1/5] sample.TMD"), std::string::npos) << seen;
    EXPECT_NE(seen.find("[4/5] damaged-skin.TMD"), std::string::npos) << seen;
    // A carriage return and the sequence that erases to the end of the line: this is how the
    // progress line is wiped.
    EXPECT_NE(seen.find("\r\033[K"), std::string::npos);
    EXPECT_EQ(seen.find("[5/5]"), std::string::npos);  // the line is gone once all are done
}
