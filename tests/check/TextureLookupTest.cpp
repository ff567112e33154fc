// The check looks textures up as the export does, and tells a case-only match apart.
#include "CheckTestSupport.h"
#include "TextureFile.h"
#include "TextureLookup.h"

#include <gtest/gtest.h>

namespace {

using checktest::TTempFolder;

struct TLookupCase {
    const char* Stored;
    const char* File;  // written beside the model, "" for none
    bool Exact;        // found as stored, decoded or by its file name alone
};

TEST(TextureLookup, FindsWhatTheExportFindsAndSaysWhenOnlyTheLetterCaseDiffers)
{
    const TLookupCase cases[] = {
        {"face.tga", "face.tga", true},
        {"tex\\face.tga", "tex/face.tga", true},
        {"C:\\art\\face.tga", "face.tga", true},
        {"\x8a\xe7.tga", "\xe9\xa1\x94.tga", true},  // CP932 for the UTF-8 file name
        {"Face.TGA", "face.tga", false},
        {"tex/FACE.tga", "tex/face.tga", false},
        {"missing.tga", "", false},
    };
    for (const TLookupCase& c : cases) {
        SCOPED_TRACE(c.Stored);
        TTempFolder folder;
        const std::string model = folder.Write("m.TMD", "");
        std::string file;
        if (*c.File)
            file = folder.Write(c.File, "x");
        const TTextureMatch match = LookUpTexture(model, c.Stored);
        const std::string exported = FindTextureFile(model, c.Stored);
        EXPECT_EQ(match.Exact.empty() ? match.CaseOnly : match.Exact, exported);
        EXPECT_EQ(!match.Exact.empty(), c.Exact);
        EXPECT_EQ(!match.CaseOnly.empty(), !c.Exact && *c.File);
    }
}

TEST(TextureLookup, SeesAFileAddedAfterTheFolderWasListed)
{
    TTempFolder folder;
    const std::string model = folder.Write("m.TMD", "");
    EXPECT_TRUE(LookUpTexture(model, "Face.TGA").CaseOnly.empty());
    folder.Write("face.tga", "x");
    EXPECT_FALSE(LookUpTexture(model, "Face.TGA").CaseOnly.empty());
}

}  // namespace
