/*
 * Reads the bone tables of skinned meshes. Soft weights are packed into one pair array, with a
 * list of group starts to cut it up again.
 */
#include "TmdSkin.h"

#include "Errors.h"
#include "TmdRead.h"

using tmd_detail::CheckCount;

void TTmdSoftSkinTrack::ReadPayload(TStream& stream)
{
    tmd_detail::ReadArray(stream, FBoneIndices, stream.ReadInt32());

    const std::int32_t total = stream.ReadInt32();
    // The group list is not sized from total: groups without pairs would outgrow it.
    if (total < 0 || static_cast<std::int64_t>(total) * 4 > INT32_MAX)
        throw ERangeError();
    std::int32_t remaining = total;
    // With a total of 5 and groups of 3, 0 and 2, remaining goes 2, 2, 0 and the starts are 0, 3,
    // 3.
    while (remaining > 0) {
        const std::int32_t k = stream.ReadInt32();
        CheckCount(stream, k, sizeof(TTmdBoneWeight));
        const std::size_t start = FPairs.size();
        // Noted before the pairs are added, so it is the index of the group's first pair.
        FGroupStarts.push_back(static_cast<std::uint32_t>(start));
        FPairs.resize(start + static_cast<std::size_t>(k));
        stream.ReadBuffer(FPairs.data() + start, static_cast<std::int64_t>(k) * 8);
        remaining -= k;
    }
}

std::span<const TTmdBoneWeight> TTmdSoftSkinTrack::WeightGroups(std::int32_t index) const
{
    if (index < 0 || index >= WeightGroupCount())
        throw ERangeError();
    const auto i = static_cast<std::size_t>(index);
    const std::size_t start = FGroupStarts[i];
    // The last group has no successor and ends with the array. Equal neighbouring starts give an
    // empty span.
    const std::size_t end = i + 1 < FGroupStarts.size() ? FGroupStarts[i + 1] : FPairs.size();
    return {FPairs.data() + start, end - start};
}

void TTmdRigidSkinTrack::ReadPayload(TStream& stream)
{
    tmd_detail::ReadArray(stream, FBoneIndices, stream.ReadInt32());
    tmd_detail::ReadArray(stream, FBoneAssignments, stream.ReadInt32());
}
