/*
 * Loads model files into TTmd objects from strings, streams and paths, and checks the tree, the
 * error text and what is left in the object after a failure. Inputs are built in memory by the
 * writer helpers or put in temporary files, then go through LoadFromStream or LoadFromFile with a
 * chosen load path. Trees are compared as text from Shape, which gives id, payload offset and size
 * of a chunk, with its children in braces. A file refused before reading leaves the earlier tree
 * alone, while a failure inside the stream reader has already dropped it.
 */
#include "MappedStream.h"
#include "TmdTestUtil.h"

#include <fcntl.h>
#include <unistd.h>

using namespace tmdtest;
using tmdwrite::TTmdWriter;

namespace {

// Builds the 25-byte file header: 9 magic bytes, 4 type bytes and, unless words is false, three
// little-endian words 1, 2 and 0xFFFFFFFF. The first two parts are not checked for length or
// content, so malformed headers can be built too.
std::string Header(std::string_view magic9, std::string_view type4, bool words = true)
{
    std::string h(magic9);
    h += type4;
    // The length 12 is spelled out because a string made from the bare literal would end at its
    // first zero byte, after one character.
    if (words)
        h += std::string("\x01\x00\x00\x00\x02\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
    return h;
}

using namespace std::string_literals;

// A stream that claims a size and counts the reads made on it.
class TClaimingStream : public TStream {
public:
    explicit TClaimingStream(std::int64_t size) : FClaimed(size) {}
    std::int32_t Read(void*, std::int32_t) override
    {
        ++Reads;
        return 0;
    }
    std::int32_t Write(const void*, std::int32_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        FPos = origin == soBeginning ? offset
               : origin == soCurrent ? FPos + offset
                                     : FClaimed + offset;
        return FPos;
    }
    std::int64_t Size() override { return FClaimed; }
    int Reads = 0;

private:
    std::int64_t FClaimed;
    std::int64_t FPos = 0;
};

std::string SampleFile(const std::string& type = "TMD")
{
    auto model = tmdwrite::SampleModel();
    model.Type = type;
    return tmdwrite::ModelBytes(model);
}

}  // namespace

TEST(FileHeader, Checks)
{
    // An empty error means the load succeeds. The s suffix keeps the zero bytes inside the
    // literals: without it "TMD\0" would shrink to three characters. Too few bytes give the read
    // error, as with the 7 bytes of "KORVEDA", while complete but wrong bytes give the header
    // error.
    const struct {
        const char* name;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"model header", Header("KORVEDAN\0"s, "TMD\0"s), ""},
        {"parts header", Header("KORVEDAN\0"s, "PRT\0"s), ""},
        {"magic followed by a non-zero byte", Header("KORVEDANX"s, "TMD\0"s), HeaderErrorText},
        {"magic in another letter case", Header("korvedan\0"s, "TMD\0"s), HeaderErrorText},
        {"short magic", Header("KORVEDA\0\0"s, "TMD\0"s), HeaderErrorText},
        {"type with a non-zero fourth byte", Header("KORVEDAN\0"s, "TMDX"s), HeaderErrorText},
        {"type of two letters", Header("KORVEDAN\0"s, "TM\0\0"s), HeaderErrorText},
        {"type in lower case", Header("KORVEDAN\0"s, "tmd\0"s), HeaderErrorText},
        {"unknown type", Header("KORVEDAN\0"s, "TMP\0"s), HeaderErrorText},
        {"file shorter than 9 bytes", "KORVEDA"s, ReadErrorText},
        {"empty file", ""s, ReadErrorText},
        {"file ending inside the type", "KORVEDAN\0TM"s, ReadErrorText},
        {"file ending inside the header words",
         Header("KORVEDAN\0"s, "TMD\0"s, false) + "\x01\x02\x03\x04"s, ReadErrorText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTmd tmd;
        EXPECT_EQ(LoadError(tmd, c.bytes), c.error);
        EXPECT_EQ(tmd.Chunks().Count(), 0);
        EXPECT_EQ(tmd.Main(), nullptr);
    }
}

TEST(FileHeader, BareHeaderLoadsEmptyAndKeepsTheWords)
{
    TTmd tmd;
    Load(tmd, Header("KORVEDAN\0"s, "PRT\0"s));
    EXPECT_EQ(tmd.Chunks().Count(), 0);
    EXPECT_EQ(tmd.Main(), nullptr);
    EXPECT_EQ(tmd.HeaderWords(), (std::array<std::uint32_t, 3>{1, 2, 0xFFFFFFFF}));
}

TEST(FileLoad, ModelAndPartsFilesGiveTheSameTree)
{
    TTmd model, parts;
    Load(model, SampleFile("TMD"));
    Load(parts, SampleFile("PRT"));
    ASSERT_NE(model.Main(), nullptr);
    EXPECT_EQ(Shape(model.Chunks()), Shape(parts.Chunks()));
}

TEST(FileLoad, FirstMainOfSeveralAndFailureKeepsFinishedTopLevelChunks)
{
    TTmd tmd;
    Load(tmd, File([](TTmdWriter& w) {
             w.ChunkHeader(0x8100, 8).Begin(5).End().Begin(5).Number(0x3001, 1).End();
         }));
    ASSERT_EQ(tmd.Chunks().Count(), 3);
    EXPECT_EQ(tmd.Main(), tmd.Chunks().Items(1));

    EXPECT_EQ(
        LoadError(
            tmd, File([](TTmdWriter& w) {
                // The number chunk announces 12 bytes, 8 of header and 4 of value, but the file
                // ends after its header. The second MAIN is therefore unfinished and left out,
                // while the two finished chunks stay: the 25-byte file header plus 8 gives payload
                // offset 33, and the next one is 41.
                w.ChunkHeader(0x8100, 8).Begin(5).End().Begin(5).ChunkHeader(0x3001, 12).End();
            })),
        ReadErrorText);
    EXPECT_EQ(Shape(tmd.Chunks()), "8100@33:8 5@41:8");
    // Null although a finished MAIN is still in the list, so callers cannot take Main() as a
    // search of Chunks().
    EXPECT_EQ(tmd.Main(), nullptr);
}

TEST(FileLoad, ReloadingReplacesOrEmptiesTheTree)
{
    TTmd tmd;
    Load(tmd, SampleFile());
    ASSERT_NE(tmd.Main(), nullptr);

    // A second good file leaves nothing of the first.
    Load(tmd, File([](TTmdWriter& w) { w.Number(0x3001, 9); }));
    EXPECT_EQ(Shape(tmd.Chunks()), "3001@33:12");
    EXPECT_EQ(tmd.Main(), nullptr);

    // A wrong header after a good file leaves the object empty.
    Load(tmd, SampleFile());
    EXPECT_EQ(LoadError(tmd, "KORVEDAN\0XYZ\0"s + std::string(12, '\0')), HeaderErrorText);
    EXPECT_EQ(tmd.Chunks().Count(), 0);
    EXPECT_EQ(tmd.Main(), nullptr);

    // A file that cannot be opened leaves the earlier tree in place, on both paths.
    Load(tmd, SampleFile());
    const std::string before = Shape(tmd.Chunks());
    const std::string missing = TempFolder() + "velmaro-model-test-does-not-exist.TMD";
    for (TZelLoadPath path : {lpAuto, lpMemory, lpFile}) {
        try {
            tmd.LoadFromFile(missing, path);
            ADD_FAILURE() << "a missing file loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "ファイル " + missing + " は開けません");
        }
        EXPECT_EQ(Shape(tmd.Chunks()), before);
        EXPECT_NE(tmd.Main(), nullptr);
    }
}

TEST(FileLoad, MemoryAndFileStreamPathsGiveTheSameTree)
{
    TTempFile file("paths.TMD");
    file.Write(SampleFile());
    TTmd fromStream;
    Load(fromStream, SampleFile());
    const std::string expected = Shape(fromStream.Chunks());
    ASSERT_FALSE(expected.empty());

    for (TZelLoadPath path : {lpAuto, lpMemory, lpFile}) {
        TTmd tmd;
        tmd.LoadFromFile(file.Path(), path);
        EXPECT_EQ(Shape(tmd.Chunks()), expected) << path;
        ASSERT_NE(tmd.Main(), nullptr);
        // Shape covers only the structure, so a decoded matrix is compared as well.
        EXPECT_EQ(tmd.Main()->XFormBlock()->Objects(2)->Matrix(),
                  fromStream.Main()->XFormBlock()->Objects(2)->Matrix());
    }
    // A file stream handed in directly, with its buffered reads.
    TTmd tmd;
    TFileStream stream(file.Path());
    tmd.LoadFromStream(stream);
    EXPECT_EQ(Shape(tmd.Chunks()), expected);
}

// A load big enough for huge blocks of chunks, with the next blocks made ready on other cores
// (as where fresh memory comes slowly), holds the same tree.
TEST(FileLoad, BlocksMadeReadyOnOtherCoresHoldTheSameTree)
{
    TTempFile file("many.TMD");
    file.Write(tmdwrite::Bytes([](TTmdWriter& w) {
        w.Header();
        tmdwrite::WriteChunkHeavyModel(w, 300000);
    }));
    std::string shapes[2];
    for (const bool eager : {false, true}) {
        TTmdChunkList::SetEagerBlockSupply(eager);
        TTmd tmd;
        tmd.LoadFromFile(file.Path(), lpMemory);
        shapes[eager] = Shape(tmd.Chunks());
    }
    // The setting belongs to the class, not to one list, so left on it would carry over into later
    // tests.
    TTmdChunkList::SetEagerBlockSupply(false);
    EXPECT_GT(shapes[0].size(), 300000u);
    // EXPECT_TRUE keeps a mismatch from printing both strings, which are over 300000 characters
    // long.
    EXPECT_TRUE(shapes[0] == shapes[1]);
}

TEST(FileLoad, LongListsComeOutAlikeOnEveryPath)
{
    // Lists long enough to be copied in parts, none a multiple of the records converted at once.
    auto model = tmdwrite::SampleModel();
    for (int i = 0; i < 300001; ++i) {
        // Each index gives different values, so a misplaced record shows up; a float holds these
        // integers and halves exactly, which lets the loop below compare with ==.
        model.Mesh->Vertices.push_back({float(i), float(i) * 0.5f, -float(i)});
        model.Mesh->Faces.push_back({i, i + 1, i + 2});
    }
    TTempFile file("long.TMD");
    file.Write(tmdwrite::ModelBytes(model));
    for (TZelLoadPath path : {lpMemory, lpFile}) {
        TTmd tmd;
        tmd.LoadFromFile(file.Path(), path);
        const TTmdStandardMesh* m = nullptr;
        const TTmdObjectTrack* track = tmd.Main()->ObjectBlock()->ObjectTrack();
        for (std::int32_t i = 0; i < track->Count() && !m; ++i)
            if (auto* geo = dynamic_cast<TTmdObjectContainer*>(track->Items(i));
                geo && geo->MeshRowCount() > 0)
                m = geo->MeshRows(0)->StandardMesh();
        ASSERT_NE(m, nullptr) << path;
        const auto coords = m->VertexList()->Coords();
        const auto faces = m->FaceList()->Faces();
        ASSERT_EQ(coords.size(), model.Mesh->Vertices.size()) << path;
        ASSERT_EQ(faces.size(), model.Mesh->Faces.size()) << path;
        for (std::size_t i = 0; i < coords.size(); ++i) {
            const auto& v = model.Mesh->Vertices[i];
            // Loading negates Z: the vertex pushed for i = 2 is written as (2, 1, -2) and read
            // back as (2, 1, 2).
            ASSERT_TRUE(coords[i].X == v.X && coords[i].Y == v.Y && coords[i].Z == -v.Z)
                << path << " " << i;
        }
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const auto& f = model.Mesh->Faces[i];
            // The second and third corners are swapped, so face (0, 1, 2) comes back as (0, 2, 1).
            // Mirroring Z alone would turn the winding of the triangles around.
            ASSERT_EQ(faces[i].Vertex, (std::array<std::int32_t, 3>{f.A, f.C, f.B}))
                << path << " " << i;
        }
    }
}

TEST(FileLoad, FileShrinkingWhileMappedFailsWithTheReadError)
{
    auto model = tmdwrite::SampleModel();
    model.Mesh->Vertices.assign(400000, {1, 2, 3});
    TTempFile file("shrink.TMD");
    file.Write(tmdwrite::ModelBytes(model));
    // The mapping has to exist before the file is cut. Pages past the new end are then no longer
    // backed by the file, and touching them raises SIGBUS; the load must still end in an ordinary
    // exception.
    TMappedFileStream stream(file.Path());
    ASSERT_EQ(::truncate(file.Path().c_str(), 4096), 0);
    TTmd tmd;
    try {
        tmd.LoadFromStream(stream);
        ADD_FAILURE() << "loaded bytes that are gone";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "ストリームからの読み込みエラー");
    }
    EXPECT_EQ(tmd.Main(), nullptr);
}

TEST(FileLoad, StreamChoiceByAvailableMemory)
{
    // Memory is chosen when twice the size is less than avail. 0x7FFFFFFF doubles to 0xFFFFFFFE
    // and just fits; 0x80000000 doubles to 2^32 and does not. The last row would wrap to 2 in
    // 64-bit arithmetic and wrongly pass.
    const struct {
        std::uint64_t size;
        std::uint32_t avail;
        bool memory;
    } cases[] = {
        {5, 11, true},   // doubled size one below the available memory
        {5, 10, false},  // doubled size equal to it
        {6, 11, false},
        {0, 1, true},
        {0, 0, false},
        {0x7FFFFFFF, 0xFFFFFFFF, true},
        {0x80000000, 0xFFFFFFFF, false},
        {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFF, false},  // doubling does not wrap
        {0x8000000000000001, 0xFFFFFFFF, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TZelFile::UseMemoryStream(c.size, c.avail), c.memory) << c.size << " " << c.avail;
}

TEST(FileLoad, FilesOfTwoGibibytesAreRefusedBeforeReading)
{
    // A sparse file: nothing is stored, but its size is 2^31.
    TTempFile file("huge.TMD");
    // Valid content goes in first, so that the size alone is the reason for the refusal; truncate
    // then extends the file with a hole.
    file.Write(SampleFile());
    ASSERT_EQ(::truncate(file.Path().c_str(), std::int64_t(1) << 31), 0);

    TTmd tmd;
    Load(tmd, SampleFile());
    const std::string before = Shape(tmd.Chunks());
    for (TZelLoadPath path : {lpAuto, lpMemory, lpFile}) {
        try {
            tmd.LoadFromFile(file.Path(), path);
            ADD_FAILURE() << "a 2 GiB file loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "ファイルが大きすぎます");
        }
        EXPECT_EQ(Shape(tmd.Chunks()), before);
    }

    // The stream reader refuses such a stream too, without reading from it.
    for (std::int64_t size : {std::int64_t(1) << 31, std::int64_t(1) << 40}) {
        // The low 32 bits of 2^40 are zero, so a check made on a size cut to 32 bits would take
        // this for an empty stream.
        TClaimingStream stream(size);
        try {
            tmd.LoadFromStream(stream);
            ADD_FAILURE() << "a 2 GiB stream loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "ファイルが大きすぎます");
        }
        EXPECT_EQ(stream.Reads, 0);
        // Unlike LoadFromFile above, the stream load empties the earlier tree even though it
        // refuses the stream.
        EXPECT_EQ(tmd.Chunks().Count(), 0);
    }
    // One byte less is read (and here fails on the missing header).
    TClaimingStream below((std::int64_t(1) << 31) - 1);
    // 2^31 - 1 is the largest size accepted; the stream then delivers nothing, hence the read
    // error.
    EXPECT_THROW(tmd.LoadFromStream(below), EReadError);
}
