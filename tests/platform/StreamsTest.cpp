/*
 * Checks the stream classes and the file helpers against temporary files and against paths that
 * must be refused. The memory stream serves as the reference: the file stream and the mapped one
 * go through the same random reads and seeks and must agree with it on counts, bytes, failures and
 * positions. Further tests cut a file short while it is mapped, copy and truncate through a raw
 * descriptor, and open directories, missing paths and named pipes. The tests share nothing but the
 * temporary directory, where names carry the process id or come from mkstemp, so that parallel
 * runs stay apart.
 */
#include "Errors.h"
#include "Files.h"
#include "MappedStream.h"
#include "Streams.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string WriteTempFile(const std::vector<std::uint8_t>& bytes)
{
    // The name is made of the process id and the length only: two files of equal length in one
    // process would be the same file, so a caller removes its file when done.
    const auto path =
        std::filesystem::temp_directory_path() /
        ("velmaro-streams-" + std::to_string(::getpid()) + "-" + std::to_string(bytes.size()));
    // The stream is a temporary that closes at the end of this statement, so the bytes are flushed
    // before the path is handed out.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

}  // namespace

TEST(Streams, ReadBufferRaisesOnShortRead)
{
    TMemoryStream m;
    const std::uint8_t data[3] = {1, 2, 3};
    m.WriteBuffer(data, 3);
    m.SetPosition(0);
    std::uint8_t out[4];
    EXPECT_THROW(m.ReadBuffer(out, 4), EReadError);
    m.SetPosition(0);
    m.ReadBuffer(out, 3);
    EXPECT_EQ(out[2], 3);
    // A negative position is accepted when set; it shows only in the next read, which returns 0
    // bytes instead of raising.
    m.SetPosition(-5);
    EXPECT_EQ(m.Read(out, 1), 0);
}

TEST(Streams, FileStreamMatchesMemoryStreamAcrossBufferEdges)
{
    std::vector<std::uint8_t> bytes(200000);
    std::mt19937 rng(7);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    const std::string path = WriteTempFile(bytes);

    TMemoryStream mem;
    mem.LoadFromFile(path);
    ASSERT_EQ(mem.Size(), static_cast<std::int64_t>(bytes.size()));
    TFileStream file(path);
    ASSERT_EQ(file.Size(), static_cast<std::int64_t>(bytes.size()));
    TMappedFileStream mapped(path);
    ASSERT_EQ(mapped.Size(), static_cast<std::int64_t>(bytes.size()));

    // Mixed reads and seeks, some of them crossing the read buffer's edge or the end; short
    // exact reads and skips too, which the mapped stream answers from its bytes inline.
    std::uniform_int_distribution<int> len(0, 70000);
    // Leans forward, by 1000 on average, so that the position works its way to the end of the file
    // and past it.
    std::uniform_int_distribution<int> skip(-1000, 3000);
    std::vector<std::uint8_t> a(70000), b(70000), c(70000);
    TStream* streams[] = {&mem, &file, &mapped};
    std::vector<std::uint8_t>* buffers[] = {&a, &b, &c};
    for (int i = 0; i < 600; ++i) {
        std::int64_t got[3];
        bool raised[3];
        // Drawn once per round, outside the loop over the streams: a draw for each stream would
        // give them different requests and make the comparison meaningless.
        const int n = i % 3 == 0 ? 4 : len(rng);
        const int exact = 1 + i % 17;
        const int s = skip(rng);
        for (int k = 0; k < 3; ++k) {
            TStream& stream = *streams[k];
            std::uint8_t* out = buffers[k]->data();
            raised[k] = false;
            got[k] = 0;
            switch (i % 4) {
            case 0:
            case 1: got[k] = stream.Read(out, n); break;
            case 2:
                try {
                    stream.ReadBuffer(out, exact);
                    got[k] = exact;
                } catch (const EReadError&) {
                    // The count stays 0 here, so no bytes are compared for a failed read, but the
                    // positions still are.
                    raised[k] = true;
                }
                break;
            case 3:
                try {
                    const std::uint32_t v = stream.ReadUInt32();
                    std::memcpy(out, &v, 4);
                    got[k] = 4;
                } catch (const EReadError&) {
                    raised[k] = true;
                }
                break;
            }
            if (s >= 0)
                stream.Skip(s);
            else
                stream.Seek(s, soCurrent);
        }
        for (int k = 1; k < 3; ++k) {
            ASSERT_EQ(got[0], got[k]) << i << " " << k;
            ASSERT_EQ(raised[0], raised[k]) << i << " " << k;
            ASSERT_TRUE(std::equal(a.begin(), a.begin() + got[0], buffers[k]->begin()))
                << i << " " << k;
            // Compared after the skip as well, so positions before the start or past the end must
            // also agree.
            ASSERT_EQ(mem.Position(), streams[k]->Position()) << i << " " << k;
        }
        // A position exactly at the end is left alone, so that the next round reads from there.
        // Outside the file the streams are brought back, in rounds divisible by 5 to three bytes
        // before the end: after round 10 that is 199997, and round 11 asks for a 4-byte integer
        // where 3 bytes are left, so all three must raise.
        if (mem.Position() < 0 || mem.Position() > mem.Size()) {
            for (TStream* stream : streams)
                stream->SetPosition(i % 5 == 0 ? mem.Size() - 3 : 0);
        }
    }
    std::filesystem::remove(path);
}

TEST(Streams, MappedStreamReadsGivenBackPagesAgain)
{
    // Long enough that reading gives pages back behind it.
    std::vector<std::uint8_t> bytes(24 << 20);
    // The pattern repeats only after 2 MiB, so a page filled from a neighbouring place in the file
    // would not compare equal.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    const std::string path = WriteTempFile(bytes);
    TMappedFileStream mapped(path);
    std::vector<std::uint8_t> back(bytes.size());
    // The second round goes back to the start and needs the pages that the first one gave back.
    for (int round = 0; round < 2; ++round) {
        mapped.SetPosition(0);
        mapped.ReadBuffer(back.data(), static_cast<std::int64_t>(back.size()));
        ASSERT_TRUE(back == bytes) << round;
    }
    std::filesystem::remove(path);
}

TEST(Streams, FileShrinkingUnderAMappingIsAReadError)
{
    std::vector<std::uint8_t> bytes(1 << 20, 0x5A);
    const std::string path = WriteTempFile(bytes);
    TMappedFileStream mapped(path);
    std::vector<std::uint8_t> out(bytes.size());
    // Moves the position to 4096, still inside what the cut leaves; the next read therefore starts
    // on bytes that exist and runs over the new end at 8192.
    mapped.ReadBuffer(out.data(), 4096);
    ASSERT_EQ(::truncate(path.c_str(), 8192), 0);
    // The pages past the new end are gone: no crash, a read error, and nothing more to read.
    EXPECT_THROW(mapped.ReadBuffer(out.data(), 512 * 1024), EReadError);
    EXPECT_TRUE(mapped.Faulted());
    // The fault sticks to the stream: the first 8192 bytes are still in the file, yet a read from
    // 0 gets nothing.
    mapped.SetPosition(0);
    EXPECT_EQ(mapped.Read(out.data(), 16), 0);
    // A short exact read, as of a chunk header, fails too and leaves the position: after the
    // fault, and where it meets the fault itself.
    EXPECT_THROW(mapped.ReadBuffer(out.data(), 8), EReadError);
    EXPECT_EQ(mapped.Position(), 0);
    // Emptied and then extended, the file has its full length again, now as zeros, so the second
    // mapping covers 1 MiB before the next cut.
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    ASSERT_EQ(::truncate(path.c_str(), 1 << 20), 0);
    TMappedFileStream again(path);
    ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
    // Lies wholly past the cut at 4096, so the very first access of this stream is the one that
    // faults.
    again.SetPosition(16384);
    EXPECT_THROW(again.ReadUInt32(), EReadError);
    EXPECT_TRUE(again.Faulted());
    EXPECT_EQ(again.Position(), 16384);
    std::filesystem::remove(path);
}

TEST(Streams, OpenErrorNamesTheFile)
{
    try {
        TFileStream f("/nonexistent/x.TMD");
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_STREQ(e.what(), "ファイル /nonexistent/x.TMD は開けません");
    }
    TMemoryStream m;
    // Opening a directory for reading succeeds at the system level, so the refusal has to come
    // from the stream classes.
    EXPECT_THROW(m.LoadFromFile("/"), EFOpenError);
    EXPECT_THROW(TMappedFileStream("/"), EFOpenError);
    EXPECT_THROW(TMappedFileStream("/nonexistent/x.TMD"), EFOpenError);
}

TEST(Streams, HandleStreamCopyAndTruncate)
{
    char name[] = "/tmp/velmaro-handle-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    {
        // The stream works on a descriptor that the test opened and closes itself, after this
        // scope has ended the stream.
        THandleStream h(fd);
        TMemoryStream src;
        std::vector<std::uint8_t> bytes(3000000, 0xAB);
        src.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        // Copying starts at the source's current position, not at its beginning: 10 + 2000000
        // leaves 999990 of the 3000000 bytes for the second copy.
        src.SetPosition(10);
        h.CopyFrom(src, 2000000);
        EXPECT_EQ(h.Size(), 2000000);
        EXPECT_THROW(h.CopyFrom(src, 2000000), EReadError);  // only 999990 left
        h.SetSize(5);
        EXPECT_EQ(h.Size(), 5);
        // The position was far past the new size; shrinking brings it back to the new end.
        EXPECT_EQ(h.Position(), 5);
    }
    ::close(fd);
    ::unlink(name);
}

TEST(Files, PathsAndSizes)
{
    EXPECT_EQ(ExtractFileName("/data/robot.TMD"), "robot.TMD");
    // The dot in the directory name is no extension: only the last path component counts, and
    // without a dot there the extension is appended.
    EXPECT_EQ(ChangeFileExt("/opt/v.1/velmaro", ".ini"), "/opt/v.1/velmaro.ini");
    EXPECT_EQ(ChangeFileExt("/opt/velmaro.bin", ".ini"), "/opt/velmaro.ini");
    EXPECT_FALSE(FileExists("/"));
    EXPECT_FALSE(FileExists(""));
    EXPECT_EQ(FileSizeOf("/nonexistent"), 0u);
    EXPECT_GT(GetAvailPhys(), 0u);
    EXPECT_FALSE(ApplicationExeName().empty());
}

TEST(Files, NamedPipesAreNeitherFilesNorOpened)
{
    const std::string fifo = "/tmp/velmaro-fifo-" + std::to_string(::getpid());
    // Fails if the name exists, hence the process id in it and the unlink at the end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(FileExists(fifo));
    EXPECT_THROW(TFileStream f(fifo), EFOpenError);  // must not block waiting for a writer
    TMemoryStream m;
    EXPECT_THROW(m.LoadFromFile(fifo), EFOpenError);
    ::unlink(fifo.c_str());
}
