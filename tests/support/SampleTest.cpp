// The committed sample is exactly what the writer makes, and it holds what it promises.
#include "TempFolder.h"
#include "TmdWriter.h"
#include "zeltmdlib.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace std::string_literals;

namespace {

// The build passes in VELMARO_SOURCE_DIR, so the path does not hang on the folder the tests are
// run from.
const std::string SamplePath = std::string(VELMARO_SOURCE_DIR) + "/samples/sample.TMD";

}  // namespace

TEST(Sample, CommittedFileEqualsWhatTheWriterMakes)
{
    const std::string committed = ReadTextFile(SamplePath);
    // ReadTextFile gives an empty string for a file it cannot open, so this stops a missing sample
    // from showing up as a difference in content.
    ASSERT_FALSE(committed.empty()) << SamplePath;
    EXPECT_EQ(committed, tmdwrite::Bytes(tmdwrite::WriteSampleFile))
        << "run velmaro-make-sample " << SamplePath << " after changing the sample";
}

TEST(Sample, HoldsTheModelItDescribes)
{
    TTmd tmd;
    tmd.LoadFromFile(SamplePath);
    TTmdMain* main = tmd.Main();
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->GlobalBlock(), nullptr);
    ASSERT_NE(main->GlobalBlock()->GlobalAmbient(), nullptr);
    EXPECT_EQ(main->GlobalBlock()->GlobalAmbient()->Ambient(),
              (std::array<std::uint8_t, 3>{0x40, 0x80, 0xC0}));

    TTmdMaterialTrack* materials = main->ObjectBlock()->MaterialTrack();
    ASSERT_EQ(materials->Materials().size(), 2u);
    EXPECT_EQ(materials->Materials()[0]->TextureName(), "face.tga");
    EXPECT_EQ(materials->Materials()[1]->HasTexture(), 0);

    TTmdObjectTrack* track = main->ObjectBlock()->ObjectTrack();
    ASSERT_EQ(track->Count(), 5);  // four bones and the mesh; the camera is no item
    EXPECT_NE(track->FindChild(ID_CAMERA), nullptr);
    // The writer puts a name and a matrix chunk inside the camera. No children here means the
    // reader did not parse that payload.
    EXPECT_EQ(track->FindChild(ID_CAMERA)->Children().Count(), 0);
    // The four bones take items 0 to 3. The mesh is written after them and the uncounted camera,
    // so it is item 4.
    auto* geo = dynamic_cast<TTmdObjectContainer*>(track->Items(4));
    ASSERT_NE(geo, nullptr);
    TTmdStandardMesh* mesh = geo->MeshRows(0)->StandardMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->VertexList()->Coords().size(), 4u);
    EXPECT_EQ(mesh->NormalList()->Coords().size(), 4u);
    EXPECT_EQ(mesh->TextureVertexList()->Coords().size(), 4u);
    EXPECT_EQ(mesh->FaceList()->Faces().size(), 2u);
    EXPECT_EQ(mesh->MaterialNumber()->Value(), 1);
    EXPECT_EQ(mesh->SoftSkinTrack()->WeightGroupCount(), 4);
    EXPECT_EQ(mesh->RigidSkinTrack()->BoneAssignments().size(), 4u);

    TTmdXFormBlock* block = main->XFormBlock();
    ASSERT_EQ(block->Count(), 4);
    // Bones are numbered 1 to 4 in the file and their parents are 0, 1, 2 and 2. Number 0 belongs
    // to no bone, so the first has no parent object.
    EXPECT_EQ(block->Objects(0)->ParentObject(), nullptr);
    EXPECT_EQ(block->Objects(1)->ParentObject(), block->Objects(0));
    // The stored text keeps its closing NUL, so the expected string needs the s suffix to hold
    // five characters.
    EXPECT_EQ(block->Objects(1)->ParentName()->Text(), "Root\0"s);
    EXPECT_EQ(block->Objects(2)->ParentObject(), block->Objects(1));
    EXPECT_EQ(block->Objects(3)->ParentObject(), block->Objects(1));
    for (std::int32_t i = 0; i < 4; ++i) {
        // Transforms and track items are written in the same bone order, which is why one index
        // serves both.
        EXPECT_EQ(block->Objects(i)->TrackItem(), track->Items(i));
        EXPECT_NE(block->Objects(i)->Matrix(), TMatrix4{}) << i;
        EXPECT_NE(block->Objects(i)->Matrix(), IdentityMatrix4) << i;
    }
}
