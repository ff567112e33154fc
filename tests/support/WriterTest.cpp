// Sizes patched by the writer stay right when the chunk's start was already written out.
#include "TmdWriter.h"
#include "zeltmdlib.h"

#include <gtest/gtest.h>

TEST(Writer, SizesArePatchedAcrossFlushesAndStreamOffsets)
{
    TMemoryStream stream;
    stream.WriteBuffer("prefix", 6);  // the writer starts where the stream stands
    {
        tmdwrite::TTmdWriter w(stream);
        w.Header();
        w.Begin(ID_MAIN).Begin(ID_NOTEBLOCK);
        w.Chunk(ID_NOTETRACK, std::string(3 << 20, 'x'));  // well past one flush
        w.Number(ID_XFORMOBJECT_NUM, 7);
        w.End().End();
        EXPECT_EQ(w.Depth(), 0);
        EXPECT_EQ(w.Position(), 25 + 8 + 8 + 8 + (3 << 20) + 12);
    }
    TTmd tmd;
    TMemoryStream file;
    file.WriteBuffer(stream.Memory() + 6, stream.Size() - 6);
    file.SetPosition(0);
    tmd.LoadFromStream(file);
    ASSERT_NE(tmd.Main(), nullptr);
    EXPECT_EQ(tmd.Main()->Size(), 8 + 8 + 8 + (3 << 20) + 12);
    const TTmdChunk* block = tmd.Main()->Children().Items(0);
    EXPECT_EQ(block->Size(), 8 + 8 + (3 << 20) + 12);
    ASSERT_EQ(block->Children().Count(), 2);
    EXPECT_EQ(static_cast<const TTmdNumber*>(block->Children().Items(1))->Value(), 7);
}
