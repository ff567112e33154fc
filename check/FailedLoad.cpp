/*
 * Loads a file a second time to find out where the load breaks off. The load runs through a stream
 * that notes the start of each read, while an observer keeps a stack of the chunks the reader has
 * open. When the load throws, the stack must still stand as it was at the error, since it gives
 * the path and the noted read gives the offset. Two kinds of error are looked into further: a
 * failed cast is traced to the child of the wrong kind, and an unknown HasTexture value is read
 * again from the file for a finding of its own.
 */
#include "FailedLoad.h"

#include "ChunkPaths.h"
#include "Errors.h"
#include "Files.h"
#include "Streams.h"
#include "TmdReadObserver.h"
#include "zeltmdlib.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>

namespace {

// Passes everything to another stream and remembers where the last read began.
class TReadTracingStream : public TStream {
public:
    // The inner stream is not owned and must outlive this one.
    explicit TReadTracingStream(TStream& inner) : FInner(inner) {}

    std::int32_t Read(void* buffer, std::int32_t count) override
    {
        // Noted before the read, so the position is right even if the read throws or comes up
        // short.
        FLastRead = FInner.Position();
        return FInner.Read(buffer, count);
    }
    std::int32_t Write(const void* buffer, std::int32_t count) override
    {
        return FInner.Write(buffer, count);
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        return FInner.Seek(offset, origin);
    }
    std::int64_t Size() override { return FInner.Size(); }

    std::int64_t LastRead() const { return FLastRead; }

private:
    TStream& FInner;
    std::int64_t FLastRead = 0;
};

// The chunks open in the reader, with what a failure report needs of each.
class TOpenChunks : public TTmdReadObserver {
public:
    struct TOpen {
        std::uint32_t Id;
        std::int32_t Size;
        std::int64_t HeaderOffset;
        std::int32_t SameNameIndex;  // among the siblings read before it
        // Children read so far, per identifier.
        std::unordered_map<std::uint32_t, std::int32_t> ChildrenById;
        // The first child a list of one kind cannot hold (the cast that fails).
        std::int64_t ForeignOffset = -1;
        std::uint32_t ForeignId = 0;
        std::int32_t ForeignIndex = -1;
    };

    // The index is the count of same-named siblings before this chunk: the third GEOMETRY under
    // one parent gets 2. Counts are kept per parent, with a separate map for the top level.
    void ChunkStarted(std::uint32_t id, std::int32_t size, std::int64_t headerOffset) override
    {
        auto& counts = FOpen.empty() ? FTopById : FOpen.back().ChildrenById;
        std::int32_t& seen = counts[id];
        if (!FOpen.empty())
            NoteForeign(FOpen.back(), id, headerOffset, seen);
        FOpen.push_back({id, size, headerOffset, seen, {}});
        ++seen;
    }

    // Must match an earlier ChunkStarted, as the stack is popped without a test for empty.
    void ChunkFinished() override
    {
        FOpen.pop_back();
        ++FFinished;
    }

    const std::vector<TOpen>& Open() const { return FOpen; }
    std::int64_t Finished() const { return FFinished; }

    std::string Path() const
    {
        std::string path;
        for (const TOpen& open : FOpen) {
            if (!path.empty())
                path += '/';
            // An index of 0 is left out, because the load stopped before it could be known whether
            // the name repeats: the first GEOMETRY is shown plain, the third as GEOMETRY[2].
            path += ChunkLabel(open.Id, open.SameNameIndex > 0 ? open.SameNameIndex : -1);
        }
        return path;
    }

private:
    static void NoteForeign(TOpen& parent, std::uint32_t id, std::int64_t headerOffset,
                            std::int32_t seen)
    {
        // 0 stands for a parent whose children are not restricted to one kind here.
        const std::uint32_t wanted = parent.Id == ID_MATERIALTRACK ? ID_MATERIAL
                                     : parent.Id == ID_XFORMBLOCK  ? ID_XFORMOBJECT
                                                                   : 0;
        if (wanted == 0 || id == wanted || parent.ForeignOffset >= 0)
            return;
        parent.ForeignOffset = headerOffset;
        parent.ForeignId = id;
        parent.ForeignIndex = seen;
    }

    std::vector<TOpen> FOpen;
    std::unordered_map<std::uint32_t, std::int32_t> FTopById;
    std::int64_t FFinished = 0;
};

// The offset of a material's HasTexture word, read from its payload; -1 when it has none.
std::int64_t HasTextureOffset(TStream& stream, const TOpenChunks::TOpen& material)
{
    const std::int64_t length = std::int64_t(material.Size) - TTmdChunk::HeaderSize;
    const std::int64_t payload = material.HeaderOffset + TTmdChunk::HeaderSize;
    // Tested before the buffer is allocated, so a size field that reaches past the end of the file
    // does not lead to a huge allocation.
    if (length <= 0 || payload + length > stream.Size())
        return -1;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    stream.SetPosition(payload);
    stream.ReadBuffer(bytes.data(), length);
    const std::size_t nul = bytes.find('\0');
    if (nul == std::string::npos)
        return -1;
    // The name, its NUL and 48 bytes come before the word: for the name "abc" the NUL is at 3, so
    // the word lies 52 bytes into the payload.
    return payload + std::int64_t(nul) + 1 + 48;
}

struct TFailure {
    std::string Message;
    bool HasTexture = false;
    bool InvalidCast = false;
};

// Loads through stream; the failure, or nothing when the load succeeds.
std::optional<TFailure> LoadObserved(TTmd& tmd, TStream& stream, TOpenChunks& open)
{
    // Keeps the observer in place until this function returns, by an error too.
    const TTmdReadObserverScope scope(open);
    try {
        tmd.LoadFromStream(stream);
        return std::nullopt;
    } catch (const EUnknownHasTexture& e) {
        // Handlers are tried in order, so the two specific errors must stand before the general
        // one for their flags to be set.
        return TFailure{e.Message(), true, false};
    } catch (const EInvalidCast& e) {
        return TFailure{e.Message(), false, true};
    } catch (const std::exception& e) {
        return TFailure{ErrorText(e), false, false};
    }
}

std::unique_ptr<TStream> OpenForCheck(const std::string& fileName)
{
    if (TZelFile::UseMemoryStream(FileSizeOf(fileName), GetAvailPhys())) {
        auto memory = std::make_unique<TMemoryStream>();
        memory->LoadFromFile(fileName);
        return memory;
    }
    return std::make_unique<TFileStream>(fileName);
}

}  // namespace

// Returns at least one finding, with load-failed first. The path and offset stay empty and 0 if
// the second attempt succeeds.
std::vector<TCheckFinding> FailedLoadFindings(TTmd& tmd, const std::string& fileName,
                                              const std::string& message)
{
    TCheckFinding failed{"load-failed", svError, message, "", 0, nullptr};
    std::vector<TCheckFinding> findings;
    try {
        std::unique_ptr<TStream> file = OpenForCheck(fileName);
        TReadTracingStream stream(*file);
        TOpenChunks open;
        const std::optional<TFailure> failure = LoadObserved(tmd, stream, open);
        if (!failure) {
            // The file changed between the two reads: only the first error is known.
            tmd.Clear();
            findings.push_back(failed);
            return findings;
        }
        failed.Message = failure->Message;
        failed.Path = open.Path();
        failed.Offset = stream.LastRead();
        // A cast fails without reading, so the last read says little about it. If the innermost
        // open chunk noted a child of the wrong kind, the finding points at that child's header
        // instead.
        if (failure->InvalidCast && !open.Open().empty() && open.Open().back().ForeignOffset >= 0) {
            const TOpenChunks::TOpen& list = open.Open().back();
            failed.Offset = list.ForeignOffset;
            failed.Path +=
                '/' + ChunkLabel(list.ForeignId, list.ForeignIndex > 0 ? list.ForeignIndex : -1);
            failed.Message += ": " + GetChunkName(std::int32_t(list.Id)) + " cannot hold a " +
                              GetChunkName(std::int32_t(list.ForeignId)) + " chunk";
        }
        failed.Message +=
            " (the load stops here, after " + std::to_string(open.Finished()) + " chunks)";
        findings.push_back(failed);
        if (failure->HasTexture && !open.Open().empty()) {
            // Takes the innermost open chunk as the material, and reads through the plain file
            // stream because the traced position has been used already.
            const std::int64_t word = HasTextureOffset(*file, open.Open().back());
            if (word >= 0) {
                std::int32_t value = 0;
                file->SetPosition(word);
                value = file->ReadInt32();
                findings.push_back(
                    {"has-texture-invalid", svError,
                     "HasTexture is " + std::to_string(value) + "; only 0 and 1 are known",
                     failed.Path, word, nullptr});
            }
        }
    } catch (const std::exception& e) {
        // The file cannot be opened or read again.
        failed.Message = ErrorText(e);
        // Replaces whatever was collected, so an error while reading the HasTexture word also
        // leaves a single finding.
        findings.assign(1, failed);
    }
    return findings;
}
