#pragma once
// Loads model bytes (made with the synthetic writer) into a model object.
#include "Streams.h"
#include "zeltmdlib.h"

#include <string>

inline void LoadModelBytes(TTmd& tmd, const std::string& bytes)
{
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream.SetPosition(0);
    tmd.LoadFromStream(stream);
}
