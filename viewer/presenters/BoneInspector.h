#pragma once
// The lines the bone inspector shows for a selected node of the bone tree. Lines are UTF-8.
#include <string>
#include <vector>

struct TBoneNode;
class TTmdObjectTrackItem;
class TTmdXFormObject;

// In order: "XObjNum: %d" (only when the object has a Number chunk), "XObjParentNum: %d"
// and "XObjParentName: %s" when those chunks are present (the name shown up to its first
// NUL, decoded from CP932), "ChunkName: %s" with the name of the item's kind, and the
// four rows of the object's matrix as "%.4f, %.4f, %.4f, %.4f".
std::vector<std::string> BoneInspectorLines(const TTmdXFormObject& object,
                                            const TTmdObjectTrackItem& item);
// The same for a node of a built bone tree.
std::vector<std::string> BoneInspectorLines(const TBoneNode& node);
