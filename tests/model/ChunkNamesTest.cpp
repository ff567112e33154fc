/*
 * Checks the lookup from chunk identifier to name, in both its returning and its output-string
 * form, and the table of names itself, read directly for distinct identifiers and fixed positions.
 */
#include "UConst.h"

#include <gtest/gtest.h>

#include <set>

TEST(ChunkNames, NamesOfIdentifiers)
{
    // 0x10005 has the same low 16 bits as 5, so a lookup that cut identifiers to 16 bits would
    // answer "MAIN" there.
    const struct {
        std::int32_t id;
        const char* name;
    } cases[] = {
        {5, "MAIN"},
        {0x3501, "MORPHTRACK"},
        {0x3901, "OLD_RIGIDSKINTRACK"},
        {0x6103, "XFORMOBJECT_PARENTNAME"},
        {0x1001, "ALLFRAME"},
        {0x3500, "MORPH"},
        {0x3A00, "CAMERA"},
        {0x8100, "NOTETRACK"},
        {0x9100, "PROPERTYTRACK"},
        // the gaps of the table
        {0x1005, "Unknown"},
        {0x2103, "Unknown"},
        {0x3417, "Unknown"},
        {0x3418, "Unknown"},
        {0x3419, "Unknown"},
        {0x6200, "Unknown"},
        {0x6207, "Unknown"},
        {0, "Unknown"},
        {-5, "Unknown"},
        {0x10000, "Unknown"},
        {0x10005, "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetChunkName(c.id), c.name) << std::hex << c.id;
}

TEST(ChunkNames, TableHasSixtyUniqueEntriesInItsOrder)
{
    // A repeated identifier collapses in the set and lowers the count.
    std::set<std::int32_t> ids;
    for (const TChunkName& entry : ChunkNames)
        ids.insert(entry.Id);
    EXPECT_EQ(ids.size(), 60u);
    EXPECT_STREQ(ChunkNames[25].Name, "MORPHTRACK");
    EXPECT_STREQ(ChunkNames[34].Name, "OLD_RIGIDSKINTRACK");
    EXPECT_STREQ(ChunkNames[52].Name, "SCALEAXISLIST");
    EXPECT_STREQ(ChunkNames[59].Name, "PROPERTYTRACK");
}

TEST(ChunkNames, OutputIsAlwaysReplaced)
{
    // Starting from non-empty text exposes a call that appends or leaves the string untouched.
    std::string name = "previous text";
    GetChunkName(0x2101, name);
    EXPECT_EQ(name, "MATERIAL");
    GetChunkName(0x7777, name);
    EXPECT_EQ(name, "Unknown");
}
