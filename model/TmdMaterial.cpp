/*
 * Decodes the global block, the ambient value and the materials. The containers let the base class
 * read their children before picking out typed pointers to them. A material is instead loaded
 * whole into a temporary buffer and parsed there, with the remaining length checked before each
 * fixed-size field.
 */
#include "TmdMaterial.h"

#include "Errors.h"
#include "TmdErrors.h"
#include "TmdRead.h"
#include "UConst.h"

#include <cstring>
#include <memory>

using tmd_detail::ChildAs;

void TTmdGlobalBlock::ReadPayload(TStream& stream)
{
    TTmdContainer::ReadPayload(stream);
    FGlobalAmbient = ChildAs<TTmdGlobalAmbient>(*this, ID_GLOBALAMBIENT);
}

void TTmdGlobalAmbient::ReadPayload(TStream& stream)
{
    stream.ReadBuffer(FAmbient.data(), 3);
}

void TTmdMaterialTrack::ReadPayload(TStream& stream)
{
    TTmdContainer::ReadPayload(stream);
    FMaterials.reserve(static_cast<std::size_t>(Children().Count()));
    for (const auto& child : Children()) {
        // An unknown identifier arrives here as a TTmdSkipChunk, so it fails the load too.
        auto* material = dynamic_cast<TTmdMaterial*>(child.get());
        if (!material)
            throw EInvalidCast();
        FMaterials.push_back(material);
    }
}

void TTmdMaterial::ReadPayload(TStream& stream)
{
    const std::int64_t length = tmd_detail::WholePayloadLength(stream, Size());
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[static_cast<std::size_t>(length)]);
    const std::uint8_t* data = buffer.get();
    stream.ReadBuffer(buffer.get(), length);

    // p stops just past the NUL: for "ab" and a NUL it is 3, giving a name of 2 bytes. Without a
    // NUL nothing remains, and the next check raises EReadError.
    std::int64_t p = 0;
    while (p < length) {
        if (data[p++] == 0)
            break;
    }
    FName.assign(reinterpret_cast<const char*>(data), p > 0 ? static_cast<std::size_t>(p - 1) : 0);

    static_assert(sizeof(TMatrix43) == 48);
    if (length - p < 48)
        throw EReadError();
    std::memcpy(FValues.data(), data + p, 48);
    p += 48;
    if (length - p < 4)
        throw EReadError();
    std::memcpy(&FHasTexture, data + p, 4);
    p += 4;
    if (FHasTexture == 1) {
        // Everything left but the final byte, which is always dropped.
        if (length - p < 1)
            throw EReadError();
        FTextureName.assign(reinterpret_cast<const char*>(data + p),
                            static_cast<std::size_t>(length - p - 1));
    } else if (FHasTexture != 0) {
        // With 0 the texture name stays empty and any bytes left are ignored.
        throw EUnknownHasTexture(FHasTexture);
    }
}
