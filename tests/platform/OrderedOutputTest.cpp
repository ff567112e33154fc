// The big outputs' buffer against the bytes it was given: many blocks into a file that already
// holds bytes (written at its position or appended), into a pipe, and formatted in ranges on
// several threads; a full device is reported.
#include "OrderedOutput.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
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

void WriteInPieces(TOutBuffer& out, const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); i += 1000)
        out.Append(std::string_view(text).substr(i, 1000));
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

}  // namespace
