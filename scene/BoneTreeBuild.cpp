// Building the bone tree of a loaded model.
#include "BoneTree.h"

#include "zeltmdlib.h"

#include <algorithm>

int TBoneTreeBuilder::FindBoneParent(const TTmdXFormObject& object) const
{
    // A null pointer stands for an absent chunk, so a parent number of 0 is still looked up as a
    // number.
    std::int32_t parentNumber = 0;
    if (const TTmdNumber* chunk = object.ParentNumber())
        parentNumber = chunk->Value();
    const TTmdString* parentName = object.ParentName();
    return FindParent(object.ParentNumber() ? &parentNumber : nullptr,
                      parentName ? &parentName->Text() : nullptr);
}

TBoneTree BuildBoneTree(const TTmd& tmd)
{
    return BuildBoneTree(tmd.Main());
}

TBoneTree BuildBoneTree(const TTmdMain* main)
{
    if (!main || !main->ObjectBlock() || !main->XFormBlock() || !main->ObjectBlock()->ObjectTrack())
        return {};
    const TTmdObjectTrack& track = *main->ObjectBlock()->ObjectTrack();
    const TTmdXFormBlock& block = *main->XFormBlock();
    // Pairing ends with the shorter list: 5 items and 3 objects give 3 nodes.
    const std::int32_t count = std::min(track.Count(), block.Count());

    TBoneTreeBuilder builder;
    builder.Reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        TTmdXFormObject* object = block.Objects(i);
        TTmdObjectTrackItem* item = track.Items(i);
        // Looked up before the node is added, so an object cannot become its own parent, and one
        // whose parent comes later in the list goes to the top level.
        const int parent = builder.FindBoneParent(*object);
        std::int32_t number = 0;
        if (object->Number())
            number = object->Number()->Value();
        // An item without a name is still registered, under the empty string.
        builder.Add(item->Name() ? item->Name()->Text() : std::string(),
                    object->Number() ? &number : nullptr, parent, object, item);
    }
    return builder.Take();
}
