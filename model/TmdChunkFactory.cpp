#include "TmdChunkFactory.h"

#include "TmdGeometry.h"
#include "TmdMaterial.h"
#include "TmdObject.h"
#include "TmdSkin.h"
#include "UConst.h"

#include <array>

namespace {

// A new decoder is one row here.
constexpr TTmdChunkClassRow Rows[] = {
    {ID_MAIN, ChunkClassOf<TTmdMain>()},
    {ID_GLOBALBLOCK, ChunkClassOf<TTmdGlobalBlock>()},
    {ID_GLOBALAMBIENT, ChunkClassOf<TTmdGlobalAmbient>()},
    {ID_OBJECTBLOCK, ChunkClassOf<TTmdObjectBlock>()},
    {ID_MATERIALTRACK, ChunkClassOf<TTmdMaterialTrack>()},
    {ID_MATERIAL, ChunkClassOf<TTmdMaterial>()},
    {ID_OBJECTTRACK, ChunkClassOf<TTmdObjectTrack>()},
    {ID_STARTOBJECTID, ChunkClassOf<TTmdNumber>()},
    {ID_OBJECTNAME, ChunkClassOf<TTmdString>()},
    {ID_WORLDMATRIX, ChunkClassOf<TTmdMatrix>()},
    {ID_STATICLOCALMATRIX, ChunkClassOf<TTmdMatrix>()},
    {ID_GEOMETRY, ChunkClassOf<TTmdObjectContainer>()},
    {ID_MESHROW, ChunkClassOf<TTmdMeshRow>()},
    {ID_STANDARDMESH, ChunkClassOf<TTmdStandardMesh>()},
    {ID_VERTEXLIST, ChunkClassOf<TTmdCoordList>()},
    {ID_NORMALLIST, ChunkClassOf<TTmdCoordList>()},
    {ID_TEXTUREVERTEXLIST, ChunkClassOf<TTmdCoordList>()},
    {ID_FACELIST, ChunkClassOf<TTmdFaceList>()},
    {ID_MATERIALNUMBER, ChunkClassOf<TTmdNumber>()},
    {ID_RIGIDSKINTRACK, ChunkClassOf<TTmdRigidSkinTrack>()},
    {ID_SOFTSKINTRACK, ChunkClassOf<TTmdSoftSkinTrack>()},
    {ID_DUMMY, ChunkClassOf<TTmdObjectTrackItem>()},
    {ID_BONE, ChunkClassOf<TTmdObjectTrackItem>()},
    {ID_SKIN, ChunkClassOf<TTmdObjectContainer>()},
    {ID_PICKBOX, ChunkClassOf<TTmdObjectContainer>()},
    {ID_XFORMBLOCK, ChunkClassOf<TTmdXFormBlock>()},
    {ID_XFORMOBJECT, ChunkClassOf<TTmdXFormObject>()},
    {ID_XFORMOBJECT_NUM, ChunkClassOf<TTmdNumber>()},
    {ID_XFORMOBJECT_PARENTNUM, ChunkClassOf<TTmdNumber>()},
    {ID_XFORMOBJECT_PARENTNAME, ChunkClassOf<TTmdString>()},
    {ID_POSITIONLIST, ChunkClassOf<TTmdPositionList>()},
    {ID_ROTATELIST, ChunkClassOf<TTmdRotateList>()},
    {ID_USERDEFINEBLOCK, ChunkClassOf<TTmdUserDefineBlock>()},
    {ID_NOTEBLOCK, ChunkClassOf<TTmdContainer>()},
    {ID_PROPERTYBLOCK, ChunkClassOf<TTmdContainer>()},
};

// The reader asks once per chunk, so the rows are laid out for a lookup without branches when
// compiling: the identifier times a multiplier picks one of 128 slots by the product's top
// bits, and a slot holds the one row whose identifier lands there, or a skip chunk's.
constexpr int SlotBits = 7;

constexpr std::uint32_t SlotOf(std::uint32_t id, std::uint32_t multiplier)
{
    return (id * multiplier) >> (32 - SlotBits);
}

// The first odd multiplier from the golden ratio's on that puts no two rows in one slot, or 0.
constexpr std::uint32_t FindMultiplier()
{
    for (std::uint32_t multiplier = 0x9E3779B1u, tries = 0; tries < 100'000;
         multiplier += 2, ++tries) {
        bool used[1 << SlotBits] = {};
        bool clash = false;
        for (const TTmdChunkClassRow& row : Rows) {
            bool& slot = used[SlotOf(row.Id, multiplier)];
            clash |= slot;
            slot = true;
        }
        if (!clash)
            return multiplier;
    }
    return 0;
}

constexpr std::uint32_t Multiplier = FindMultiplier();
static_assert(Multiplier != 0, "two rows for one identifier, or too many rows for the slots");

constexpr std::array<TTmdChunkClassRow, 1 << SlotBits> Slots = [] {
    std::array<TTmdChunkClassRow, 1 << SlotBits> slots{};
    // An empty slot answers a skip chunk whatever it is asked.
    slots.fill({0, ChunkClassOf<TTmdSkipChunk>()});
    for (const TTmdChunkClassRow& row : Rows)
        slots[SlotOf(row.Id, Multiplier)] = row;
    return slots;
}();

}  // namespace

std::span<const TTmdChunkClassRow> ChunkClassRows()
{
    return Rows;
}

TTmdChunkClass TTmdChunkList::GetChunkClass(std::uint32_t id)
{
    const TTmdChunkClassRow& slot = Slots[SlotOf(id, Multiplier)];
    return slot.Id == id ? slot.Class : ChunkClassOf<TTmdSkipChunk>();
}
