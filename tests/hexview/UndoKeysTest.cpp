// Undo and redo through the hex view: random edits made with the keys and the clipboard,
// each taken back and made again; the bytes, the caret and the selection come back as they
// were, compared with the plain byte vectors seen before and after every edit.
#include "WidgetSupport.h"

#include <random>

namespace {

struct TSeen {
    std::vector<std::uint8_t> Bytes;
    std::int32_t Caret, SelStart, SelEnd;
};

TSeen SeenOf(TOrnBinEditor& ed)
{
    return {DataOf(ed), ed.CaretIndex(), ed.SelStart(), ed.SelEnd()};
}

void ExpectSeen(TOrnBinEditor& ed, const TSeen& want, const std::string& where)
{
    const TSeen now = SeenOf(ed);
    ASSERT_TRUE(now.Bytes == want.Bytes) << where;
    EXPECT_EQ(now.Caret, want.Caret) << where;
    EXPECT_EQ(now.SelEnd, want.SelEnd) << where;
    if (want.SelEnd != -1) {
        EXPECT_EQ(now.SelStart, want.SelStart) << where;
    }
}

TEST_F(EditorTest, RandomKeyEditsUndoneAndRedone)
{
    const std::int32_t block = 32768;
    LoadBytes(*Ed, PatternBytes(3 * block + 100, 5));
    std::mt19937 random(21);
    auto pick = [&](std::int32_t lo, std::int32_t hi) {
        return std::uniform_int_distribution<std::int32_t>(lo, hi)(random);
    };
    std::vector<TSeen> before, after;
    std::vector<int> kinds;
    for (int step = 0; step < 40; ++step) {
        const std::int32_t size = Ed->FileSize();
        const std::int32_t edges[] = {
            0, block - 1, block, 16384 + block, 2 * block + 3, size - 1, size, pick(0, size)};
        Ed->MoveCaretToIndex(std::clamp(edges[pick(0, 7)] + pick(-1, 1), 0, size));
        Ed->SetInsertMode(pick(0, 1) == 1);
        const std::int32_t count = Ed->UndoList().UndoCount();
        TSeen seen = SeenOf(*Ed);
        const int kind = pick(0, 3);
        switch (kind) {
        case 0:  // two digits
            QTest::keyClicks(Ed.get(), "a7");
            break;
        case 1:  // Ctrl+Delete of the caret's byte
            Key(Qt::Key_Delete, Qt::ControlModifier);
            break;
        case 2: {  // select some bytes with Shift, then cut them or type over them
            for (int k = pick(1, 20); k > 0; --k)
                Key(Qt::Key_Right, Qt::ShiftModifier);
            seen = SeenOf(*Ed);
            if (pick(0, 1))
                Key(Qt::Key_X, Qt::ControlModifier);
            else
                QTest::keyClicks(Ed.get(), "3");
            break;
        }
        case 3:  // copy a few bytes, paste them at the caret
            for (int k = pick(1, 9); k > 0; --k)
                Key(Qt::Key_Right, Qt::ShiftModifier);
            Key(Qt::Key_C, Qt::ControlModifier);
            Ed->MoveCaretToIndex(Ed->CaretIndex());
            seen = SeenOf(*Ed);
            Key(Qt::Key_V, Qt::ControlModifier);
            break;
        }
        if (Ed->UndoList().UndoCount() == count)
            continue;  // nothing was recorded (Ctrl+Delete on the end position)
        ASSERT_EQ(Ed->UndoList().UndoCount(), count + 1) << "step " << step;
        before.push_back(seen);
        kinds.push_back(kind);
        after.push_back(SeenOf(*Ed));
    }
    ASSERT_GT(before.size(), 20u);
    const std::vector<std::uint8_t> original = before.front().Bytes;
    for (std::size_t i = before.size(); i-- > 0;) {
        ASSERT_TRUE(Ed->CanUndo());
        Ed->Undo();
        ExpectSeen(*Ed, before[i],
                   "undo " + std::to_string(i) + " of edit kind " + std::to_string(kinds[i]));
    }
    EXPECT_FALSE(Ed->CanUndo());
    EXPECT_TRUE(DataOf(*Ed) == original);
    for (std::size_t i = 0; i < after.size(); ++i) {
        ASSERT_TRUE(Ed->CanRedo());
        Ed->Redo();
        ASSERT_TRUE(DataOf(*Ed) == after[i].Bytes) << "redo " << i;
    }
    EXPECT_FALSE(Ed->CanRedo());
    // A load starts a new history.
    LoadBytes(*Ed, PatternBytes(10));
    EXPECT_FALSE(Ed->CanUndo());
    EXPECT_FALSE(Ed->CanRedo());
}

}  // namespace
