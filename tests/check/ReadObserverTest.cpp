// The reader's observer: told of every chunk started and finished, in reading order, and the
// load the same with or without one.
#include "TmdReadObserver.h"
#include "TmdTestUtil.h"

#include <gtest/gtest.h>

namespace {

using namespace tmdtest;

class TRecorder : public TTmdReadObserver {
public:
    void ChunkStarted(std::uint32_t id, std::int32_t size, std::int64_t headerOffset) override
    {
        Log += "+" + std::to_string(id) + "@" + std::to_string(headerOffset) + ":" +
               std::to_string(size) + " ";
    }
    void ChunkFinished() override { Log += "- "; }
    std::string Log;
};

std::string Model()
{
    return File([](TTmdWriter& w) {
        w.Begin(ID_MAIN)
            .Begin(ID_NOTEBLOCK)
            .Number(ID_STARTOBJECTID, 1)
            .End()
            .Chunk(ID_CAMERA, "abcd")
            .End();
    });
}

TEST(ReadObserver, SeesEveryChunkInReadingOrderAndChangesNothing)
{
    TTmd plain;
    Load(plain, Model());
    TRecorder recorder;
    TTmd observed;
    {
        const TTmdReadObserverScope scope(recorder);
        Load(observed, Model());
    }
    // MAIN holding a NOTEBLOCK (holding a number) and a CAMERA: each started, then finished.
    const std::string expected = "+5@25:40 +32768@33:20 +12289@41:12 - - +14848@53:12 - - ";
    EXPECT_EQ(recorder.Log, expected);
    EXPECT_EQ(Shape(observed.Chunks()), Shape(plain.Chunks()));
    // Out of its scope it hears nothing.
    Load(observed, Model());
    EXPECT_EQ(recorder.Log, expected);
}

TEST(ReadObserver, AFailedLoadLeavesTheChunksOpenAtTheFailureUnfinished)
{
    TRecorder recorder;
    TTmd tmd;
    const TTmdReadObserverScope scope(recorder);
    EXPECT_EQ(LoadError(tmd, File([](TTmdWriter& w) {
                            w.Begin(ID_MAIN).Begin(ID_VERTEXLIST).I32(9).End().End();
                        })),
              ReadErrorText);
    EXPECT_EQ(recorder.Log, "+5@25:20 +13330@33:12 ");
}

}  // namespace
