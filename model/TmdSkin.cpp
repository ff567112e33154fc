#include "TmdSkin.h"

#include "Errors.h"
#include "TmdRead.h"

using tmd_detail::CheckCount;

void TTmdSoftSkinTrack::ReadPayload(TStream& Stream)
{
    tmd_detail::ReadArray(Stream, FBoneIndices, Stream.ReadInt32());

    const std::int32_t total = Stream.ReadInt32();
    // The group list is not sized from total: groups without pairs would outgrow it.
    if (total < 0 || static_cast<std::int64_t>(total) * 4 > INT32_MAX)
        throw ERangeError();
    std::int32_t remaining = total;
    while (remaining > 0) {
        const std::int32_t k = Stream.ReadInt32();
        CheckCount(Stream, k, sizeof(TTmdBoneWeight));
        const std::size_t start = FPairs.size();
        FGroupStarts.push_back(static_cast<std::uint32_t>(start));
        FPairs.resize(start + static_cast<std::size_t>(k));
        Stream.ReadBuffer(FPairs.data() + start, static_cast<std::int64_t>(k) * 8);
        remaining -= k;
    }
}

std::span<const TTmdBoneWeight> TTmdSoftSkinTrack::WeightGroups(std::int32_t Index) const
{
    if (Index < 0 || Index >= WeightGroupCount())
        throw ERangeError();
    const auto i = static_cast<std::size_t>(Index);
    const std::size_t start = FGroupStarts[i];
    const std::size_t end = i + 1 < FGroupStarts.size() ? FGroupStarts[i + 1] : FPairs.size();
    return {FPairs.data() + start, end - start};
}

void TTmdRigidSkinTrack::ReadPayload(TStream& Stream)
{
    tmd_detail::ReadArray(Stream, FBoneIndices, Stream.ReadInt32());
    tmd_detail::ReadArray(Stream, FBoneAssignments, Stream.ReadInt32());
}
