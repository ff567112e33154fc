// The undo journal and the small editing helpers.
#include "Errors.h"
#include "OrnEditOps.h"
#include "OrnUndoJournal.h"

#include <gtest/gtest.h>

namespace {

// AddUndo calls OnChangeUndo before it returns, passing the new number of records, so three calls
// leave 1, 2, 3 in counts.
TEST(UndoJournal, AppendsRecordsAndReportsTheCount)
{
    TOrnUndoJournal journal;
    std::vector<std::int32_t> counts;
    journal.OnChangeUndo = [&](std::int32_t n) { counts.push_back(n); };

    journal.AddUndo(ukOverwrite, 3, 3, 0x11);
    journal.AddUndo(ukDeleteRange, 5, 7, 0, {1, 2, 3});
    // The last argument comes back as SavedCount; where it is left out, as in the two calls above,
    // the record holds 0.
    journal.AddUndo(ukReplaceRange, 2, 2, 0, {9, 8, 7}, 3);
    EXPECT_EQ(counts, (std::vector<std::int32_t>{1, 2, 3}));
    ASSERT_EQ(journal.UndoCount(), 3);

    const TOrnUndoRecord& first = journal.Items(0);
    EXPECT_EQ(first.Kind, ukOverwrite);
    EXPECT_EQ(first.StartIndex, 3);
    EXPECT_EQ(first.EndIndex, 3);
    EXPECT_EQ(first.OldByte, 0x11);
    EXPECT_TRUE(first.SavedBytes.empty());
    EXPECT_EQ(first.SavedCount, 0);
    EXPECT_EQ(journal.Items(1).SavedBytes, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(journal.Items(1).SavedCount, 0);
    EXPECT_EQ(journal.Items(2).Kind, ukReplaceRange);
    EXPECT_EQ(journal.Items(2).SavedCount, 3);
    EXPECT_THROW(journal.Items(3), EListError);
    EXPECT_THROW(journal.Items(-1), EListError);

    // Emptied so that the list holds only what ClearUndo reports.
    counts.clear();
    journal.ClearUndo();
    EXPECT_EQ(journal.UndoCount(), 0);
    EXPECT_EQ(counts, (std::vector<std::int32_t>{0}));
    journal.ClearUndo();  // an empty journal still reports once
    EXPECT_EQ(counts, (std::vector<std::int32_t>{0, 0}));
}

TEST(UndoEditHelpers, HexDigitValue)
{
    // 255 marks a character that is no hex digit. The failing rows sit right beside the valid
    // ranges, such as '/' before '0' and '@' before 'A'; U+FF10 is the full-width zero, which does
    // not count as a digit.
    struct Case {
        char32_t c;
        int value;
    } cases[] = {{U'0', 0},   {U'9', 9},   {U'A', 10},  {U'F', 15},      {U'a', 10},
                 {U'f', 15},  {U'G', 255}, {U'g', 255}, {U'/', 255},     {U':', 255},
                 {U'@', 255}, {U'`', 255}, {U' ', 255}, {U'\uFF10', 255}};
    for (const Case& c : cases)
        EXPECT_EQ(HexDigitValue(c.c), c.value) << std::uint32_t(c.c);
}

TEST(UndoEditHelpers, PasteCountIsBoundByTheBlock)
{
    // The result is the smaller length, but not below 0: text 10 with block 3 gives 3, text -1
    // gives 0.
    struct Case {
        std::int64_t text, block;
        std::int32_t n;
    } cases[] = {{4, 4, 4}, {10, 3, 3}, {3, 10, 3}, {0, 5, 0}, {5, 0, 0}, {-1, 5, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(PasteCount(c.text, c.block), c.n) << c.text << " " << c.block;
    EXPECT_EQ(OrderPair(7, 2), (std::pair<std::int32_t, std::int32_t>{2, 7}));
    EXPECT_EQ(OrderPair(2, 7), (std::pair<std::int32_t, std::int32_t>{2, 7}));
}

}  // namespace
