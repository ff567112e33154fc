#pragma once
// The chunk factory's table: the class that decodes the chunks of each identifier, one row
// per identifier. Every identifier without a row is read as a TTmdSkipChunk.
// TTmdChunkList::GetChunkClass looks an identifier up in it.
#include "TmdChunk.h"

#include <cstdint>
#include <span>

struct TTmdChunkClassRow {
    std::uint32_t Id;
    TTmdChunkClass Class;
};

// The rows, ascending by identifier.
std::span<const TTmdChunkClassRow> ChunkClassRows();
