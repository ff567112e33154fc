#include "UConst.h"

#include <algorithm>
#include <array>
#include <iterator>

const TChunkName ChunkNames[ChunkNameCount] = {
    {0x0005, "MAIN"},
    {0x1000, "GLOBALBLOCK"},
    {0x1001, "ALLFRAME"},
    {0x1002, "FRAMESPEED"},
    {0x1003, "TICKPERFRAME"},
    {0x1004, "GLOBALAMBIENT"},
    {0x2000, "OBJECTBLOCK"},
    {0x2100, "MATERIALTRACK"},
    {0x2101, "MATERIAL"},
    {0x2102, "FXMATERIAL"},
    {0x3000, "OBJECTTRACK"},
    {0x3001, "STARTOBJECTID"},
    {0x3100, "OBJECTNAME"},
    {0x3200, "WORLDMATRIX"},
    {0x3300, "STATICLOCALMATRIX"},
    {0x3400, "GEOMETRY"},
    {0x3500, "MORPH"},
    {0x3600, "LINWAVE"},
    {0x3601, "LINWAVEOBJECTTRACK"},
    {0x3700, "DUMMY"},
    {0x3800, "BONE"},
    {0x3900, "SKIN"},
    {0x3A00, "CAMERA"},
    {0x3B00, "LIGHT"},
    {0x3C00, "PICKBOX"},
    {0x3501, "MORPHTRACK"},
    {0x3410, "MESHROW"},
    {0x3411, "STANDARDMESH"},
    {0x3412, "VERTEXLIST"},
    {0x3413, "NORMALLIST"},
    {0x3414, "TEXTUREVERTEXLIST"},
    {0x3415, "FACELIST"},
    {0x3416, "MATERIALNUMBER"},
    {0x341A, "RIGIDSKINTRACK"},
    {0x3901, "OLD_RIGIDSKINTRACK"},
    {0x341B, "SOFTSKINTRACK"},
    {0x3A01, "CAMERATRACK"},
    {0x3A02, "CAMERAANIMATION"},
    {0x3B01, "LIGHTTRACK"},
    {0x3B02, "LIGHTANIMATION"},
    {0x4000, "VISIBILITYTRACK"},
    {0x4100, "VISIBILITYOBJECT"},
    {0x5000, "SPACEWARPTRACK"},
    {0x5100, "SPACEWARPOBJECT"},
    {0x6000, "XFORMBLOCK"},
    {0x6100, "XFORMOBJECT"},
    {0x6101, "XFORMOBJECT_NUM"},
    {0x6102, "XFORMOBJECT_PARENTNUM"},
    {0x6103, "XFORMOBJECT_PARENTNAME"},
    {0x6201, "POSITIONLIST"},
    {0x6202, "ROTATELIST"},
    {0x6203, "SCALELIST"},
    {0x6205, "SCALEAXISLIST"},
    {0x6204, "ROLLLIST"},
    {0x6206, "INHERITANCEFLAG"},
    {0x7000, "USERDEFINEBLOCK"},
    {0x8000, "NOTEBLOCK"},
    {0x8100, "NOTETRACK"},
    {0x9000, "PROPERTYBLOCK"},
    {0x9100, "PROPERTYTRACK"},
};

const char* ChunkNameOf(std::int32_t Id)
{
    // By identifier, for a binary search: a dump asks once per chunk.
    static const std::array<TChunkName, ChunkNameCount> sorted = [] {
        std::array<TChunkName, ChunkNameCount> byId;
        std::copy(std::begin(ChunkNames), std::end(ChunkNames), byId.begin());
        std::stable_sort(byId.begin(), byId.end(),
                         [](const TChunkName& a, const TChunkName& b) { return a.Id < b.Id; });
        return byId;
    }();
    const auto found = std::lower_bound(sorted.begin(), sorted.end(), Id,
                                        [](const TChunkName& entry, std::int32_t id) { return entry.Id < id; });
    return found != sorted.end() && found->Id == Id ? found->Name : "Unknown";
}

void GetChunkName(std::int32_t Id, std::string& Name)
{
    Name = ChunkNameOf(Id);
}

std::string GetChunkName(std::int32_t Id)
{
    return ChunkNameOf(Id);
}
