#pragma once
// Soft and rigid skin tracks of a standard mesh.
#include "TmdArray.h"
#include "TmdChunk.h"

#include <span>
#include <vector>

struct TTmdBoneWeight {
    std::int32_t BoneIndex;
    float Weight;
};

static_assert(sizeof(TTmdBoneWeight) == 8);

class TTmdSoftSkinTrack : public TTmdChunk {
public:
    static constexpr const char* ClassName = "TTmdSoftSkinTrack";
    using TTmdChunk::TTmdChunk;
    // Bone indices, then weight groups until their pairs reach the stored total.
    // Groups without pairs are kept too; the group list grows as needed.
    void ReadPayload(TStream& stream) override;

    std::span<const std::int32_t> BoneIndices() const { return FBoneIndices.View(); }
    std::int32_t WeightGroupCount() const { return static_cast<std::int32_t>(FGroupStarts.size()); }
    // The pairs of group index; raises ERangeError outside 0..WeightGroupCount-1.
    std::span<const TTmdBoneWeight> WeightGroups(std::int32_t index) const;

private:
    TTmdArray<std::int32_t> FBoneIndices;
    // All groups' pairs one after another; group i starts at FGroupStarts[i].
    std::vector<TTmdBoneWeight> FPairs;
    std::vector<std::uint32_t> FGroupStarts;
};

class TTmdRigidSkinTrack : public TTmdChunk {
public:
    static constexpr const char* ClassName = "TTmdRigidSkinTrack";
    using TTmdChunk::TTmdChunk;
    void ReadPayload(TStream& stream) override;

    std::span<const std::int32_t> BoneIndices() const { return FBoneIndices.View(); }
    std::span<const std::int32_t> BoneAssignments() const { return FBoneAssignments.View(); }

private:
    TTmdArray<std::int32_t> FBoneIndices;
    TTmdArray<std::int32_t> FBoneAssignments;
};
