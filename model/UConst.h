/*
 * Gives the chunk identifiers one home, shared by the readers that look up children and by the
 * table that names them. The readers compare the numbers alone; the names serve display. A new
 * kind needs a constant here, an entry in ChunkNames and a higher ChunkNameCount, or its name
 * reads as "Unknown".
 */
#pragma once
// Chunk identifiers and their display names.
#include <cstdint>
#include <string>

// Identifiers of the chunk kinds the reader knows by name.
constexpr std::uint32_t ID_MAIN = 0x0005;
constexpr std::uint32_t ID_GLOBALBLOCK = 0x1000;
constexpr std::uint32_t ID_ALLFRAME = 0x1001;
constexpr std::uint32_t ID_FRAMESPEED = 0x1002;
constexpr std::uint32_t ID_TICKPERFRAME = 0x1003;
constexpr std::uint32_t ID_GLOBALAMBIENT = 0x1004;
constexpr std::uint32_t ID_OBJECTBLOCK = 0x2000;
constexpr std::uint32_t ID_MATERIALTRACK = 0x2100;
constexpr std::uint32_t ID_MATERIAL = 0x2101;
constexpr std::uint32_t ID_FXMATERIAL = 0x2102;
constexpr std::uint32_t ID_OBJECTTRACK = 0x3000;
constexpr std::uint32_t ID_STARTOBJECTID = 0x3001;
constexpr std::uint32_t ID_OBJECTNAME = 0x3100;
// The root chunk combines a parent's matrix of this kind with a child's STATICLOCALMATRIX.
constexpr std::uint32_t ID_WORLDMATRIX = 0x3200;
constexpr std::uint32_t ID_STATICLOCALMATRIX = 0x3300;
constexpr std::uint32_t ID_GEOMETRY = 0x3400;
constexpr std::uint32_t ID_MORPH = 0x3500;
constexpr std::uint32_t ID_LINWAVE = 0x3600;
constexpr std::uint32_t ID_LINWAVEOBJECTTRACK = 0x3601;
constexpr std::uint32_t ID_DUMMY = 0x3700;
constexpr std::uint32_t ID_BONE = 0x3800;
constexpr std::uint32_t ID_SKIN = 0x3900;
constexpr std::uint32_t ID_CAMERA = 0x3A00;
constexpr std::uint32_t ID_LIGHT = 0x3B00;
constexpr std::uint32_t ID_PICKBOX = 0x3C00;
// From here on the constants do not always ascend, so nothing may rely on their order; ChunkNameOf
// sorts its own copy.
constexpr std::uint32_t ID_MORPHTRACK = 0x3501;
constexpr std::uint32_t ID_MESHROW = 0x3410;
constexpr std::uint32_t ID_STANDARDMESH = 0x3411;
constexpr std::uint32_t ID_VERTEXLIST = 0x3412;
constexpr std::uint32_t ID_NORMALLIST = 0x3413;
constexpr std::uint32_t ID_TEXTUREVERTEXLIST = 0x3414;
constexpr std::uint32_t ID_FACELIST = 0x3415;
constexpr std::uint32_t ID_MATERIALNUMBER = 0x3416;
constexpr std::uint32_t ID_RIGIDSKINTRACK = 0x341A;
// A separate identifier from ID_RIGIDSKINTRACK, with its own name in the table.
constexpr std::uint32_t ID_OLD_RIGIDSKINTRACK = 0x3901;
constexpr std::uint32_t ID_SOFTSKINTRACK = 0x341B;
constexpr std::uint32_t ID_CAMERATRACK = 0x3A01;
constexpr std::uint32_t ID_CAMERAANIMATION = 0x3A02;
constexpr std::uint32_t ID_LIGHTTRACK = 0x3B01;
constexpr std::uint32_t ID_LIGHTANIMATION = 0x3B02;
constexpr std::uint32_t ID_VISIBILITYTRACK = 0x4000;
constexpr std::uint32_t ID_VISIBILITYOBJECT = 0x4100;
constexpr std::uint32_t ID_SPACEWARPTRACK = 0x5000;
constexpr std::uint32_t ID_SPACEWARPOBJECT = 0x5100;
constexpr std::uint32_t ID_XFORMBLOCK = 0x6000;
constexpr std::uint32_t ID_XFORMOBJECT = 0x6100;
constexpr std::uint32_t ID_XFORMOBJECT_NUM = 0x6101;
// Holds the number of the parent, matched against the ID_XFORMOBJECT_NUM values in the same block.
constexpr std::uint32_t ID_XFORMOBJECT_PARENTNUM = 0x6102;
constexpr std::uint32_t ID_XFORMOBJECT_PARENTNAME = 0x6103;
constexpr std::uint32_t ID_POSITIONLIST = 0x6201;
constexpr std::uint32_t ID_ROTATELIST = 0x6202;
constexpr std::uint32_t ID_SCALELIST = 0x6203;
constexpr std::uint32_t ID_SCALEAXISLIST = 0x6205;
constexpr std::uint32_t ID_ROLLLIST = 0x6204;
constexpr std::uint32_t ID_INHERITANCEFLAG = 0x6206;
constexpr std::uint32_t ID_USERDEFINEBLOCK = 0x7000;
constexpr std::uint32_t ID_NOTEBLOCK = 0x8000;
constexpr std::uint32_t ID_NOTETRACK = 0x8100;
constexpr std::uint32_t ID_PROPERTYBLOCK = 0x9000;
constexpr std::uint32_t ID_PROPERTYTRACK = 0x9100;

// Id is signed although the constants are unsigned. The largest, 0x9100, fits easily, so the
// table's braces accept them without a cast.
struct TChunkName {
    std::int32_t Id;
    const char* Name;
};

// Sizes both the table and its sorted copy, so it has to change together with the list of entries.
constexpr int ChunkNameCount = 60;
// The names in their fixed order (not sorted by identifier).
extern const TChunkName ChunkNames[ChunkNameCount];

// The upper-case name of the chunk kind, or "Unknown"; name is always replaced.
void GetChunkName(std::int32_t id, std::string& name);
// Returns a string of its own; the version above can reuse the caller's buffer over many calls.
std::string GetChunkName(std::int32_t id);
// The same without a string made for it.
const char* ChunkNameOf(std::int32_t id);
