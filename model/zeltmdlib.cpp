/*
 * Reads a model in strict order, two zero-terminated tags, three header words, then chunks, and
 * keeps a pointer to the main one. The chunk list owns that object, so FMain must be reset
 * whenever the list is cleared.
 */
#include "zeltmdlib.h"

#include "Errors.h"

#include <cstring>
#include <new>

TTmd::~TTmd()
{
    Clear();
}

void TTmd::Clear()
{
    FChunks.Clear();
    FMain = nullptr;
    TZelFile::Clear();
}

void TTmd::LoadFromStream(TStream& stream)
{
    Clear();
    try {
        if (static_cast<std::uint64_t>(stream.Size()) >= MaxFileSize)
            throw EFileTooLarge();
        // The spare tenth byte keeps the text terminated; strcmp matches only if the ninth byte
        // read is zero.
        char magic[10] = {};
        stream.ReadBuffer(magic, 9);
        if (std::strcmp(magic, "KORVEDAN") != 0)
            throw EHeaderMismatch();
        char type[5] = {};
        stream.ReadBuffer(type, 4);
        if (std::strcmp(type, "TMD") != 0 && std::strcmp(type, "PRT") != 0)
            throw EHeaderMismatch();
        for (std::uint32_t& word : FHeaderWords)
            word = stream.ReadUInt32();
        FChunks.ReadChunks(stream, stream.Size());
        FMain = dynamic_cast<TTmdMain*>(FChunks.Find(ID_MAIN));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}
