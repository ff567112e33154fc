/*
 * Fills the hex view from the model's bytes, opened anew for each load. The mode decides whether
 * Select loads anything and how FileOffsetOf counts; FCurrent is only borrowed, so Drop must come
 * before its chunk is destroyed.
 */
#include "ShownBytes.h"

#include "OpenModel.h"
#include "OrnBinEditor.h"
#include "Streams.h"
#include "TmdChunk.h"

void TShownBytes::Select(const TTmdChunk& chunk)
{
    FCurrent = &chunk;
    if (!FWholeFile)
        LoadPayload(chunk);
}

void TShownBytes::ShowWholeFile()
{
    FWholeFile = true;
    if (FModel.FileName().empty())
        return;
    try {
        TFileStream stream(FModel.BytesPath());
        FHex.LoadFromStream(stream, stream.Size());
    } catch (...) {
        // Otherwise later selections would load nothing and offsets would be counted from the
        // file's start.
        FWholeFile = false;
        throw;
    }
}

void TShownBytes::ShowPayload()
{
    FWholeFile = false;
    if (FCurrent) {
        LoadPayload(*FCurrent);
    } else {
        TMemoryStream none;
        FHex.LoadFromStream(none, 0);
    }
}

void TShownBytes::LoadPayload(const TTmdChunk& chunk)
{
    // Read-only, and closed again before this returns.
    TFileStream stream(FModel.BytesPath());
    stream.SetPosition(chunk.Offset());
    FHex.LoadFromStream(stream, chunk.PayloadSize());
}

std::int64_t TShownBytes::FileOffsetOf(std::int64_t index) const
{
    if (FWholeFile)
        return index;
    // Index 20 in a payload at offset 1000 is file offset 1020.
    return FCurrent ? std::int64_t(FCurrent->Offset()) + index : -1;
}
