/*
 * Checks the table that maps chunk identifiers to classes, and the list that owns chunks and reads
 * them from a stream. An identifier goes through GetChunkClass to a class, which builds the chunk;
 * one without a table row becomes a skip chunk. The list tests log destruction through GFreed, a
 * global they must clear before the part they measure. The run tests write chunks without a file
 * header, read them with ReadRun and compare the text from Shape, the final position and the
 * error.
 */
#include "TmdChunkFactory.h"
#include "TmdTestUtil.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <set>
#include <typeinfo>
#include <vector>

using namespace tmdtest;
using tmdwrite::TTmdWriter;

namespace {

std::vector<std::uint32_t> GFreed;

// The named identifiers the factory leaves to the skip chunk, and some unnamed ones.
const std::uint32_t SkippedIds[] = {
    0x1001, 0x1002, 0x1003, 0x2102, 0x3500, 0x3501, 0x3600, 0x3601,     0x3901,     0x3A00,
    0x3A01, 0x3A02, 0x3B00, 0x3B01, 0x3B02, 0x4000, 0x4100, 0x5000,     0x5100,     0x6203,
    0x6205, 0x6204, 0x6206, 0x8100, 0x9100, 0x0000, 0x0004, 0x80000005, 0xFFFFFFFF, 0x10005};

// Logs its identifier on destruction, so the order in which a list frees its chunks can be
// compared. Id() still works in the destructor because the base part is destroyed afterwards.
class TRecordingChunk : public TTmdSkipChunk {
public:
    using TTmdSkipChunk::TTmdSkipChunk;
    ~TRecordingChunk() override { GFreed.push_back(Id()); }
};

}  // namespace

// The class a chunk really is, by its name in the source.
std::string DynamicClassName(const TTmdChunk& chunk)
{
    int status = 0;
    // typeid on a reference to a polymorphic object gives its real class, not TTmdChunk. The
    // demangled text is allocated with malloc and must go back through std::free; on failure the
    // pointer is null and the result is an empty string.
    char* name = abi::__cxa_demangle(typeid(chunk).name(), nullptr, nullptr, &status);
    const std::string result = name ? name : "";
    std::free(name);
    return result;
}

TEST(ChunkFactory, EachRowIsANamedIdentifierWhoseClassBuildsItsChunks)
{
    std::set<std::uint32_t> ids;
    std::uint32_t previous = 0;
    for (const TTmdChunkClassRow& row : ChunkClassRows()) {
        SCOPED_TRACE(ChunkNameOf(static_cast<std::int32_t>(row.Id)));
        EXPECT_TRUE(ids.insert(row.Id).second) << "a second row";
        EXPECT_TRUE(ids.size() == 1 || row.Id > previous) << "rows out of order";
        previous = row.Id;
        EXPECT_STRNE(ChunkNameOf(static_cast<std::int32_t>(row.Id)), "Unknown");
        // A row for a skip chunk would be one without a decoder.
        EXPECT_NE(row.Class, ChunkClassOf<TTmdSkipChunk>());
        EXPECT_EQ(TTmdChunkList::GetChunkClass(row.Id), row.Class);

        // On the heap and in memory of its Bytes, the class builds a chunk of the class it names.
        const std::unique_ptr<TTmdChunk> chunk = row.Class->Create(row.Id, 8);
        EXPECT_EQ(DynamicClassName(*chunk), row.Class->ClassName);
        EXPECT_EQ(chunk->Id(), row.Id);
        EXPECT_EQ(chunk->Size(), 8);
        alignas(8) unsigned char memory[512];
        // Emplace writes straight into the array, so a class larger than 512 bytes must stop the
        // test before that.
        ASSERT_LE(row.Class->Bytes, sizeof memory);
        TTmdChunk* placed = row.Class->Emplace(memory, row.Id, 8);
        EXPECT_EQ(typeid(*placed), typeid(*chunk));
        EXPECT_EQ(placed->Id(), row.Id);
        // The object lives in the local array, so only its destructor is run; delete would try to
        // free stack memory.
        placed->~TTmdChunk();
    }
    EXPECT_FALSE(ids.empty());
    // Every named identifier has a row or is one left to the skip chunk, never both.
    const std::set<std::uint32_t> skipped(std::begin(SkippedIds), std::end(SkippedIds));
    for (const TChunkName& name : ChunkNames) {
        const auto id = static_cast<std::uint32_t>(name.Id);
        // Each count is 0 or 1, so unequal means the identifier is in exactly one of the two sets.
        EXPECT_NE(ids.count(id), skipped.count(id)) << name.Name;
    }
}

TEST(ChunkFactory, EachIdentifierGetsItsRowsClassOrTheSkipChunk)
{
    std::map<std::uint32_t, TTmdChunkClass> byId;
    for (const TTmdChunkClassRow& row : ChunkClassRows())
        byId[row.Id] = row.Class;
    // Every 16-bit identifier, and each with high bits set, which no row has.
    int wrong = 0;
    for (std::uint32_t low = 0; low <= 0xFFFF; ++low)
        for (std::uint32_t high : {0u, 0x10000u, 0x80000000u, 0xFFFF0000u}) {
            // 65536 low parts times 4 high parts give 262144 identifiers. 0x10005, for instance,
            // must become a skip chunk even if 5 has a row, which shows that the high half is not
            // cut off.
            const std::uint32_t id = high | low;
            const auto row = byId.find(id);
            const TTmdChunkClass expected =
                row != byId.end() ? row->second : ChunkClassOf<TTmdSkipChunk>();
            if (TTmdChunkList::GetChunkClass(id) != expected && ++wrong <= 5)
                ADD_FAILURE() << "wrong class for " << std::hex << id;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(ChunkFactory, NamedAndUnnamedIdentifiersWithoutDecoderAreSkipped)
{
    // The test above takes its expectations from the table itself; this one uses a fixed list, so
    // a row added for one of these identifiers fails here.
    for (std::uint32_t id : SkippedIds)
        EXPECT_EQ(TTmdChunkList::GetChunkClass(id), ChunkClassOf<TTmdSkipChunk>())
            << std::hex << id;
}

TEST(ChunkList, IndexFindDeleteAndClearOrder)
{
    GFreed.clear();
    {
        TTmdChunkList list;
        for (std::uint32_t id : {0x10u, 0x20u, 0x10u, 0x30u})
            list.Add(std::make_unique<TRecordingChunk>(id, 8));
        ASSERT_EQ(list.Count(), 4);
        EXPECT_EQ(list.Find(0x10), list.Items(0));
        EXPECT_EQ(list.Find(0x30), list.Items(3));
        EXPECT_EQ(list.Find(0x40), nullptr);
        EXPECT_THROW(list.Items(4), EListError);
        EXPECT_THROW(list.Items(-1), EListError);
        EXPECT_THROW(list.Delete(4), EListError);

        // Delete frees the chunk at once and closes the gap: 0x10, 0x20, 0x10, 0x30 becomes 0x10,
        // 0x10, 0x30, with the second 0x10 now at index 1.
        list.Delete(1);
        EXPECT_EQ(GFreed, std::vector<std::uint32_t>{0x20});
        EXPECT_EQ(list.Count(), 3);
        EXPECT_EQ(list.Items(1)->Id(), 0x10u);
        GFreed.clear();
        list.Clear();
        EXPECT_EQ(GFreed, (std::vector<std::uint32_t>{0x30, 0x10, 0x10}));
        EXPECT_EQ(list.Count(), 0);
        list.Add(std::make_unique<TRecordingChunk>(0x50, 8));
        list.Add(std::make_unique<TRecordingChunk>(0x60, 8));
        // The inner block ends here, so what is logged from now on comes from the list's
        // destructor.
        GFreed.clear();
    }
    // Destroying a list clears it: last to first.
    EXPECT_EQ(GFreed, (std::vector<std::uint32_t>{0x60, 0x50}));
}

TEST(ChunkList, ChunksAddedAndReadShareOneList)
{
    // Chunks given to a list, then a run read into it; then one given to a list inside the
    // tree that was read. All of them are in order, and all are freed with the tree.
    GFreed.clear();
    const std::string run =
        Bytes([](TTmdWriter& w) { w.Begin(0x8000).Number(0x3001, 7).End().Number(0x3001, 8); });
    {
        TTmdChunkList list;
        list.Add(std::make_unique<TRecordingChunk>(0x50, 8));
        list.Add(std::make_unique<TRecordingChunk>(0x60, 8));
        auto s = StreamOf(run);
        list.ReadChunks(*s, s->Size());
        ASSERT_EQ(list.Count(), 4);
        EXPECT_EQ(list.Items(0)->Id(), 0x50u);
        EXPECT_EQ(list.Items(1)->Id(), 0x60u);
        EXPECT_EQ(Shape(list), "50@0:8 60@0:8 8000@8:20{3001@16:12} 3001@28:12");

        TTmdChunkList& inner = list.Items(2)->Children();
        inner.Add(std::make_unique<TRecordingChunk>(0x70, 8));
        ASSERT_EQ(inner.Count(), 2);
        EXPECT_EQ(inner.Items(1)->Id(), 0x70u);
        // The chunk removed came from the stream and is not a recording one, so GFreed stays
        // empty; 0x70 moves to index 0, still alive.
        inner.Delete(0);
        ASSERT_EQ(inner.Count(), 1);
        EXPECT_EQ(inner.Items(0)->Id(), 0x70u);
        EXPECT_TRUE(GFreed.empty());
    }
    // The tree's own chunks go with it, and so do the ones given to it, last to first.
    EXPECT_EQ(GFreed, (std::vector<std::uint32_t>{0x70, 0x60, 0x50}));
}

TEST(ChunkRun, Framing)
{
    // The shape gives identifiers in hex and sizes as stored; end is the stream position after the
    // run. In the first row the container's header takes bytes 0 to 7, the number's header 8 to 15
    // and its value 16 to 19, so end is 20.
    const struct {
        const char* name;
        std::function<void(TTmdWriter&)> build;
        const char* shape;
        std::int64_t end;  // -1: not checked
    } cases[] = {
        {"container of size 8 has no children; the next header follows its own",
         [](TTmdWriter& w) { w.ChunkHeader(0x8000, 8).Number(0x3001, 7); }, "8000@8:8 3001@16:12",
         20},
        {"a CAMERA is a childless skip chunk even when its payload holds chunks",
         [](TTmdWriter& w) { w.Begin(0x8000).Begin(0x3A00).Number(0x3001, 1).End().End(); },
         "8000@8:28{3A00@16:20}", 28},
        {"NOTEBLOCK and PROPERTYBLOCK are containers, their tracks skip chunks",
         [](TTmdWriter& w) {
             // Size 28 is 8 for the outer header plus the 20 of the inner chunk. The number inside
             // belongs to a skipped payload, so it does not appear in the shape.
             w.Begin(0x8000).Begin(0x8100).Number(0x3001, 1).End().End();
             w.Begin(0x9000).Begin(0x9100).Number(0x3001, 1).End().End();
         },
         "8000@8:28{8100@16:20} 9000@36:28{9100@44:20}", 56},
        {"a last child running past its parent is read whole; the parent's sibling follows it",
         [](TTmdWriter& w) {
             // The container claims to end at 20, but its child runs from 8 to 28. The next header
             // is read at 28, where the child ended, which puts its payload at 36.
             w.BeginSized(0x8000, 20).ChunkHeader(0x8100, 20).Zeros(12).End().Number(0x3001, 7);
         },
         "8000@8:20{8100@16:20} 3001@36:12", 40},
        {"a top-level skip chunk running past the end of the file ends the run quietly",
         [](TTmdWriter& w) { w.ChunkHeader(0x3A00, 1000).Zeros(4); }, "3A00@8:1000", 1000},
        {"a number chunk of size 16 takes 4 bytes; the next header starts at its fifth payload byte",
         [](TTmdWriter& w) { w.ChunkHeader(0x3001, 16).I32(7).ChunkHeader(0x8100, 8); },
         "3001@8:16 8100@20:8", 20},
        {"a global ambient of size 8 still takes 3 bytes",
         [](TTmdWriter& w) { w.ChunkHeader(0x1004, 8).U8(1).U8(2).U8(3).ChunkHeader(0x8100, 8); },
         "1004@8:8 8100@19:8", 19},
        {"identifier 0 and identifiers with the top bit set are skip chunks",
         [](TTmdWriter& w) {
             w.ChunkHeader(0, 12).I32(0).ChunkHeader(0x80000005, 12).I32(0).Number(0x3001, 1);
         },
         "0@8:12 80000005@20:12 3001@32:12", 36},
        {"skip chunks of size 0, 4 and negative are taken as empty",
         [](TTmdWriter& w) {
             // A size below 8 moves the reader past the 8-byte header only, so payloads start at
             // 8, 16, 24, 32 and 40. Adding a negative size to the position would send it back to
             // bytes already read.
             w.ChunkHeader(0x8100, 0).ChunkHeader(0x3A00, 4).ChunkHeader(0x4000, -100);
             w.ChunkHeader(0x4100, INT32_MIN).Number(0x3001, 1);
         },
         "8100@8:0 3A00@16:4 4000@24:-100 4100@32:-2147483648 3001@40:12", 44},
        {"a container of size 0 reads no children and leaves the position at its payload",
         [](TTmdWriter& w) { w.ChunkHeader(0x8000, 0).Number(0x3001, 1); }, "8000@8:0 3001@16:12",
         20},
        {"inside a container a short skip chunk is empty too",
         [](TTmdWriter& w) { w.Begin(0x8000).ChunkHeader(0x8100, 3).Number(0x3001, 1).End(); },
         "8000@8:28{8100@16:3 3001@24:12}", 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Offsets count from the start of this run, which here has no file header.
        const TReadResult r = ReadRun(Bytes(c.build));
        EXPECT_EQ(r.Error, "");
        EXPECT_EQ(Shape(*r.List), c.shape);
        if (c.end >= 0) {
            EXPECT_EQ(r.EndPosition, c.end);
        }
    }
}

TEST(ChunkRun, RangesTakeASizeBelowTheHeaderAsAnEmptyPayload)
{
    const TReadResult r = ReadRun(Bytes([](TTmdWriter& w) {
        w.ChunkHeader(0x3A00, 4).ChunkHeader(0x4000, -100).ChunkHeader(0x4100, INT32_MIN);
        w.ChunkHeader(0x8100, 8).Number(0x3001, 1);
    }));
    ASSERT_EQ(r.Error, "");
    // The payload is size minus 8 but not below 0, and the end is header + 8 + payload. The last
    // row has size 12 at header 32: payload 4, end 44.
    const struct {
        std::int64_t header, payload, end;
    } expected[] = {{0, 0, 8}, {8, 0, 16}, {16, 0, 24}, {24, 0, 32}, {32, 4, 44}};
    ASSERT_EQ(r.List->Count(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const TTmdChunk& chunk = *r.List->Items(i);
        EXPECT_EQ(chunk.HeaderOffset(), expected[i].header);
        EXPECT_EQ(chunk.PayloadSize(), expected[i].payload);
        EXPECT_EQ(chunk.PayloadEndOffset(), expected[i].end);
    }
}

TEST(ChunkRun, DuplicatesAreKeptAndFindChildTakesTheFirst)
{
    const TReadResult r = ReadRun(Bytes([](TTmdWriter& w) {
        w.Begin(0x8000).Number(0x3001, 1).Number(0x3001, 2).Number(0x6101, 3).End();
    }));
    ASSERT_EQ(r.Error, "");
    const TTmdChunk* block = r.List->Items(0);
    ASSERT_EQ(block->Children().Count(), 3);
    EXPECT_EQ(block->FindChild(0x3001), block->Children().Items(0));
    // The value tells the two chunks apart. The cast is unchecked and relies on 0x3001 building a
    // TTmdNumber.
    EXPECT_EQ(static_cast<TTmdNumber*>(block->FindChild(0x3001))->Value(), 1);
    EXPECT_EQ(block->FindChild(0x8000), nullptr);  // direct children only, not itself
}

TEST(ChunkRun, FailuresKeepTheChunksReadBefore)
{
    const struct {
        const char* name;
        std::function<void(TTmdWriter&)> build;
        const char* shape;
    } cases[] = {
        {"the stream ends inside a header",
         [](TTmdWriter& w) { w.Number(0x3001, 1).U32(0x3001).U8(12); }, "3001@8:12"},
        {"the stream ends inside a payload",
         [](TTmdWriter& w) { w.Number(0x3001, 1).ChunkHeader(0x3001, 12).U8(1); }, "3001@8:12"},
        {"a container whose size runs past the file wants one more header",
         [](TTmdWriter& w) {
             // The size 1000 says more children follow the first, so the reader asks for another
             // header and meets the end of the stream.
             w.Number(0x3001, 1).BeginSized(0x8000, 1000).Number(0x3001, 2).End();
         },
         "3001@8:12"},
        {"a failing child leaves its parent out too",
         [](TTmdWriter& w) {
             // The last number has a header but no value; its failure discards the finished
             // sibling along with the parent.
             w.Number(0x3001, 1).Begin(0x8000).Number(0x3001, 2).ChunkHeader(0x6101, 12).End();
         },
         "3001@8:12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TReadResult r = ReadRun(Bytes(c.build));
        EXPECT_EQ(r.Error, ReadErrorText);
        EXPECT_EQ(Shape(*r.List), c.shape);
    }
}
