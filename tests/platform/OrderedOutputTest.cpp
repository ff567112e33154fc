// The big outputs' buffer against the bytes it was given: many blocks into a file that already
// holds bytes (written at its position or appended; room taken ahead of the writes given back,
// not past a file-size limit), into a pipe, and formatted in ranges on several threads, also
// when a step fails; a full device is reported.
#include "OrderedOutput.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Three and a half blocks of lines, each line different.
std::string Lines()
{
    std::string text;
    for (int i = 0; text.size() < (7u << 19); ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

// Short pieces copied into the buffer, and between them long ones that go out as they stand
// (and short ones through the same call).
void WriteInPieces(TOutBuffer& out, const std::string& text)
{
    const std::string_view all(text);
    for (std::size_t i = 0, k = 0; i < all.size(); ++k) {
        const std::size_t n = k % 7 == 3 ? 100000 : 1000;
        if (k % 7 == 3 || k % 7 == 5)
            out.AppendBlock(all.substr(i, n));
        else
            out.Append(all.substr(i, n));
        i += n;
    }
}

std::string Contents(std::FILE* f)
{
    std::string s;
    std::rewind(f);
    char block[65536];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
        s.append(block, n);
    return s;
}

TEST(OrderedOutput, FilesGetTheBytesAfterWhatTheyHold)
{
    const std::string text = Lines();
    for (const char* mode : {"w+", "a+"}) {
        SCOPED_TRACE(mode);
        char name[] = "/tmp/velmaro-ordered-XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        std::FILE* f = std::fopen(name, mode);
        ASSERT_NE(f, nullptr);
        std::fputs("head\n", f);
        {
            TOutBuffer out(f);
            WriteInPieces(out, text);
            EXPECT_TRUE(out.Finish());
        }
        std::fputs("tail\n", f);
        EXPECT_EQ(Contents(f), "head\n" + text + "tail\n");
        std::fclose(f);
        ::unlink(name);
    }
}

// A long output into a file takes room ahead of its writes: none of it may stay past the end,
// and bytes of the file's that lie past the output, or that another writer put there, stay.
TEST(OrderedOutput, RoomTakenAheadLeavesTheFileAsWritten)
{
    const std::string text = Lines();
    const std::string later = "written past the output by another descriptor";
    for (const char* kind : {"new", "inside", "grown"}) {
        SCOPED_TRACE(kind);
        char name[] = "/tmp/velmaro-ordered-XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        const std::string held(std::strcmp(kind, "inside") == 0 ? text.size() * 2 : 0, 'h');
        ASSERT_EQ(::write(fd, held.data(), held.size()), ssize_t(held.size()));
        std::FILE* f = std::fopen(name, "r+");
        ASSERT_NE(f, nullptr);
        std::string want = text + held.substr(std::min(held.size(), text.size()));
        {
            TOutBuffer out(f);
            WriteInPieces(out, text);
            if (std::strcmp(kind, "grown") == 0) {
                const off_t at = off_t(text.size()) + (8 << 20);
                ASSERT_EQ(::pwrite(fd, later.data(), later.size(), at), ssize_t(later.size()));
                want = text + std::string(8 << 20, '\0') + later;
            }
            EXPECT_TRUE(out.Finish());
        }
        const std::string got = Contents(f);
        EXPECT_TRUE(got == want) << got.size() << " bytes, not " << want.size();
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        // Blocks of 512 bytes: at most the file's own, and a little for the file system. (Room
        // past the end of a file that another writer grew stays: it cannot be told from theirs.)
        if (std::strcmp(kind, "grown") != 0) {
            EXPECT_LT(std::int64_t(st.st_blocks) * 512, std::int64_t(want.size()) + (1 << 20));
        }
        std::fclose(f);
        ::close(fd);
        ::unlink(name);
    }
}

// A file-size limit ends the process in the middle of its output: no room taken ahead may be
// left past the limit.
TEST(OrderedOutput, NoRoomIsTakenPastAFileSizeLimit)
{
    char name[] = "/tmp/velmaro-ordered-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    constexpr rlim_t Limit = 3 << 20;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit limit {
            Limit, Limit
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::FILE* f = ::fdopen(fd, "w");
        TOutBuffer out(f);
        WriteInPieces(out, Lines() + Lines());
        out.Finish();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, off_t(Limit));
    EXPECT_LE(std::int64_t(st.st_blocks) * 512, std::int64_t(Limit) + (64 << 10));
    ::close(fd);
    ::unlink(name);
}

TEST(OrderedOutput, APipeGetsTheBytesInOrder)
{
    const std::string text = Lines();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string got;
    std::thread reader([&] {
        char block[65536];
        for (ssize_t n; (n = ::read(fds[0], block, sizeof block)) > 0;)
            got.append(block, std::size_t(n));
    });
    std::FILE* f = ::fdopen(fds[1], "w");
    {
        TOutBuffer out(f);
        WriteInPieces(out, text);
        EXPECT_TRUE(out.Finish());
    }
    std::fclose(f);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(got, text);
}

TEST(OrderedOutput, AFullDeviceIsReported)
{
    std::FILE* f = std::fopen("/dev/full", "w");
    if (!f)
        GTEST_SKIP() << "no /dev/full";
    TOutBuffer out(f);
    WriteInPieces(out, Lines());
    EXPECT_FALSE(out.Finish());
    EXPECT_EQ(errno, ENOSPC);
    std::fclose(f);
}

TEST(OrderedOutput, RangesComeOutInOrder)
{
    constexpr std::size_t Count = 100000;
    std::string got, want;
    for (std::size_t i = 0; i < Count; ++i)
        want += std::to_string(i) + ",";
    FormatInOrder(
        Count,
        [](std::size_t begin, std::size_t end, TOutBuffer& text) {
            for (std::size_t i = begin; i < end; ++i)
                text.Append(std::to_string(i) + ",");
        },
        [&](std::string_view text) { got += text; });
    EXPECT_EQ(got, want);
}

// Ranges of uneven sizes found one by one, as a walk over a tree hands them out; a failing
// fill, part or take is thrown to the caller once every thread has stopped.
TEST(OrderedOutput, RangesFoundOneByOneComeOutInOrder)
{
    enum TFails { None, InFill, InPart, InTake };
    for (const TFails fails : {None, InFill, InPart, InTake}) {
        SCOPED_TRACE(int(fails));
        const std::size_t slots = OrderedSlots();
        std::vector<std::pair<int, int>> ranges(slots);  // first number, count
        int next = 0, range = 0;
        std::string got, want;
        const auto run = [&] {
            FormatRangesInOrder(
                slots,
                [&](std::size_t slot) {
                    if (fails == InFill && range == 100)
                        throw std::runtime_error("fill");
                    if (next >= 100000)
                        return false;
                    const int count = 1 + (range++ * 7919) % 900;
                    ranges[slot] = {next, count};
                    next += count;
                    return true;
                },
                [&](std::size_t slot, TOutBuffer& text) {
                    const auto [first, count] = ranges[slot];
                    if (fails == InPart && first > 50000)
                        throw std::runtime_error("part");
                    for (int i = first; i < first + count; ++i)
                        text.Append(std::to_string(i) + ",");
                },
                [&](std::string_view text) {
                    if (fails == InTake && got.size() > 100000)
                        throw std::runtime_error("take");
                    got += text;
                });
        };
        if (fails == None) {
            run();
            for (int i = 0; i < next; ++i)
                want += std::to_string(i) + ",";
            EXPECT_GE(next, 100000);
            EXPECT_EQ(got, want);
        } else {
            EXPECT_THROW(run(), std::runtime_error);
            // What came out before the failure is a start of the text, in order.
            for (int i = 0; want.size() < got.size(); ++i)
                want += std::to_string(i) + ",";
            EXPECT_EQ(got, want.substr(0, got.size()));
        }
    }
}

}  // namespace
