#pragma once
// The model file object and all chunk classes.
#include "TmdChunk.h"
#include "TmdErrors.h"
#include "TmdGeometry.h"
#include "TmdMaterial.h"
#include "TmdObject.h"
#include "TmdSkin.h"
#include "UConst.h"
#include "zelbaselib.h"

#include <array>
#include <cstdint>

class TTmd : public TZelFile {
public:
    TTmd() = default;
    ~TTmd() override;

    // Frees every chunk; Main becomes none.
    void Clear() override;
    // Clears, checks the 25-byte header, reads the top-level chunks to the stream's end and
    // finds MAIN. A failure keeps the top-level chunks read completely before it; Main none.
    void LoadFromStream(TStream& stream) override;

    const TTmdChunkList& Chunks() const { return FChunks; }
    TTmdChunkList& Chunks() { return FChunks; }
    // The first top-level chunk with identifier 5, or nullptr.
    TTmdMain* Main() const { return FMain; }
    const std::array<std::uint32_t, 3>& HeaderWords() const { return FHeaderWords; }

private:
    std::array<std::uint32_t, 3> FHeaderWords{};
    TTmdChunkList FChunks;
    TTmdMain* FMain = nullptr;
};
