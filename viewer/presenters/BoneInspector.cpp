/*
 * Turns a bone's object and its track item into text lines, with the optional numbers and parent
 * name first and the item's kind and matrix after them.
 */
#include "BoneInspector.h"

#include "BoneTree.h"
#include "Format.h"
#include "TextCodec.h"
#include "zeltmdlib.h"

std::vector<std::string> BoneInspectorLines(const TTmdXFormObject& object,
                                            const TTmdObjectTrackItem& item)
{
    std::vector<std::string> lines;
    // Absent chunks leave out their line instead of printing a blank, so a line's position does
    // not tell what it holds.
    if (const TTmdNumber* number = object.Number())
        lines.push_back(Format("XObjNum: %d", {number->Value()}));
    if (const TTmdNumber* parentNumber = object.ParentNumber())
        lines.push_back(Format("XObjParentNum: %d", {parentNumber->Value()}));
    if (const TTmdString* parentName = object.ParentName()) {
        // The decoded text needs a name of its own because Format receives only a view of it.
        const std::string text = CP932DisplayText(parentName->Text());
        lines.push_back(Format("XObjParentName: %s", {std::string_view(text)}));
    }
    const std::string kind = GetChunkName(static_cast<std::int32_t>(item.Id()));
    lines.push_back(Format("ChunkName: %s", {std::string_view(kind)}));
    for (const auto& row : object.Matrix())
        lines.push_back(Format("%.4f, %.4f, %.4f, %.4f", {row[0], row[1], row[2], row[3]}));
    return lines;
}

std::vector<std::string> BoneInspectorLines(const TBoneNode& node)
{
    // Both pointers are dereferenced unchecked, so the node must have its object and its track
    // item set.
    return BoneInspectorLines(*node.XFormObject, *node.TrackItem);
}
