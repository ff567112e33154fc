// velmaro-dump --check: folders, output order, exit status, text and JSON.
#include "CheckCommand.h"
#include "Dump.h"
#include "FailingAllocation.h"
#include "TmdWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tmdwrite;
using namespace std::string_literals;
using json = nlohmann::json;

namespace {

// A Status of -1 is also what a child process that did not exit normally is given.
struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// Takes over the file: it reads from the start and closes it, so a file can be drained only once.
std::string Drain(std::FILE* f)
{
    // Going from writing to reading on one stream needs a flush and a reposition in between.
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

TRun RunDumpWith(std::vector<std::string> args)
{
    // The program name goes in before any pointers are taken, since an insert moves the strings
    // and would leave argv pointing at old buffers.
    args.insert(args.begin(), "velmaro-dump");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // argv ends in a null pointer as it does for main; the count passed on leaves it out.
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    TRun run;
    run.Status = RunDump(int(args.size()), argv.data(), out, err);
    run.Out = Drain(out);
    run.Err = Drain(err);
    return run;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the newlines and gives no extra line after the last one, so "a\nb\n" is two
    // lines. The line counts in the tests rest on that.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Gives each test its own temporary folder, where Write puts the files. TearDown removes it even
// when an assertion ended the test early.
class CheckCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmaro-check-cmd-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real path only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FDir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path path = std::filesystem::path(FDir) / name;
        // Lets a name contain folders, such as "sub/deeper/B.PRT".
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    std::string FDir;
};

// The least model that checks clean: an empty MAIN.
std::string EmptyModel()
{
    return Bytes([](TTmdWriter& w) { w.Header().Begin(ID_MAIN).End(); });
}
// One unknown chunk at offset 25, before an empty MAIN: an info.
std::string WithUnknown(std::uint32_t id)
{
    return Bytes([&](TTmdWriter& w) { w.Header().Chunk(id).Begin(ID_MAIN).End(); });
}
std::string BadMagic()
{
    // 8 + 17 = 25 bytes, as long as the header before the first chunk at offset 25, so the wrong
    // magic is what fails and not a short file.
    return std::string("KORVEDAX") + std::string(17, '\0');
}

// The names mix letter cases and depths. The two files that must be left out hold a bad magic too,
// so picking one up would add an error and change the counts.
TEST_F(CheckCommandTest, FoldersAreSearchedInAnyLetterCaseAndReportedInPathOrder)
{
    const std::string clean = Write("a.tmd", EmptyModel());
    const std::string info = Write("c.TmD", WithUnknown(0x1234));
    const std::string broken = Write("sub/deeper/B.PRT", BadMagic());
    Write("notes.txt", BadMagic());
    Write("d.tmdx", BadMagic());

    const TRun run = RunDumpWith({"--check", FDir});
    EXPECT_EQ(run.Status, 1);
    const std::vector<std::string> lines = Lines(run.Out);
    // Two findings, the summary and one tally line for each code.
    ASSERT_EQ(lines.size(), 5u) << run.Out;
    // 0x19 is 25, the offset of the unknown chunk.
    EXPECT_EQ(
        lines[0],
        info +
            ":0x19: info[unknown-chunk]: identifier 0x1234 has no name; its payload is stepped over "
            "(Unknown)");
    // Only the start is compared; rfind from position 0 returns 0 just when the line begins with
    // the text.
    EXPECT_EQ(lines[1].rfind(broken + ":0x0: error[load-failed]: ヘッダが一致しません", 0), 0u)
        << lines[1];
    EXPECT_EQ(lines[2], "3 files checked: 1 error, 0 warnings, 1 info; 1 file with errors");
    EXPECT_EQ(lines[3], "  1 error[load-failed]");
    EXPECT_EQ(lines[4], "  1 info[unknown-chunk]");
    // The clean file is counted among the 3 but never named.
    EXPECT_EQ(run.Out.find(clean), std::string::npos);
}

// Status 0 means no errors, 1 that a checked file has errors, and 2 that the run was not carried
// out as asked.
TEST_F(CheckCommandTest, ExitStatusSaysWhetherErrorsWereFound)
{
    const std::string clean = Write("a.TMD", EmptyModel());
    const std::string info = Write("b.TMD", WithUnknown(0x1234));
    const std::string broken = Write("c.TMD", BadMagic());
    // An info alone does not raise the status.
    EXPECT_EQ(RunDumpWith({"--check", clean, info}).Status, 0);
    EXPECT_EQ(RunDumpWith({"--check", clean, broken}).Status, 1);
    EXPECT_EQ(RunDumpWith({"--check", "--json", broken}).Status, 1);

    const TRun missing = RunDumpWith({"--check", clean, FDir + "/gone.TMD"});
    EXPECT_EQ(missing.Status, 2);
    // One missing path keeps the whole run from reporting: the clean file named beside it yields
    // no output either.
    EXPECT_EQ(missing.Out, "");
    EXPECT_NE(missing.Err.find("gone.TMD"), std::string::npos);
    EXPECT_EQ(RunDumpWith({"--check"}).Status, 2);
    // --flat shapes the dump's JSON only.
    const TRun flat = RunDumpWith({"--check", "--json", "--flat", clean});
    EXPECT_EQ(flat.Status, 2);
    EXPECT_EQ(flat.Out, "");
    EXPECT_NE(flat.Err.find("--flat"), std::string::npos);
    // An empty folder has nothing wrong in it.
    std::filesystem::create_directories(FDir + "/empty");
    const TRun empty = RunDumpWith({"--check", FDir + "/empty"});
    EXPECT_EQ(empty.Status, 0);
    // With no findings there are no tally lines, and the info count takes a plural at 0.
    EXPECT_EQ(empty.Out, "0 files checked: 0 errors, 0 warnings, 0 infos\n");
}

TEST_F(CheckCommandTest, JsonIsOneDocumentShapedLikeAValidatorReport)
{
    const std::string info = Write("b.TMD", WithUnknown(0x1234));
    const std::string broken = Write("c.TMD", BadMagic());
    // Given as c before b, so the result shows the order of the arguments and not a sorted one.
    const TRun run = RunDumpWith({"--check", "--json", broken, info});
    EXPECT_EQ(run.Status, 1);
    const json doc = json::parse(run.Out);
    ASSERT_EQ(doc["files"].size(), 2u);
    EXPECT_EQ(doc["numErrors"], 1);
    EXPECT_EQ(doc["numInfos"], 1);

    const json& first = doc["files"][0];
    EXPECT_EQ(first["uri"], broken);
    EXPECT_EQ(first["issues"]["numErrors"], 1);
    EXPECT_EQ(first["issues"]["numWarnings"], 0);
    ASSERT_EQ(first["issues"]["messages"].size(), 1u);
    const json& failed = first["issues"]["messages"][0];
    EXPECT_EQ(failed["code"], "load-failed");
    // The severity is a number here: 0 for an error, and 2 for the info further down.
    EXPECT_EQ(failed["severity"], 0);
    EXPECT_EQ(failed["offset"], 0);
    EXPECT_EQ(failed["path"], "");
    EXPECT_EQ(failed["message"].get<std::string>().rfind("ヘッダが一致しません", 0), 0u);

    const json& second = doc["files"][1]["issues"]["messages"][0];
    EXPECT_EQ(doc["files"][1]["uri"], info);
    EXPECT_EQ(second["code"], "unknown-chunk");
    EXPECT_EQ(second["severity"], 2);
    // The offset is a plain number in JSON, where the text report writes 0x19.
    EXPECT_EQ(second["offset"], 25);
    EXPECT_EQ(second["path"], "Unknown");
}

TEST_F(CheckCommandTest, OutputKeepsTheInputOrderWhateverTheThreadsDo)
{
    // Big files that take long between small ones that are quick, named in no sorted order:
    // each small file's finding names its place in the input.
    std::vector<std::string> args{"--check"};
    std::vector<std::string> expectedFiles;
    for (int i = 0; i < 24; ++i) {
        // 7 and 24 share no factor, so the 24 names start with different numbers, in the order 0,
        // 7, 14, 21, 4 and so on. Even places get big files, odd ones small files.
        const std::string name = std::to_string((i * 7) % 24) + (i % 2 ? "-small.TMD" : "-big.TMD");
        const std::string file = i % 2 ? Write(name, WithUnknown(0x10000 + std::uint32_t(i)))
                                       : Write(name, Bytes([](TTmdWriter& w) {
                                                   w.Header();
                                                   WriteChunkHeavyModel(w, 60000);
                                               }));
        args.push_back(file);
        // Only the small files have an unknown chunk, so only they are expected in the report, in
        // input order.
        if (i % 2)
            expectedFiles.push_back(file);
    }
    const TRun run = RunDumpWith(args);
    EXPECT_EQ(run.Status, 0);
    std::vector<std::string> reported;
    // A finding has ":0x" after its file name. The tally line also says info[unknown-chunk] but
    // has no offset, so it is left out.
    for (const std::string& line : Lines(run.Out))
        if (line.find(":0x") != std::string::npos &&
            line.find("info[unknown-chunk]") != std::string::npos)
            reported.push_back(line.substr(0, line.find(":0x")));
    // Equality also shows that no big file gave such a finding.
    EXPECT_EQ(reported, expectedFiles);
}

TEST_F(CheckCommandTest, ATerminalSeesAProgressLineThatIsClearedAtTheEnd)
{
    const std::string a = Write("a.TMD", EmptyModel());
    const std::string b = Write("b.TMD", WithUnknown(0x1234));
    int master = -1, slave = -1;
    // RunDumpWith hands over temporary files, which are no terminal. Here the error stream is the
    // slave end of a pseudo-terminal, and what is written there can be read from the master end.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::FILE* err = ::fdopen(slave, "w");
    std::FILE* out = std::tmpfile();
    std::vector<std::string> args{"velmaro-dump", "--check", a, b};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(RunDump(int(args.size()), argv.data(), out, err), 0);
    // Flushes the last output and closes the slave before the master is read.
    std::fclose(err);
    const std::string text = Drain(out);

    ::fcntl(master, F_SETFL, O_NONBLOCK);
    std::string shown;
    char buffer[4096];
    // The master no longer blocks, so read returns 0 or less once everything shown has been taken,
    // and the loop ends instead of waiting.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, std::size_t(n));
    ::close(master);
    EXPECT_NE(shown.find("checked 2 of 2 files"), std::string::npos) << shown;
    // Four bytes: back to the start of the line, then the sequence that erases to its end. Nothing
    // may follow, or the terminal would be left with a remnant.
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K");
    // The report itself goes to the output, without the progress line.
    EXPECT_EQ(text.find("checked 2 of"), std::string::npos);
    EXPECT_NE(text.find("info[unknown-chunk]"), std::string::npos);
}

// What a folder search cannot read is named and keeps the run from passing as clean. Run as
// an ordinary user, for whom a folder without permissions is closed.
TEST_F(CheckCommandTest, WhatAFolderSearchCannotReadIsNamedAndFailsTheRun)
{
    Write("a.TMD", EmptyModel());
    Write("closed/b.TMD", EmptyModel());
    // Opening a pipe that nobody writes to would wait, so the search has to recognise it without
    // reading.
    ASSERT_EQ(::mkfifo((FDir + "/pipe.TMD").c_str(), 0644), 0);
    // The link points to a name that does not exist in the folder.
    std::filesystem::create_symlink("gone.TMD", FDir + "/dangling.PRT");
    std::filesystem::permissions(FDir + "/closed", std::filesystem::perms::none);
    // Root can enter a folder without permissions, so under root the files go to user 65534 and
    // the command runs as that user in a child process.
    if (::geteuid() == 0)
        for (const auto& entry : std::filesystem::recursive_directory_iterator(FDir))
            ::lchown(entry.path().c_str(), 65534, 65534);
    ::chown(FDir.c_str(), 65534, 65534);

    const auto runAsUser = [&](std::vector<std::string> args) {
        // The child's memory is its own, so its results come back through files. They lack a
        // model's extension, so the second search does not count them.
        const std::string outName = FDir + "/out.txt", errName = FDir + "/err.txt";
        // Text still buffered at the fork would exist in both processes and could be written
        // twice.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The group goes first, because a process that has given up root may no longer change
            // it. 120 stands apart from the statuses 0, 1 and 2 of the command.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(120);
            const TRun run = RunDumpWith(args);
            // Each stream is a temporary that closes at once, which matters because _exit flushes
            // no buffers. _exit also keeps the child from running the rest of the test program.
            std::ofstream(outName) << run.Out;
            std::ofstream(errName) << run.Err;
            ::_exit(run.Status);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        TRun run;
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream out(outName), err(errName);
        run.Out.assign(std::istreambuf_iterator<char>(out), {});
        run.Err.assign(std::istreambuf_iterator<char>(err), {});
        return run;
    };
    const TRun text = runAsUser({"--check", FDir});
    EXPECT_EQ(text.Status, 2);
    // Compared whole, so the order counts as well: closed, dangling, pipe, sorted by path.
    EXPECT_EQ(text.Err, "velmaro-dump: " + FDir +
                            "/closed: cannot be searched (Permission denied); not checked\n" +
                            "velmaro-dump: " + FDir + "/dangling.PRT: no such file; not checked\n" +
                            "velmaro-dump: " + FDir + "/pipe.TMD: is a named pipe; not checked\n");
    // Only a.TMD is checked; the model inside the closed folder cannot even be counted. The status
    // is 2 although no file has errors.
    EXPECT_EQ(text.Out, "1 file checked: 0 errors, 0 warnings, 0 infos; 3 not checked\n");

    const TRun js = runAsUser({"--check", "--json", FDir});
    EXPECT_EQ(js.Status, 2);
    const json doc = json::parse(js.Out);
    ASSERT_EQ(doc["skipped"].size(), 3u) << js.Out;
    EXPECT_EQ(doc["skipped"][0], json({{"uri", FDir + "/closed"},
                                       {"reason", "cannot be searched (Permission denied)"}}));
    EXPECT_EQ(doc["skipped"][2]["uri"], FDir + "/pipe.TMD");
    // Named on the command line, it is not searched for but asked for: a usage error.
    const TRun named = RunDumpWith({"--check", FDir + "/pipe.TMD"});
    EXPECT_EQ(named.Status, 2);
    // No "not checked" at the end here, unlike for the same pipe found by the search.
    EXPECT_EQ(named.Err, "velmaro-dump: " + FDir + "/pipe.TMD: is a named pipe\n");
    // Lets an ordinary user's TearDown look into the folder and delete it.
    std::filesystem::permissions(FDir + "/closed", std::filesystem::perms::owner_all);
}

// A name that would set the window title, ring the bell and forge a finding of its own.
TEST_F(CheckCommandTest, NamesFromTheFileAndTheFolderReachTheTerminalEscaped)
{
    // The carriage return and the newline matter as much as the escapes: printed raw, the text
    // after the newline would look like a finding of its own.
    const std::string hostile = "\x1b]0;owned\x07\rx.png\nforged.TMD:0x0: error[fake]: y";
    TSynthModel model;
    model.Materials.push_back({"Wood", {}, hostile});
    TSynthBone bone;
    // The suffix makes a string of one NUL; a plain literal would end before it and add nothing.
    bone.Name = hostile + "\0"s;
    bone.Number = 0;
    bone.World = bone.Local = SampleMatrix(0, 0, 0, 0);
    model.Bones.push_back(bone);
    const std::string file = Write("sub\x1b[2J/m\n.TMD", ModelBytes(model));
    // The expected form is written with doubled backslashes: ESC becomes the four characters \x1b,
    // the newline the two characters \n.
    const std::string shownFile = FDir + "/sub\\x1b[2J/m\\n.TMD";
    const std::string shownName = "\\x1b]0;owned\\x07\\rx.png\\nforged.TMD:0x0: error[fake]: y";

    const TRun check = RunDumpWith({"--check", FDir});
    const std::vector<std::string> lines = Lines(check.Out);
    // A finding, the summary and one tally. A newline printed raw from a name would add lines.
    ASSERT_EQ(lines.size(), 3u) << check.Out;
    EXPECT_EQ(lines[0].rfind(shownFile + ":0x", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("warning[texture-missing]: texture " + shownName), std::string::npos)
        << lines[0];
    // Newlines are not searched for, as the report has its own; the line count above covers them.
    EXPECT_EQ(check.Out.find_first_of("\x1b\x07\r"), std::string::npos);

    // The text dump escapes the object's name the same way; JSON carries the names exactly.
    const TRun dump = RunDumpWith({file});
    EXPECT_EQ(dump.Status, 0) << dump.Err;
    EXPECT_EQ(dump.Out.rfind(shownFile + "\n", 0), 0u) << dump.Out;
    EXPECT_NE(dump.Out.find(shownName), std::string::npos) << dump.Out;
    EXPECT_EQ(dump.Out.find_first_of("\x1b\x07\r"), std::string::npos);
    const json doc = json::parse(RunDumpWith({"--check", "--json", file}).Out);
    // Parsing undoes JSON's escapes, so the name must come back exactly as it is on disk.
    EXPECT_EQ(doc["files"][0]["uri"], file);
    EXPECT_NE(doc["files"][0]["issues"]["messages"][0]["message"].get<std::string>().find(hostile),
              std::string::npos);
    EXPECT_NE(RunDumpWith({"--json", file}).Out.find("\\u001b]0;owned\\u0007\\rx.png\\n"),
              std::string::npos);

    const TRun missing = RunDumpWith({"--check", FDir + "/gone\x1b[2J"});
    EXPECT_NE(missing.Err.find("gone\\x1b[2J: no such file"), std::string::npos) << missing.Err;
}

}  // namespace

namespace {

// Reduces a report to its codes in the order found, which is all that the runs below are compared
// by.
std::vector<std::string> CodesOf(const TCheckReport& report)
{
    std::vector<std::string> codes;
    for (const TCheckFinding& f : report.Findings)
        codes.push_back(f.Code);
    return codes;
}

TEST_F(CheckCommandTest, RunningOutOfMemoryIsReportedForItsFileAndTheRunGoesOn)
{
    const std::string big = (std::filesystem::path(FDir) / "big.TMD").string();
    WriteFile(big, [](TTmdWriter& w) {
        w.Header();
        WriteManyTransforms(w, 10000);
    });
    const std::string info = Write("info.TMD", WithUnknown(0x1234));
    const std::vector<std::string> files{big, info};
    std::vector<std::vector<std::string>> plain;
    // The undisturbed run gives the codes that later runs are measured against.
    CheckFiles(files, 1,
               [&](std::size_t, TCheckReport& report) { plain.push_back(CodesOf(report)); });
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(plain[1], std::vector<std::string>{"unknown-chunk"});

    // Each large allocation fails in turn, until a run needs none to fail.
    int checkFailed = 0;
    int failures = 0;
    // nth moves the failure one large allocation further each time. The loop is meant to end
    // through the break; 200 only bounds it.
    for (std::size_t nth = 1; nth <= 200; ++nth) {
        SCOPED_TRACE(nth);
        std::vector<TCheckReport> reports;
        bool failed;
        {
            // Lives for this block alone, so the assertions below allocate undisturbed. Whether a
            // failure took place is read while it still exists.
            const TFailingAllocation failing(nth, 64 * 1024);
            CheckFiles(files, 1, [&](std::size_t, TCheckReport& report) {
                reports.push_back(std::move(report));
            });
            failed = TFailingAllocation::Failed();
        }
        // Both files must be reported even when one ran out of memory.
        ASSERT_EQ(reports.size(), 2u);
        // No failure means the run made fewer large allocations than nth. Its results must then
        // equal the plain ones, and later rounds would show nothing new.
        if (!failed) {
            EXPECT_EQ(CodesOf(reports[0]), plain[0]);
            EXPECT_EQ(CodesOf(reports[1]), plain[1]);
            break;
        }
        ++failures;
        // The file the failure hit has it as its report, in one finding that says what
        // happened; the other file is checked as ever.
        int hit = 0;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            // A report equal to the plain one was not hit. The file that differs must hold the
            // single memory error and none of its usual findings.
            if (CodesOf(reports[i]) == plain[i])
                continue;
            ++hit;
            ASSERT_EQ(reports[i].Findings.size(), 1u) << files[i];
            const TCheckFinding& f = reports[i].Findings[0];
            EXPECT_TRUE(f.Code == "check-failed" || f.Code == "load-failed") << f.Code;
            EXPECT_EQ(f.Severity, svError);
            EXPECT_EQ(f.Message.rfind("Out of memory", 0), 0u) << f.Message;
            // The comparison adds 1 or 0.
            checkFailed += f.Code == "check-failed";
        }
        // One failed allocation may spoil one file only, and it may not go unreported.
        EXPECT_EQ(hit, 1);
    }
    // Guards against an empty pass: if no allocation had been made to fail, the loop would end at
    // once with failures at 0.
    EXPECT_GT(failures, 3);
    EXPECT_GT(checkFailed, 0) << "an allocation of the check itself failed at least once";
}

}  // namespace
