/*
 * Saves ranges of a byte store to a regular file, a named pipe and a device node, then checks what
 * arrived and that the special nodes still exist. The fixture keeps the same 3000 bytes twice, in
 * the store and in a plain vector, so the vector supplies the expected result. Ranges name their
 * first and last byte, both included.
 */
#include "Errors.h"
#include "OrnByteStore.h"
#include "OrnSaveBytes.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct TSaveBytes : testing::Test {
    void SetUp() override
    {
        // The process id keeps parallel runs apart. Tests within one process share the path, so
        // TearDown has to empty it: two of them create "pipe", and mkfifo fails on an existing
        // name.
        Folder = fs::temp_directory_path() / ("savebytes_" + std::to_string(::getpid()));
        fs::create_directories(Folder);
        std::vector<std::uint8_t> data(3000);
        // Neighbouring bytes differ, so a range shifted by one shows.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = std::uint8_t(i * 7);
        Data = data;
        TMemoryStream source;
        source.WriteBuffer(data.data(), std::int64_t(data.size()));
        // Writing leaves the position at the end; loading has to start from 0.
        source.SetPosition(0);
        Store.LoadFromStream(source, source.Size());
    }
    void TearDown() override { fs::remove_all(Folder); }

    std::vector<std::uint8_t> Slice(int first, int last) const
    {
        return {Data.begin() + first, Data.begin() + last + 1};
    }

    fs::path Folder;
    std::vector<std::uint8_t> Data;
    TOrnByteStore Store;
};

std::vector<std::uint8_t> FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(TSaveBytes, ARegularFileGetsExactlyTheRange)
{
    const fs::path target = Folder / "out.bin";
    // Longer than the ten bytes saved, so a file that was not cut would show its old tail.
    std::ofstream(target) << "older and longer content than the range";
    SaveStoreBytes(Store, 10, 19, target.string());
    EXPECT_EQ(FileBytes(target), Slice(10, 19));
    // A last index below the first means no bytes, and the old content must still go.
    SaveStoreBytes(Store, 5, 4, target.string());  // none
    EXPECT_TRUE(FileBytes(target).empty());
}

TEST_F(TSaveBytes, APipeWithoutAReaderIsRefusedAtOnceAndStays)
{
    const fs::path fifo = Folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A plain blocking open would wait here for a reader and hang the test.
    EXPECT_THROW(SaveStoreBytes(Store, 0, 99, fifo.string()), EFOpenError);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(TSaveBytes, APipeWithAReaderGetsAllTheBytes)
{
    const fs::path fifo = Folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader holds the pipe open before the save starts, so the open does not fail.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::vector<std::uint8_t> got;
    std::thread drain([&] {
        ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
        std::uint8_t buf[512];
        // A read of 0 comes both before the writer opens the pipe and after it closes; only a
        // filled buffer tells the end.
        for (;;) {
            const ssize_t n = ::read(reader, buf, sizeof buf);
            if (n > 0)
                got.insert(got.end(), buf, buf + n);
            else if (n == 0 && !got.empty())
                break;  // the writer closed after writing
            else if (n < 0)
                break;
        }
    });
    SaveStoreBytes(Store, 0, 2999, fifo.string());
    // The thread fills the buffer, so it must finish before the comparison.
    drain.join();
    ::close(reader);
    EXPECT_EQ(got, Data);
}

TEST_F(TSaveBytes, AFailedWriteToADeviceLeavesTheDevice)
{
    // A node of its own with /dev/full's numbers, so that a fault removes only the copy.
    const fs::path full = Folder / "full";
    if (::mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0)
        GTEST_SKIP() << "making a device node needs root";
    // The node opens normally and fails only when written, hence a write error and not an open
    // error.
    EXPECT_THROW(SaveStoreBytes(Store, 0, 99, full.string()), EWriteError);
    EXPECT_TRUE(fs::is_character_file(full));
}

}  // namespace
