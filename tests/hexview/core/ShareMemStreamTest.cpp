// The shared block stream and the reading of the search text.
#include "OrnShareMemStream.h"
#include "ShareMemSupport.h"
#include "StoreSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks TOrnShareMemStream as a block of fixed size with a position, and ReadSearchText as the
// reader of its layout: a length byte, a flags byte, then the text. Reads stop short at the end of
// the block, while a write that would pass the end throws. Other tests put short files, links and
// another user's objects where the block should be before a stream opens it, in the runtime folder
// or in shared memory. The folder scope comes first in each test, as it decides where the block
// lies.
TEST(ShareMemStream, ReadWriteAndSeekAtTheEdges)
{
    TRuntimeFolderScope runtime;
    TOrnShareMemStream stream(OrnSearchTextBlockName, OrnSearchTextBlockSize);
    EXPECT_EQ(stream.Size(), 260);
    EXPECT_EQ(stream.Position(), 0);

    const char ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // 255 + 10 is past 260, so the whole write is refused and the position stays; 5 bytes then fit
    // exactly.
    stream.Seek(255, soBeginning);
    try {
        stream.Write(ten, 10);
        ADD_FAILURE() << "a write past the block was taken";
    } catch (const EOrnShareMemAccessError& e) {
        EXPECT_STREQ(e.what(), "共有メモリを逸脱した書き込み");
    }
    EXPECT_EQ(stream.Position(), 255);
    EXPECT_EQ(stream.Write(ten, 5), 5);
    EXPECT_EQ(stream.Position(), 260);
    char buf[300] = {};
    EXPECT_EQ(stream.Read(buf, 10), 0);

    // Bytes 250 to 259: five that were never written, then the five put at 255.
    stream.Seek(250, soBeginning);
    EXPECT_EQ(stream.Read(buf, 100), 10);
    EXPECT_EQ(std::string(buf + 5, 5), Bytes({1, 2, 3, 4, 5}));
    EXPECT_EQ(std::string(buf, 5), std::string(5, '\0'));  // a new block is all zero

    // Seeks set any position; outside the block nothing moves.
    struct Case {
        std::int64_t offset;
        int origin;
        std::int64_t position;
    } seeks[] = {{-1, 0, -1}, {7, 1, 6}, {-4, 2, 256}, {1000, 2, 1260}, {3, 0, 3}, {50, 7, 3}};
    // Each seek starts where the last one ended, so the order counts: from -1, 7 with origin 1
    // gives 6; origin 2 counts from 260, so -4 gives 256; the unknown origin 7 leaves the position
    // at 3.
    for (const Case& c : seeks)
        EXPECT_EQ(stream.Seek(c.offset, TSeekOrigin(c.origin)), c.position)
            << c.offset << " " << c.origin;

    stream.Seek(-1, soBeginning);
    EXPECT_EQ(stream.Read(buf, 1), 0);
    EXPECT_EQ(stream.Write(ten, 1), 0);
    stream.Seek(-5, soBeginning);
    EXPECT_EQ(stream.Write(ten, 5), 0);  // would end at 0: nothing written
    stream.Seek(0, soBeginning);
    EXPECT_EQ(stream.Write(ten, -1), 0);
    EXPECT_EQ(stream.Read(buf, -1), 0);
    stream.Seek(1000, soBeginning);
    EXPECT_EQ(stream.Read(buf, 1), 0);
    EXPECT_THROW(stream.Write(ten, 1), EOrnShareMemAccessError);
}

TEST(ShareMemStream, BlockIsSharedAndPrivate)
{
    for (bool runtimeFolder : {true, false}) {
        TRuntimeFolderScope runtime(runtimeFolder);
        // The process id keeps runs side by side apart: without a runtime folder the object is
        // visible system-wide.
        const std::string name = "VELMARO_TEST_" + std::to_string(::getpid());
        {
            TOrnShareMemStream writer(name, 260);
            TOrnShareMemStream reader(name, 260);
            writer.Seek(0, soBeginning);
            writer.WriteBuffer(Bytes({3, 9, 'x', 'y', 'z'}).data(), 5);
            std::string text;
            std::uint8_t flags = 0;
            EXPECT_TRUE(ReadSearchText(reader, text, flags));
            EXPECT_EQ(text, "xyz");
            EXPECT_EQ(flags, 9);

            struct stat st {};
            // BlockName begins with the slash that shared memory names need; Linux shows such
            // objects under /dev/shm.
            const std::string path =
                runtimeFolder ? runtime.Folder() + "/" + name : "/dev/shm" + writer.BlockName();
            ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(st.st_size, 260);
        }
        // A shared memory object outlives its streams, and no folder scope removes it.
        if (!runtimeFolder)
            ::shm_unlink(("/" + name + "." + std::to_string(::geteuid())).c_str());
    }
}

TEST(ShareMemStream, ShortOrForeignBlocksAreNeverOverrun)
{
    TRuntimeFolderScope runtime;
    const std::string path = runtime.Folder() + "/" + OrnSearchTextBlockName;

    {  // A block made elsewhere with 100 bytes: mapped as far as it goes.
        // The temporary stream closes at the end of the statement, so all 100 bytes are in the
        // file before the block is opened.
        std::ofstream(path, std::ios::binary) << std::string(99, 'a') << 'b';
        ::chmod(path.c_str(), 0644);
        TOrnShareMemStream stream(OrnSearchTextBlockName, OrnSearchTextBlockSize);
        EXPECT_EQ(stream.MappedSize(), 100);
        char buf[300];
        EXPECT_EQ(stream.Read(buf, 300), 100);
        EXPECT_EQ(buf[99], 'b');
        // The limit is the mapped 100, not the 260 asked for: 98 + 5 is refused, 98 + 2 fits.
        stream.Seek(98, soBeginning);
        EXPECT_THROW(stream.Write("12345", 5), EOrnShareMemAccessError);
        EXPECT_EQ(stream.Write("12", 2), 2);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 100);
        EXPECT_EQ(st.st_mode & 0777, 0600u);  // closed to others
        std::remove(path.c_str());
    }
    {  // Blocks of 0 and 1 bytes: reading the search text fails quietly.
        struct Case {
            std::string content;
            // 77 means untouched. With fewer than two bytes the flags are not set; with {4, 6,
            // 'a'} they are, but only 1 of the 4 text bytes is there and the text stays old.
            std::uint8_t flagsAfter;
        } cases[] = {{"", 77}, {Bytes({4}), 77}, {Bytes({4, 6, 'a'}), 6}};
        for (const Case& c : cases) {
            std::ofstream(path, std::ios::binary) << c.content;
            ::chmod(path.c_str(), 0600);
            TOrnShareMemStream stream(OrnSearchTextBlockName, OrnSearchTextBlockSize);
            std::string text = "old";
            std::uint8_t flags = 77;
            EXPECT_FALSE(ReadSearchText(stream, text, flags)) << c.content.size();
            EXPECT_EQ(text, "old");
            EXPECT_EQ(flags, c.flagsAfter);
            std::remove(path.c_str());
        }
    }
    {  // A link in the block's place is not followed.
        const std::string target = runtime.Folder() + "/elsewhere";
        // The link's target does not exist, so following it while creating the block would make a
        // file there, which the check below would find.
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        try {
            TOrnShareMemStream stream(OrnSearchTextBlockName, OrnSearchTextBlockSize);
            ADD_FAILURE() << "a link was opened";
        } catch (const EOrnShareMemOpenError& e) {
            EXPECT_STREQ(e.what(), "共有メモリ[ORN_SHAREMEM_SEARCHTEXT]を開けません");
        }
        EXPECT_FALSE(std::filesystem::exists(target));
        std::remove(path.c_str());
    }
    if (::geteuid() == 0) {  // Another user's block is refused (needs the rights to make one).
        std::ofstream(path, std::ios::binary) << std::string(260, '\0');
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        EXPECT_THROW(TOrnShareMemStream(OrnSearchTextBlockName, OrnSearchTextBlockSize),
                     EOrnShareMemOpenError);
    }
}

// Without a runtime folder the block is a shared memory object that any local user can
// make first: one of another user, or a link, is refused too.
TEST(ShareMemStream, ForeignSharedMemoryObjectsAreRefused)
{
    TRuntimeFolderScope runtime(false);
    const std::string name = "VELMARO_TEST_FOREIGN_" + std::to_string(::getpid());
    // The name the stream gives its object for this user, so the entry made here is the one it
    // finds.
    const std::string path = "/dev/shm/" + name + "." + std::to_string(::geteuid());
    const std::string target = "/dev/shm/" + name + ".elsewhere";
    struct TCase {
        const char* Name;
        std::function<bool()> Make;
    };
    const TCase cases[] = {
        {"a link", [&] { return ::symlink(target.c_str(), path.c_str()) == 0; }},
        {"another user's object",
         [&] {
             std::ofstream(path, std::ios::binary) << std::string(260, '\0');
             return ::chown(path.c_str(), 65534, 65534) == 0;  // needs the rights to give it away
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Without the rights the case may have left a file of our own behind: remove it and go on,
        // as there is nothing foreign to refuse.
        if (!c.Make()) {
            std::remove(path.c_str());
            continue;
        }
        EXPECT_THROW(TOrnShareMemStream(name, OrnSearchTextBlockSize), EOrnShareMemOpenError);
        EXPECT_FALSE(std::filesystem::exists(target));
        std::remove(path.c_str());
    }
}

TEST(ShareMemSearchText, ReadsLengthFlagAndText)
{
    TRuntimeFolderScope runtime;
    TOrnShareMemStream stream(OrnSearchTextBlockName, OrnSearchTextBlockSize);
    // The length cuts the text, so {2, 0x81, 'h', 'i', 'j'} gives hi, and a null cuts it earlier,
    // so length 5 with a, b, null gives ab. The longest text, 2 + 255 bytes, still fits in 260.
    struct Case {
        std::string block;
        std::string text;
        std::uint8_t flags;
    } cases[] = {
        {"", "", 0},  // a new block
        {Bytes({5, 0, 'a', 'b', 0, 'c', 'd'}), "ab", 0},
        {Bytes({2, 0x81, 'h', 'i', 'j'}), "hi", 0x81},
        {Bytes({0, 3, 'q'}), "", 3},
        {Bytes({255, 1}) + std::string(255, 'w'), std::string(255, 'w'), 1},
    };
    for (const Case& c : cases) {
        stream.Seek(0, soBeginning);
        // Zeroes the whole block, or the bytes of a longer earlier case would still be there.
        const std::string zeros(260, '\0');
        stream.WriteBuffer(zeros.data(), 260);
        stream.Seek(0, soBeginning);
        stream.WriteBuffer(c.block.data(), std::int64_t(c.block.size()));
        stream.Seek(123, soBeginning);  // the reader starts from 0 itself
        // Not empty, so a case that expects no text shows that the old one was replaced.
        std::string text = "before";
        std::uint8_t flags = 99;
        EXPECT_TRUE(ReadSearchText(stream, text, flags));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(flags, c.flags);
    }
}

}  // namespace
