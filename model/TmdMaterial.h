#pragma once
// Global block, global ambient, material track and material chunks.
#include "TmdChunk.h"

#include <array>
#include <span>
#include <string>
#include <vector>

// Four rows of three single-precision values, element [row][column].
using TMatrix43 = std::array<std::array<float, 3>, 4>;

class TTmdGlobalAmbient;
class TTmdMaterial;

class TTmdGlobalBlock : public TTmdContainer {
public:
    static constexpr const char* ClassName = "TTmdGlobalBlock";
    using TTmdContainer::TTmdContainer;
    void ReadPayload(TStream& stream) override;

    // The first GLOBALAMBIENT child, or nullptr.
    TTmdGlobalAmbient* GlobalAmbient() const { return FGlobalAmbient; }

private:
    TTmdGlobalAmbient* FGlobalAmbient = nullptr;
};

class TTmdGlobalAmbient : public TTmdChunk {
public:
    static constexpr const char* ClassName = "TTmdGlobalAmbient";
    using TTmdChunk::TTmdChunk;
    // Always takes exactly 3 bytes, whatever Size says.
    void ReadPayload(TStream& stream) override;

    const std::array<std::uint8_t, 3>& Ambient() const { return FAmbient; }

private:
    std::array<std::uint8_t, 3> FAmbient{};
};

class TTmdMaterialTrack : public TTmdContainer {
public:
    static constexpr const char* ClassName = "TTmdMaterialTrack";
    using TTmdContainer::TTmdContainer;
    // Every child must be a MATERIAL, or the load fails with EInvalidCast.
    void ReadPayload(TStream& stream) override;

    std::span<TTmdMaterial* const> Materials() const { return FMaterials; }

private:
    std::vector<TTmdMaterial*> FMaterials;
};

class TTmdMaterial : public TTmdChunk {
public:
    static constexpr const char* ClassName = "TTmdMaterial";
    using TTmdChunk::TTmdChunk;
    // Always consumes exactly the payload, Size - 8 bytes.
    void ReadPayload(TStream& stream) override;

    const std::string& Name() const { return FName; }
    const TMatrix43& Values() const { return FValues; }
    float Values(int row, int column) const { return FValues[row][column]; }
    std::int32_t HasTexture() const { return FHasTexture; }
    const std::string& TextureName() const { return FTextureName; }

private:
    std::string FName;
    TMatrix43 FValues{};
    std::int32_t FHasTexture = 0;
    std::string FTextureName;
};

// Chunks that hold nothing but fields and references into their own tree.
template <> inline constexpr bool IsPlainChunk<TTmdGlobalBlock> = true;
template <> inline constexpr bool IsPlainChunk<TTmdGlobalAmbient> = true;
