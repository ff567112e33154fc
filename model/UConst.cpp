/*
 * Maps chunk identifiers to display names. The table keeps its own fixed order, while lookups go
 * through a copy sorted by identifier, built on the first call and only read afterwards. The
 * string versions both rest on that lookup.
 */
#include "UConst.h"

#include <algorithm>
#include <array>
#include <iterator>

// Must hold exactly ChunkNameCount entries. One too many does not compile; one too few leaves a
// last entry with Id 0 and a null Name, which a lookup of 0 would return.
const TChunkName ChunkNames[ChunkNameCount] = {
    {ID_MAIN, "MAIN"},
    {ID_GLOBALBLOCK, "GLOBALBLOCK"},
    {ID_ALLFRAME, "ALLFRAME"},
    {ID_FRAMESPEED, "FRAMESPEED"},
    {ID_TICKPERFRAME, "TICKPERFRAME"},
    {ID_GLOBALAMBIENT, "GLOBALAMBIENT"},
    {ID_OBJECTBLOCK, "OBJECTBLOCK"},
    {ID_MATERIALTRACK, "MATERIALTRACK"},
    {ID_MATERIAL, "MATERIAL"},
    {ID_FXMATERIAL, "FXMATERIAL"},
    {ID_OBJECTTRACK, "OBJECTTRACK"},
    {ID_STARTOBJECTID, "STARTOBJECTID"},
    {ID_OBJECTNAME, "OBJECTNAME"},
    {ID_WORLDMATRIX, "WORLDMATRIX"},
    {ID_STATICLOCALMATRIX, "STATICLOCALMATRIX"},
    {ID_GEOMETRY, "GEOMETRY"},
    {ID_MORPH, "MORPH"},
    {ID_LINWAVE, "LINWAVE"},
    {ID_LINWAVEOBJECTTRACK, "LINWAVEOBJECTTRACK"},
    {ID_DUMMY, "DUMMY"},
    {ID_BONE, "BONE"},
    {ID_SKIN, "SKIN"},
    {ID_CAMERA, "CAMERA"},
    {ID_LIGHT, "LIGHT"},
    {ID_PICKBOX, "PICKBOX"},
    {ID_MORPHTRACK, "MORPHTRACK"},
    {ID_MESHROW, "MESHROW"},
    {ID_STANDARDMESH, "STANDARDMESH"},
    {ID_VERTEXLIST, "VERTEXLIST"},
    {ID_NORMALLIST, "NORMALLIST"},
    {ID_TEXTUREVERTEXLIST, "TEXTUREVERTEXLIST"},
    {ID_FACELIST, "FACELIST"},
    {ID_MATERIALNUMBER, "MATERIALNUMBER"},
    {ID_RIGIDSKINTRACK, "RIGIDSKINTRACK"},
    {ID_OLD_RIGIDSKINTRACK, "OLD_RIGIDSKINTRACK"},
    {ID_SOFTSKINTRACK, "SOFTSKINTRACK"},
    {ID_CAMERATRACK, "CAMERATRACK"},
    {ID_CAMERAANIMATION, "CAMERAANIMATION"},
    {ID_LIGHTTRACK, "LIGHTTRACK"},
    {ID_LIGHTANIMATION, "LIGHTANIMATION"},
    {ID_VISIBILITYTRACK, "VISIBILITYTRACK"},
    {ID_VISIBILITYOBJECT, "VISIBILITYOBJECT"},
    {ID_SPACEWARPTRACK, "SPACEWARPTRACK"},
    {ID_SPACEWARPOBJECT, "SPACEWARPOBJECT"},
    {ID_XFORMBLOCK, "XFORMBLOCK"},
    {ID_XFORMOBJECT, "XFORMOBJECT"},
    {ID_XFORMOBJECT_NUM, "XFORMOBJECT_NUM"},
    {ID_XFORMOBJECT_PARENTNUM, "XFORMOBJECT_PARENTNUM"},
    {ID_XFORMOBJECT_PARENTNAME, "XFORMOBJECT_PARENTNAME"},
    {ID_POSITIONLIST, "POSITIONLIST"},
    {ID_ROTATELIST, "ROTATELIST"},
    {ID_SCALELIST, "SCALELIST"},
    {ID_SCALEAXISLIST, "SCALEAXISLIST"},
    {ID_ROLLLIST, "ROLLLIST"},
    {ID_INHERITANCEFLAG, "INHERITANCEFLAG"},
    {ID_USERDEFINEBLOCK, "USERDEFINEBLOCK"},
    {ID_NOTEBLOCK, "NOTEBLOCK"},
    {ID_NOTETRACK, "NOTETRACK"},
    {ID_PROPERTYBLOCK, "PROPERTYBLOCK"},
    {ID_PROPERTYTRACK, "PROPERTYTRACK"},
};

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* ChunkNameOf(std::int32_t id)
{
    // By identifier, for a binary search: a dump asks once per chunk.
    static const std::array<TChunkName, ChunkNameCount> sorted = [] {
        std::array<TChunkName, ChunkNameCount> byId;
        std::copy(std::begin(ChunkNames), std::end(ChunkNames), byId.begin());
        // Stable, so if two entries shared an identifier, the one listed first in the table would
        // be found.
        std::stable_sort(byId.begin(), byId.end(),
                         [](const TChunkName& a, const TChunkName& b) { return a.Id < b.Id; });
        return byId;
    }();
    // Finds the first entry not below id. For 0x3402 that is 0x3410, which differs, so the answer
    // is "Unknown".
    const auto found = std::lower_bound(
        sorted.begin(), sorted.end(), id,
        [](const TChunkName& entry, std::int32_t value) { return entry.Id < value; });
    // The end test must come first: an id above 0x9100 lies past the last entry, where there is
    // nothing to compare.
    return found != sorted.end() && found->Id == id ? found->Name : "Unknown";
}

void GetChunkName(std::int32_t id, std::string& name)
{
    name = ChunkNameOf(id);
}

std::string GetChunkName(std::int32_t id)
{
    return ChunkNameOf(id);
}
