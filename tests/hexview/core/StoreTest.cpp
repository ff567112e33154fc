// The byte store: loads, the cache, the row count, temporary files and failures.
#include "Files.h"
#include "OrnByteStore.h"
#include "OrnRowCount.h"
#include "OrnTempFile.h"
#include "StoreSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <functional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives the byte store through loads, single-byte edits, range edits and forced failures,
// comparing it with a plain vector that gets the same edit. Contents are checked from two sides:
// reading through the store includes cache edits not yet written, while reading the temporary
// handle shows what has reached the buffer file. Most tests first set up a private temporary
// folder, so that leftover names and open descriptors can be counted there. The failure tests
// start from one shared dirty state, make an operation fail, check that nothing was lost, then run
// the same operation again.
constexpr std::int32_t Block = TOrnByteStore::CacheBlockSize;

// The count is separate from the vector's length so that a test can ask for fewer bytes than the
// source holds, or for more and so provoke a read error.
void Load(TOrnByteStore& store, const std::vector<std::uint8_t>& bytes, std::int64_t count)
{
    TMemoryStream source;
    source.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    // Writing left the position at the end of the stream; without the rewind the load would find
    // nothing to read.
    source.SetPosition(0);
    store.LoadFromStream(source, count);
}

void Load(TOrnByteStore& store, const std::vector<std::uint8_t>& bytes)
{
    Load(store, bytes, std::int64_t(bytes.size()));
}

// Goes through the store, so edits still waiting in the cache are included. Compare with
// HandleBytes on the temporary handle to see whether they were flushed.
std::vector<std::uint8_t> ReadAll(TOrnByteStore& store)
{
    const std::string s = store.ReadBytes(0, store.FileSize());
    return {s.begin(), s.end()};
}

TEST(StoreRowCount, FollowsTheSize)
{
    struct Case {
        // Rows are size / 16 + 2 and the end column is size % 16 + 2. For 17 that gives 1 + 2 = 3
        // rows and column 1 + 2 = 3; at 16 a new row starts and the column falls back to 2. A
        // negative size counts as 0.
        std::int32_t size, rows, endCol;
    } cases[] = {{-5, 2, 2},  {0, 2, 2},   {1, 2, 3},
                 {10, 2, 12}, {15, 2, 17}, {16, 3, 2},
                 {17, 3, 3},  {32, 4, 2},  {0x7FFFFFF0, 0x7FFFFFF0 / 16 + 2, 2}};
    for (const Case& c : cases) {
        const TOrnRowCount r = OrnRowCountOf(c.size);
        EXPECT_EQ(r.RowCount, c.rows) << c.size;
        EXPECT_EQ(r.EndCol, c.endCol) << c.size;
    }
}

// Sets TMPDIR to a folder that does not exist for the life of the object, so that no
// scratch file can be made.
struct TNoScratchScope {
    // Runs before the constructor body, so it holds the value from before the change. TMPDIR must
    // already be set, because a std::string cannot be built from the null that getenv returns
    // otherwise; the tests create a TTempFolderScope first.
    std::string Old = std::getenv("TMPDIR");
    TNoScratchScope() { ::setenv("TMPDIR", (Old + "/missing").c_str(), 1); }
    ~TNoScratchScope() { ::setenv("TMPDIR", Old.c_str(), 1); }
};

TEST(StoreLoad, CopiesCountBytesOrNothing)
{
    TTempFolderScope folder;
    const std::vector<std::uint8_t> bytes = PatternBytes(100);
    struct Case {
        std::int64_t count;
        // The expected size: a count of zero or below loads nothing and still counts as a
        // successful load.
        std::int32_t size;
    } cases[] = {{0, 0}, {-7, 0}, {10, 10}, {16, 16}, {100, 100}};
    for (const Case& c : cases) {
        TOrnByteStore store;
        Load(store, bytes, c.count);
        EXPECT_EQ(store.FileSize(), c.size) << c.count;
        // Holds with no flush beforehand, so a load puts the bytes into the buffer file itself and
        // not just into the cache.
        EXPECT_EQ(HandleBytes(store.TempHandle()),
                  std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + c.size))
            << c.count;
        EXPECT_EQ(ReadAll(store), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + c.size));
    }
    EXPECT_TRUE(folder.Entries().empty());
}

TEST(StoreLoad, EachLoadReplacesTheUnnamedBufferFile)
{
    TTempFolderScope folder;
    TOrnByteStore store;
    Load(store, PatternBytes(50));
    struct stat first {};
    ASSERT_EQ(::fstat(store.TempHandle(), &first), 0);
    EXPECT_EQ(first.st_mode & 0777, 0600u);
    EXPECT_EQ(first.st_nlink, 0u) << "the buffer file has no name";
    EXPECT_TRUE(folder.Entries().empty());
    // Held open here, the first file cannot hand its inode on to the second.
    const int held = ::dup(store.TempHandle());

    Load(store, PatternBytes(60, 2));
    struct stat second {};
    ASSERT_EQ(::fstat(store.TempHandle(), &second), 0);
    // Inode numbers can be reused once a file is gone, so this comparison means something only
    // while the duplicate descriptor keeps the first file alive.
    EXPECT_NE(second.st_ino, first.st_ino);
    EXPECT_EQ(HandleBytes(store.TempHandle()), PatternBytes(60, 2));
    // One is the duplicate held by the test, the other the store's new buffer file.
    EXPECT_EQ(OpenFilesIn(folder.Folder()), 2);
    ::close(held);
    EXPECT_EQ(OpenFilesIn(folder.Folder()), 1) << "the store let go of the first file";
    EXPECT_TRUE(folder.Entries().empty());
}

// A process killed with buffer and scratch files open leaves nothing in the folder.
TEST(StoreLoad, AKilledProcessLeavesNoFiles)
{
    TTempFolderScope folder;
    // The folder object belongs to the parent, which outlives the child and can look at what is
    // left behind.
    const pid_t pid = ::fork();
    if (pid == 0) {
        TOrnByteStore store;
        Load(store, PatternBytes(Block * 3));
        store.InsertCacheByte(10, 1);
        store.ShiftTail(Block, 5);
        // SIGKILL cannot be caught, so no destructor runs in the child and only the kernel's
        // closing of its descriptors can release the files.
        std::raise(SIGKILL);
    }
    int status = 0;
    // The child must be gone before the folder is examined; otherwise the check could run while it
    // is still working.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(folder.Entries().empty());
}

TEST(StoreLoad, ShortSourceLeavesAnEmptyBufferThatTakesTyping)
{
    TTempFolderScope folder;
    {
        TOrnByteStore store;
        Load(store, PatternBytes(Block * 2));
        store.InsertCacheByte(5, 0x77);  // a dirty, grown cache that the failed load must drop
        // The source holds 40 bytes and 100 are asked for, so the load fails after the old
        // contents have been given up.
        EXPECT_THROW(Load(store, PatternBytes(40), 100), EReadError);
        EXPECT_EQ(store.FileSize(), 0);
        EXPECT_FALSE(store.CacheDirty());
        EXPECT_TRUE(HandleBytes(store.TempHandle()).empty());
        EXPECT_EQ(store.ReadBytes(0, 16), "");

        // Typing on the end position appends.
        store.InsertCacheByte(0, 0xAB);
        // Index 1 equals the file size at this point; an insert accepts the end position as well
        // as positions inside the data.
        store.InsertCacheByte(1, 0xCD);
        EXPECT_EQ(ReadAll(store), (std::vector<std::uint8_t>{0xAB, 0xCD}));
        store.FlushCache();
        EXPECT_EQ(HandleBytes(store.TempHandle()), (std::vector<std::uint8_t>{0xAB, 0xCD}));

        Load(store, PatternBytes(8));
        // The failed load's buffer file was replaced by this load, not kept beside it.
        EXPECT_EQ(OpenFilesIn(folder.Folder()), 1);
    }
    // Counted after the inner block, because the store closes its buffer file when it is
    // destroyed.
    EXPECT_EQ(OpenFilesIn(folder.Folder()), 0);
    EXPECT_TRUE(folder.Entries().empty());
}

TEST(StoreLoad, FromAFileAtAnOffsetOnTheSameOrAnotherFileSystem)
{
    // The kernel copies within one file system; from tmpfs to the temporary folder it may
    // refuse, and the buffered copy takes over. Either way the same bytes arrive.
    const std::vector<std::uint8_t> bytes = PatternBytes(3 * 1024 * 1024 + 17, 5);
    std::vector<std::string> folders{"/tmp"};
    if (std::filesystem::is_directory("/dev/shm"))
        folders.push_back("/dev/shm");
    for (const std::string& where : folders) {
        TTempFolderScope folder;
        // The process id keeps test runs going on at the same time from sharing a source file.
        const std::string path = where + "/hexstore-source-" + std::to_string(::getpid());
        {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
            ::close(fd);
        }
        TOrnByteStore store;
        TFileStream source(path);
        source.SetPosition(1000);
        // Leaves out 1000 bytes at the front and 5 at the back, so a copy that ignored the start
        // position or ran on to the end of the file would be noticed. The total is 3145745 bytes,
        // which makes the count 3144740.
        const std::int64_t count = std::int64_t(bytes.size()) - 1000 - 5;
        store.LoadFromStream(source, count);
        // Whichever way the bytes were copied, the source must end up just behind the last byte
        // taken, 5 bytes before its end.
        EXPECT_EQ(source.Position(), 1000 + count) << where;
        ASSERT_EQ(store.FileSize(), count) << where;
        EXPECT_TRUE(HandleBytes(store.TempHandle()) ==
                    std::vector<std::uint8_t>(bytes.begin() + 1000, bytes.end() - 5))
            << where;

        // Asking for more than the file holds is the read error, and leaves nothing.
        TFileStream again(path);
        again.SetPosition(10);
        // From position 10 the file has 10 bytes fewer than the count asked for.
        EXPECT_THROW(store.LoadFromStream(again, std::int64_t(bytes.size())), EReadError) << where;
        EXPECT_EQ(store.FileSize(), 0) << where;
        EXPECT_TRUE(HandleBytes(store.TempHandle()).empty()) << where;
        ::unlink(path.c_str());
    }
}

TEST(StoreLoad, WithoutATemporaryFolderTheDataStaysUsable)
{
    TTempFolderScope folder;
    TOrnByteStore store;
    // Gives the store a working buffer file first, so the failed load below has something to let
    // go of.
    Load(store, PatternBytes(30));
    {
        TNoScratchScope noFolder;
        try {
            Load(store, PatternBytes(30));
            ADD_FAILURE() << "loaded without a folder";
        } catch (const ETempFileError& e) {
            EXPECT_EQ(e.Message(), "一時フォルダ " + folder.Folder() +
                                       "/missing/ に一時ファイルを作れません (" +
                                       std::strerror(ENOENT) + ")");
        }
        EXPECT_EQ(store.FileSize(), 0);
        // With no file to replace it, the old buffer is dropped and -1 stands for having none. The
        // store then works from its cache alone.
        EXPECT_EQ(store.TempHandle(), -1);
        store.InsertCacheByte(0, 0x31);
        store.InsertCacheByte(1, 0x32);
        EXPECT_EQ(ReadAll(store), (std::vector<std::uint8_t>{0x31, 0x32}));
        EXPECT_THROW(store.FlushCache(), EOSError);  // still no place for a buffer file
        // A flush that fails must leave the cache as it was, since the cache holds the only copy
        // of these bytes.
        EXPECT_EQ(ReadAll(store), (std::vector<std::uint8_t>{0x31, 0x32}));
    }
    EXPECT_TRUE(folder.Entries().empty());
    // TMPDIR is valid again, so the flush can make the missing buffer file and write both typed
    // bytes into it.
    store.FlushCache();
    EXPECT_EQ(HandleBytes(store.TempHandle()), (std::vector<std::uint8_t>{0x31, 0x32}));

    // A row-count handler that fails takes the new buffer file with it.
    store.OnUpdateRowCount = [] { throw EOutOfMemory(); };
    EXPECT_THROW(store.NewBuffer(), EOutOfMemory);
    EXPECT_EQ(store.TempHandle(), -1);
    // Zero means that the earlier buffer file was closed as well as the new one whose handler
    // threw.
    EXPECT_EQ(OpenFilesIn(folder.Folder()), 0);
}

TEST(StoreCache, ReloadsCentredOnTheAccess)
{
    TTempFolderScope folder;
    TOrnByteStore store;
    const auto bytes = PatternBytes(Block * 4);
    Load(store, bytes);
    store.LoadCache(0);
    EXPECT_EQ(store.CacheStart(), 0);
    // The fill counter tells a cache hit from a reload, which the returned bytes alone could not
    // show.
    const std::int64_t fills = store.CacheFills();

    // Inside the cache up to its last 16 bytes: no read.
    store.LoadCache(Block - 16);
    EXPECT_EQ(store.CacheFills(), fills);
    // The last 15 bytes reload it.
    const std::int32_t index = store.CacheStart() + 32760;
    EXPECT_EQ(store.ByteAt(index), bytes[std::size_t(index)]);
    // The reload puts the wanted byte 16384 bytes into the cache. With the start at 0, index 32760
    // moves it to 32760 - 16384 = 16376, leaving room for steps in both directions.
    EXPECT_EQ(store.CacheStart(), index - 16384);
    EXPECT_EQ(store.CacheFills(), fills + 1);
    // Near the end the cache runs past the data.
    const std::int32_t last = std::int32_t(bytes.size()) - 1;
    EXPECT_EQ(store.ByteAt(last), bytes.back());
    // The start is not pulled back to fit the data, so code using the cache must go by the file
    // size to know which bytes are real.
    EXPECT_EQ(store.CacheStart(), last - 16384);
}

TEST(StoreCache, ReadBytesCutsAtTheEnd)
{
    TTempFolderScope folder;
    TOrnByteStore store;
    const auto bytes = PatternBytes(40);
    Load(store, bytes);
    struct Case {
        // The expected length is the count cut to what is left: at index 38 of 40 bytes, asking
        // for 10 gives 2. Starting at the end, or a count of zero or less, gives an empty string
        // and no error.
        std::int32_t index, count, expected;
    } cases[] = {{0, 40, 40}, {38, 10, 2}, {39, 1, 1}, {40, 5, 0},
                 {10, 0, 0},  {10, -3, 0}, {3, 17, 17}};
    for (const Case& c : cases) {
        const std::string s = store.ReadBytes(c.index, c.count);
        EXPECT_EQ(std::vector<std::uint8_t>(s.begin(), s.end()),
                  std::vector<std::uint8_t>(bytes.begin() + c.index,
                                            bytes.begin() + c.index + c.expected))
            << c.index << " " << c.count;
    }
}

TEST(StoreEdits, SingleBytesOnDataLongerThanTheCache)
{
    TTempFolderScope folder;
    // The 7 extra bytes keep the length from being a multiple of the block size, so moving the
    // tail has to deal with a partial last block.
    const auto bytes = PatternBytes(Block * 3 + 7);

    {  // Deleting byte 10, then reading all.
        TOrnByteStore store;
        Load(store, bytes);
        EXPECT_EQ(store.DeleteCacheByte(10), bytes[10]);
        auto expected = bytes;
        expected.erase(expected.begin() + 10);
        EXPECT_EQ(ReadAll(store), expected);
        EXPECT_EQ(store.ByteAt(store.FileSize() - 1), bytes.back());
    }
    {  // Inserting at 10, then beyond the cache, which flushes it.
        TOrnByteStore store;
        Load(store, bytes);
        store.InsertCacheByte(10, 0x11);
        const std::int32_t far = Block * 2 + 5;
        store.InsertCacheByte(far, 0x22);
        auto expected = bytes;
        expected.insert(expected.begin() + 10, 0x11);
        // This index counts the byte already inserted at 10, so the model has to make its two
        // inserts in the same order as the store.
        expected.insert(expected.begin() + far, 0x22);
        EXPECT_EQ(store.FileSize(), std::int32_t(bytes.size()) + 2);
        EXPECT_EQ(ReadAll(store), expected);
        store.FlushCache();
        // The read above could be served partly from the cache; this one proves that both inserts
        // reached their right places in the file.
        EXPECT_EQ(HandleBytes(store.TempHandle()), expected);
    }
    {  // An insert, then a new load, then one overwrite: only that byte differs.
        TOrnByteStore store;
        Load(store, bytes);
        store.InsertCacheByte(3, 0x99);
        const auto fresh = PatternBytes(Block * 2, 9);
        Load(store, fresh);
        // Makes the new cache dirty so that the flush below writes it. Growth left over from the
        // insert before the load would then shift or lengthen the file.
        store.OverwriteCacheByte(100, 0x5A);
        auto expected = fresh;
        expected[100] = 0x5A;
        EXPECT_EQ(ReadAll(store), expected);
        store.FlushCache();
        EXPECT_EQ(HandleBytes(store.TempHandle()), expected);
    }
}

TEST(StoreEdits, RowCountHookSeesTheNewSize)
{
    TTempFolderScope folder;
    TOrnByteStore store;
    std::vector<std::int32_t> sizes;
    // Reads the size from inside the hook, which shows that the store has already updated it when
    // the hook is called.
    store.OnUpdateRowCount = [&] { sizes.push_back(store.FileSize()); };
    Load(store, PatternBytes(20));
    EXPECT_EQ(sizes, (std::vector<std::int32_t>{0, 20}));  // NewBuffer, then the loaded size

    sizes.clear();
    bool storedFirst = false;
    // The callback runs between two steps: the byte is already in the cache, but the size is still
    // 20 and the row-count hook has not been called. The undo tests record a typed insert at this
    // point.
    store.InsertCacheByte(4, 0xEE, [&] {
        storedFirst = store.FileSize() == 20 && store.Cache()[4 - store.CacheStart()] == 0xEE &&
                      sizes.empty();
    });
    EXPECT_TRUE(storedFirst);
    store.DeleteCacheByte(0);
    store.ShiftTail(5, -3);
    store.ShiftTail(5, 4);
    store.OverwriteCacheByte(1, 1);  // no size change, no hook
    // From 20, the insert gives 21, the delete 20, the shift by -3 gives 17 and the shift by 4
    // gives 21. The overwrite adds no entry.
    EXPECT_EQ(sizes, (std::vector<std::int32_t>{21, 20, 17, 21}));
}

TEST(StoreTempFiles, NamesAreRandomAndNeverOpenAnExistingFile)
{
    TTempFolderScope folder;
    // Sixteen random hex digits: no name can be told in advance.
    std::set<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = MakeTempFileName();
        const std::string file = ExtractFileName(name);
        ASSERT_EQ(name, folder.Folder() + "/" + file);
        ASSERT_EQ(file.size(), 20u);
        ASSERT_EQ(file.substr(16), ".tmp");
        // The first character that is not an upper-case hex digit must be the dot at index 16,
        // right after the sixteen digits.
        ASSERT_EQ(file.find_first_not_of("0123456789ABCDEF"), 16u) << file;
        names.insert(file);
    }
    EXPECT_EQ(names.size(), 1000u);

    const std::string taken = MakeTempFileName();
    {
        // The unnamed stream is destroyed at the end of the statement, so the text is written and
        // the file closed before the next check.
        std::ofstream(taken) << "keep";
    }
    EXPECT_NE(MakeTempFileName(), taken);
    try {
        ::close(CreateTempFile(taken));
        ADD_FAILURE() << "an existing file was opened";
    } catch (const EOSError& e) {
        // The code must be EEXIST, so a failure for another reason, such as a missing folder, does
        // not pass for a refusal to open the file.
        EXPECT_EQ(e.ErrorCode(), EEXIST);
    }
    EXPECT_EQ(FileBytes(taken), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));

    // A link, even a dangling one, is neither followed nor replaced.
    const std::string target = folder.Folder() + "/target";
    const std::string link = folder.Folder() + "/0123456789ABCDEF.tmp";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_THROW(::close(CreateTempFile(link)), EOSError);
    // Opening through the dangling link would have created its target, so the target's absence
    // shows that the link was not followed.
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_symlink(link));

    // Two files in a row get two names, made 0600.
    std::string a, b;
    const int fa = CreateUniqueTempFile(a);
    const int fb = CreateUniqueTempFile(b);
    EXPECT_NE(a, b);
    struct stat st {};
    ASSERT_EQ(::fstat(fb, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::close(fa);
    ::close(fb);

    // Where no file can be made, the error names the folder.
    TNoScratchScope noFolder;
    std::string none;
    EXPECT_THROW(CreateUniqueTempFile(none), ETempFileError);
    EXPECT_THROW(CreateUnnamedTempFile(), ETempFileError);
}

// One range operation against the same edit on a vector; on a disk that is full at fullAt
// bytes of file size it fails.
struct TRangeCase {
    const char* name;
    // Zero marks an operation that the full-disk test leaves out. Otherwise it is chosen so that
    // the result does not fit, although the buffer file as loaded does.
    rlim_t fullAt;
    std::function<void(TOrnByteStore&)> run;
    // Must make the same edit as run; the tests apply it only after the retry, because the failed
    // attempt has to leave the data unchanged.
    std::function<void(std::vector<std::uint8_t>&)> model;
};

std::vector<TRangeCase> RangeCases()
{
    // Static, so the lambdas can use it without capturing it and it is still there when they run
    // after this function has returned.
    static const std::vector<std::uint8_t> paste = PatternBytes(300, 5);
    // The store takes inclusive ranges and the vector half-open ones, so 100 to 199 becomes 100 to
    // 200. The dirty data is 3 blocks + 1 byte, which fits under the limit of 3 blocks + 6; the
    // paste brings it to 3 blocks + 301 and the replacement to 3 blocks + 298, which do not. The
    // flush has a limit of 3 blocks and fails for its one extra byte.
    return {
        {"delete range", 0, [](TOrnByteStore& s) { s.DeleteRange(100, 199); },
         [](auto& m) { m.erase(m.begin() + 100, m.begin() + 200); }},
        {"insert bytes", Block * 3 + 6,
         [](TOrnByteStore& s) { s.InsertBytes(50, paste.data(), 300); },
         [](auto& m) { m.insert(m.begin() + 50, paste.begin(), paste.end()); }},
        {"replace range", Block * 3 + 6,
         [](TOrnByteStore& s) { s.ReplaceRange(10, 12, paste.data(), 300); },
         [](auto& m) {
             // Indexes 10 to 12 inclusive are 3 bytes, so with the 300 pasted ones the data grows
             // by 297.
             m.erase(m.begin() + 10, m.begin() + 13);
             m.insert(m.begin() + 10, paste.begin(), paste.end());
         }},
        {"shift tail down", 0, [](TOrnByteStore& s) { s.ShiftTail(1000, -10); },
         [](auto& m) { m.erase(m.begin() + 990, m.begin() + 1000); }},
        {"flush grown cache", Block * 3, [](TOrnByteStore& s) { s.FlushCache(); }, [](auto&) {}},
    };
}

// Loads 3 cache blocks and makes the cache dirty with grown size: the state every failure
// must keep.
void PrepareDirty(TOrnByteStore& store, std::vector<std::uint8_t>& model)
{
    model = PatternBytes(Block * 3);
    Load(store, model);
    // The extra byte is only in the cache: the store reports 3 blocks + 1 byte while the buffer
    // file is still 3 blocks long.
    store.InsertCacheByte(20, 0x42);
    model.insert(model.begin() + 20, 0x42);
}

TEST(StoreFailures, NoScratchFileKeepsTheData)
{
    TTempFolderScope folder;
    for (const TRangeCase& c : RangeCases()) {
        TOrnByteStore store;
        std::vector<std::uint8_t> model;
        PrepareDirty(store, model);
        {
            TNoScratchScope noScratch;
            EXPECT_THROW(c.run(store), EOSError) << c.name;
        }
        EXPECT_EQ(DataOf(store), model) << c.name;
        // Only the buffer file may stay open; a second one would be a scratch file left over from
        // the failed attempt.
        EXPECT_EQ(OpenFilesIn(folder.Folder()), 1) << c.name;
        // With room again the same operation works.
        c.run(store);
        // The model follows only now, since up to here it stood for the data that had to survive.
        c.model(model);
        EXPECT_EQ(ReadAll(store), model) << c.name;
    }
}

// Runs body in a child process whose files may not grow beyond limit bytes; the child
// reports failed checks on a pipe. Returns what it reported ("" when all held).
std::string InChildWithFileLimit(rlim_t limit, const std::function<std::string()>& body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    // The limit applies to a whole process, so it is set in a child and the test process keeps its
    // own. Changes to objects in the child do not reach the parent's copies.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // By default this signal kills a process that writes past the limit. When it is ignored
        // the write fails with an error, which the store can report as it would a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit lim = old;
        // Only the soft limit is lowered. The hard limit stays, so RaiseFileLimit can lift the
        // restriction again in the same process.
        lim.rlim_cur = limit;
        std::string report;
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
            report = "setrlimit failed";
        else
            report = body();
        // The file size limit does not apply to a pipe, so the report gets through even while the
        // limit is in force.
        if (::write(fds[1], report.data(), report.size()) < 0) {
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent's own write end is closed by now; while it was open, reading the pipe would not
    // come to an end.
    return ReportOfChild(fds[0], pid);
}

void RaiseFileLimit()
{
    rlimit lim{};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_FSIZE, &lim);
}

TEST(StoreFailures, FullDiskKeepsTheData)
{
    TTempFolderScope folder;
    for (const TRangeCase& c : RangeCases()) {
        if (c.fullAt == 0)
            continue;  // shrinking needs no room
        // Made anew for each case and not used by the parent after the child has run, since the
        // two processes share the open buffer file but not the cache.
        TOrnByteStore store;
        std::vector<std::uint8_t> model;
        PrepareDirty(store, model);
        const std::string report = InChildWithFileLimit(c.fullAt, [&]() -> std::string {
            try {
                c.run(store);
                return "no error";
            } catch (const EWriteError&) {
            } catch (const std::exception& e) {
                return std::string("unexpected ") + e.what();
            }
            if (DataOf(store) != model)
                return "data changed";
            // Bytes by which a dirty cache has outgrown its block are not in the file yet. After
            // the single insert that is 1, so the file must be one byte shorter than the reported
            // size; if the operation had already flushed the cache, the two lengths must agree.
            const std::int64_t growth = store.CacheDirty() ? store.CacheSize() - Block : 0;
            if (std::int64_t(HandleBytes(store.TempHandle()).size()) != store.FileSize() - growth)
                return "buffer file length wrong";
            if (OpenFilesIn(folder.Folder()) != 1)
                return "scratch file left";
            // Without this the retry would run into the same limit again.
            RaiseFileLimit();
            c.run(store);
            c.model(model);
            return ReadAll(store) == model ? "" : "wrong after retry";
        });
        EXPECT_EQ(report, "") << c.name;
    }

    // A load that does not fit leaves an empty buffer file.
    TOrnByteStore store;
    // 5000 bytes cannot fit under a limit of 1000, but the single byte typed afterwards can, so
    // this case does not need the limit raised.
    const std::string report = InChildWithFileLimit(1000, [&]() -> std::string {
        try {
            Load(store, PatternBytes(5000));
            return "no error";
        } catch (const EWriteError&) {
        }
        // Both must be empty: a partly written file with a size of 0 would bring stray bytes back
        // at the next flush.
        if (store.FileSize() != 0 || !HandleBytes(store.TempHandle()).empty())
            return "not empty";
        store.InsertCacheByte(0, 1);
        store.FlushCache();
        return HandleBytes(store.TempHandle()) == std::vector<std::uint8_t>{1} ? ""
                                                                               : "typing failed";
    });
    EXPECT_EQ(report, "");
}

}  // namespace
