/*
 * Builds model files out of nested chunks, each a 32-bit id, a 32-bit size that counts these eight
 * bytes too, and a payload, with numbers stored low byte first. The writer gathers bytes in a
 * buffer and hands them to a seekable stream in large pieces. Begin leaves a size open and the
 * matching End fills it in, either in the buffer or by seeking back in the stream. The functions
 * further down drive the writer to make whole models from a description, very deep or very large
 * ones, and the bundled sample. Bytes and WriteFile run such a function against memory or a file
 * and flush at the end.
 */
#include "TmdWriter.h"

#include "Errors.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tmdwrite {

namespace {
// A threshold and not a cap: one large Raw or Zeros call is appended whole before the size is
// checked, so the buffer can grow past it.
constexpr std::size_t FlushAt = std::size_t(1) << 20;

// Ids whose payload starts with two 32-bit words ahead of the child chunks. WriteItem must put
// those words in, or the first child would be taken for them.
bool IsObjectContainer(std::uint32_t id)
{
    return id == ID_GEOMETRY || id == ID_SKIN || id == ID_PICKBOX;
}
}  // namespace

// FBase remembers where the stream stood, so positions inside the writer count from zero and a
// model can start in the middle of a stream.
TTmdWriter::TTmdWriter(TStream& Out) : FOut(Out), FBase(Out.Position())
{
    // The extra room lets small writes cross the threshold without making the buffer reallocate.
    FBuffer.reserve(FlushAt + 4096);
}

// Hands over what is still buffered, so the stream has to outlive the writer. Chunks still open
// are not closed here: one started with Begin keeps its size of zero.
TTmdWriter::~TTmdWriter()
{
    try {
        Flush();
    } catch (...) {
        // A destructor must not throw; callers that care call Flush themselves.
    }
}

// Writes 25 bytes: eight letters and a NUL, three type letters and a NUL, then three 32-bit words.
// A shorter type is filled up with zeros and a longer one is cut to three bytes.
TTmdWriter& TTmdWriter::Header(std::string_view Type, std::uint32_t Word1, std::uint32_t Word2,
                               std::uint32_t Word3)
{
    Raw("KORVEDAN", 8).U8(0);
    char type[3] = {};
    std::memcpy(type, Type.data(), std::min<std::size_t>(Type.size(), 3));
    Raw(type, 3).U8(0);
    return U32(Word1).U32(Word2).U32(Word3);
}

TTmdWriter& TTmdWriter::Raw(std::string_view Bytes)
{
    return Raw(Bytes.data(), Bytes.size());
}

// Copies the data at once, so the caller may reuse its memory straight after the call. The
// threshold is checked after the append, so the bytes of one call reach the stream together;
// PatchSize relies on this.
TTmdWriter& TTmdWriter::Raw(const void* Data, std::size_t Count)
{
    FBuffer.append(static_cast<const char*>(Data), Count);
    if (FBuffer.size() >= FlushAt)
        Flush();
    return *this;
}

TTmdWriter& TTmdWriter::U8(std::uint8_t Value)
{
    return Raw(&Value, 1);
}

TTmdWriter& TTmdWriter::I32(std::int32_t Value)
{
    return U32(static_cast<std::uint32_t>(Value));
}

// Shifts put the low byte first whatever the host's byte order: 0x0007 becomes 07 00 00 00.
TTmdWriter& TTmdWriter::U32(std::uint32_t Value)
{
    const std::uint8_t b[4] = {std::uint8_t(Value), std::uint8_t(Value >> 8),
                               std::uint8_t(Value >> 16), std::uint8_t(Value >> 24)};
    return Raw(b, 4);
}

// Copies the bit pattern instead of converting the value: 1.0f is stored as 00 00 80 3F.
TTmdWriter& TTmdWriter::F32(float Value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &Value, 4);
    return U32(bits);
}

TTmdWriter& TTmdWriter::Zeros(std::size_t Count)
{
    FBuffer.append(Count, '\0');
    if (FBuffer.size() >= FlushAt)
        Flush();
    return *this;
}

// Opens a chunk whose size is not known yet. Each call needs an End, and chunks close in reverse
// order.
TTmdWriter& TTmdWriter::Begin(std::uint32_t Id)
{
    U32(Id);
    // Taken after the id and before the placeholder, so the saved position is that of the size
    // field itself.
    FOpen.push_back({Position(), true});
    return U32(0);
}

// Opens a chunk with a size chosen by the caller, which End leaves alone. This allows a size that
// does not match the payload.
TTmdWriter& TTmdWriter::BeginSized(std::uint32_t Id, std::int32_t Size)
{
    U32(Id);
    FOpen.push_back({Position(), false});
    return I32(Size);
}

TTmdWriter& TTmdWriter::End()
{
    if (FOpen.empty())
        throw Exception("TTmdWriter::End without Begin");
    const TOpenChunk open = FOpen.back();
    FOpen.pop_back();
    // The distance from the size field covers that field and the payload; the 4 adds the id. With
    // one 32-bit number as payload, the size field is at 4 and the end at 12, so the size is 12 -
    // 4 + 4 = 12.
    if (open.Patch)
        PatchSize(open.SizePos, static_cast<std::int32_t>(Position() - open.SizePos + 4));
    return *this;
}

// Leaves no entry in FOpen, so no End belongs to it. The caller gives the full size, header
// included, and must write a payload to match if the file is to be well formed.
TTmdWriter& TTmdWriter::ChunkHeader(std::uint32_t Id, std::int32_t Size)
{
    return U32(Id).I32(Size);
}

TTmdWriter& TTmdWriter::Chunk(std::uint32_t Id, std::string_view Payload)
{
    return U32(Id).I32(static_cast<std::int32_t>(Payload.size() + 8)).Raw(Payload);
}

TTmdWriter& TTmdWriter::Number(std::uint32_t Id, std::int32_t Value)
{
    return ChunkHeader(Id, 12).I32(Value);
}

// Adds no NUL. Names that need one must carry it in Text, as the callers here do.
TTmdWriter& TTmdWriter::String(std::uint32_t Id, std::string_view Text)
{
    return Chunk(Id, Text);
}

TTmdWriter& TTmdWriter::Matrix(std::uint32_t Id, const TMatrix43& Values)
{
    // 8 bytes of header and 12 floats of 4 bytes make 56.
    ChunkHeader(Id, 56);
    for (const auto& row : Values)
        for (float v : row)
            F32(v);
    return *this;
}

// A count, then 12 bytes for each entry. An empty list still gives a chunk of 12 bytes: the header
// and a count of 0.
TTmdWriter& TTmdWriter::CoordList(std::uint32_t Id, const std::vector<TStoredCoord>& Coords)
{
    Begin(Id).I32(static_cast<std::int32_t>(Coords.size()));
    for (const TStoredCoord& c : Coords)
        F32(c.X).F32(c.Y).F32(c.Z);
    return End();
}

TTmdWriter& TTmdWriter::FaceList(const std::vector<TStoredFace>& Faces)
{
    Begin(ID_FACELIST).I32(static_cast<std::int32_t>(Faces.size()));
    for (const TStoredFace& f : Faces)
        I32(f.A).I32(f.B).I32(f.C);
    return End();
}

TTmdWriter& TTmdWriter::GlobalAmbient(std::uint8_t R, std::uint8_t G, std::uint8_t B)
{
    // 8 bytes of header and one byte for each colour make 11.
    return ChunkHeader(ID_GLOBALAMBIENT, 11).U8(R).U8(G).U8(B);
}

// Adds the NUL after the name and the texture itself, unlike String, so callers pass plain text.
// After the twelve floats comes a 1 and the texture name, or a 0 and a lone NUL.
TTmdWriter& TTmdWriter::Material(std::string_view Name, const TMatrix43& Values,
                                 const std::optional<std::string>& Texture)
{
    Begin(ID_MATERIAL).Raw(Name).U8(0);
    for (const auto& row : Values)
        for (float v : row)
            F32(v);
    if (Texture)
        I32(1).Raw(*Texture).U8(0);
    else
        I32(0).U8(0);
    return End();
}

TTmdWriter& TTmdWriter::SoftSkinTrack(const std::vector<std::int32_t>& BoneIndices,
                                      const std::vector<std::vector<TTmdBoneWeight>>& Groups,
                                      std::optional<std::int32_t> Total)
{
    Begin(ID_SOFTSKINTRACK).I32(static_cast<std::int32_t>(BoneIndices.size()));
    for (std::int32_t b : BoneIndices)
        I32(b);
    std::int32_t sum = 0;
    for (const auto& g : Groups)
        sum += static_cast<std::int32_t>(g.size());
    // The number of weights over the whole track, unless the caller gives another, which is
    // written unchecked. Groups of 1, 2, 2 and 1 weights give 6.
    I32(Total ? *Total : sum);
    for (const auto& g : Groups) {
        I32(static_cast<std::int32_t>(g.size()));
        for (const TTmdBoneWeight& p : g)
            I32(p.BoneIndex).F32(p.Weight);
    }
    return End();
}

TTmdWriter& TTmdWriter::RigidSkinTrack(const std::vector<std::int32_t>& BoneIndices,
                                       const std::vector<std::int32_t>& Assignments)
{
    Begin(ID_RIGIDSKINTRACK).I32(static_cast<std::int32_t>(BoneIndices.size()));
    for (std::int32_t b : BoneIndices)
        I32(b);
    I32(static_cast<std::int32_t>(Assignments.size()));
    for (std::int32_t a : Assignments)
        I32(a);
    return End();
}

TTmdWriter& TTmdWriter::PositionList(float X, float Y, float Z)
{
    // 8 bytes of header, 16 zero bytes and three floats make 36.
    return ChunkHeader(ID_POSITIONLIST, 36).Zeros(16).F32(X).F32(Y).F32(Z);
}

TTmdWriter& TTmdWriter::RotateList(const std::vector<std::array<float, 5>>& Keys)
{
    Begin(ID_ROTATELIST).I32(static_cast<std::int32_t>(Keys.size())).Zeros(8);
    for (const auto& k : Keys)
        for (float v : k)
            F32(v);
    return End();
}

TTmdWriter& TTmdWriter::UserDefineBlock(const std::vector<std::array<std::uint8_t, 8>>& Entries)
{
    Begin(ID_USERDEFINEBLOCK).I32(static_cast<std::int32_t>(Entries.size()));
    for (const auto& e : Entries)
        Raw(e.data(), e.size());
    return End();
}

// Counts from where the writer started, with buffered bytes included. FBase has to be added to get
// a position in the stream.
std::int64_t TTmdWriter::Position() const
{
    return FFlushed + static_cast<std::int64_t>(FBuffer.size());
}

void TTmdWriter::Flush()
{
    if (FBuffer.empty())
        return;
    FOut.WriteBuffer(FBuffer.data(), static_cast<std::int64_t>(FBuffer.size()));
    // Moved on only after the write has succeeded, so a throwing stream leaves the count and the
    // buffer as they were.
    FFlushed += static_cast<std::int64_t>(FBuffer.size());
    FBuffer.clear();
}

void TTmdWriter::PatchSize(std::int64_t SizePos, std::int32_t Size)
{
    const std::uint8_t b[4] = {std::uint8_t(Size), std::uint8_t(Size >> 8),
                               std::uint8_t(Size >> 16), std::uint8_t(Size >> 24)};
    // A size field is appended by one Raw call, so it lies wholly in the buffer or wholly in the
    // stream and is never split. With 1048576 bytes flushed, a field at 1048580 is at offset 4 of
    // the buffer.
    if (SizePos >= FFlushed) {
        std::memcpy(FBuffer.data() + (SizePos - FFlushed), b, 4);
        return;
    }
    // Already handed to the stream: write it there and come back.
    FOut.Seek(FBase + SizePos, soBeginning);
    FOut.WriteBuffer(b, 4);
    // Without this step the next flush would overwrite the bytes that follow the patched field.
    FOut.Seek(FBase + FFlushed, soBeginning);
}

// ---- Whole models ----

namespace {

void WriteItem(TTmdWriter& W, const TSynthBone& Bone)
{
    W.Begin(Bone.ItemId);
    // The first word is the number of mesh rows, as WriteMesh shows; an item made from a bone has
    // none.
    if (IsObjectContainer(Bone.ItemId))
        W.I32(0).U32(0);
    W.String(ID_OBJECTNAME, Bone.Name);
    if (Bone.World)
        W.Matrix(ID_WORLDMATRIX, *Bone.World);
    if (Bone.Local)
        W.Matrix(ID_STATICLOCALMATRIX, *Bone.Local);
    W.End();
}

// Writes a row holding one mesh. The three coordinate lists and the face list are written even
// when empty; the material number and skin tracks appear only when set.
void WriteMeshRow(TTmdWriter& W, const TSynthMesh& Mesh)
{
    W.Begin(ID_MESHROW).Begin(ID_STANDARDMESH);
    W.CoordList(ID_VERTEXLIST, Mesh.Vertices);
    W.CoordList(ID_NORMALLIST, Mesh.Normals);
    W.CoordList(ID_TEXTUREVERTEXLIST, Mesh.TextureVertices);
    W.FaceList(Mesh.Faces);
    if (Mesh.MaterialNumber)
        W.Number(ID_MATERIALNUMBER, *Mesh.MaterialNumber);
    if (Mesh.SoftBoneIndices)
        W.SoftSkinTrack(*Mesh.SoftBoneIndices, Mesh.SoftGroups);
    if (Mesh.RigidBoneIndices)
        W.RigidSkinTrack(*Mesh.RigidBoneIndices, Mesh.RigidAssignments);
    W.End().End();
}

// Needs Model.Mesh to be set, which WriteModel checks before calling. MeshRowCount, when given,
// replaces the true number of rows and so can disagree with those that follow.
void WriteMesh(TTmdWriter& W, const TSynthModel& Model)
{
    W.Begin(ID_GEOMETRY)
        .I32(Model.MeshRowCount.value_or(1 + static_cast<std::int32_t>(Model.MoreMeshRows.size())))
        .U32(0);
    W.String(ID_OBJECTNAME, Model.MeshName);
    if (Model.MeshWorld)
        W.Matrix(ID_WORLDMATRIX, *Model.MeshWorld);
    WriteMeshRow(W, *Model.Mesh);
    for (const TSynthMesh& row : Model.MoreMeshRows)
        WriteMeshRow(W, row);
    W.End();
}

// Number, parent number and parent name are left out independently, so a transform can name its
// parent by either, both or neither.
void WriteTransform(TTmdWriter& W, const TSynthBone& Bone)
{
    W.Begin(ID_XFORMOBJECT);
    if (Bone.Number)
        W.Number(ID_XFORMOBJECT_NUM, *Bone.Number);
    if (Bone.ParentNumber)
        W.Number(ID_XFORMOBJECT_PARENTNUM, *Bone.ParentNumber);
    if (Bone.ParentName)
        W.String(ID_XFORMOBJECT_PARENTNAME, *Bone.ParentName);
    W.End();
}

}  // namespace

// Writes the main chunk without the file header, which the caller has to write first. Bones are
// gone through twice in the same order, once for items and once for transforms, and WithItem and
// WithTransform can leave a bone out of either pass.
void WriteModel(TTmdWriter& W, const TSynthModel& Model)
{
    W.Begin(ID_MAIN);
    if (Model.Ambient) {
        W.Begin(ID_GLOBALBLOCK);
        W.GlobalAmbient((*Model.Ambient)[0], (*Model.Ambient)[1], (*Model.Ambient)[2]);
        W.End();
    }
    W.Begin(ID_OBJECTBLOCK);
    if (!Model.Materials.empty()) {
        W.Begin(ID_MATERIALTRACK);
        for (const TSynthMaterial& m : Model.Materials)
            W.Material(m.Name, m.Values, m.Texture);
        W.End();
    }
    W.Begin(ID_OBJECTTRACK);
    W.Number(ID_STARTOBJECTID, 0);
    for (const TSynthBone& bone : Model.Bones)
        if (bone.WithItem)
            WriteItem(W, bone);
    if (Model.Camera) {
        // A camera whose payload holds chunks of its own: the reader steps over all of it.
        W.Begin(ID_CAMERA);
        // The explicit length of 9 keeps the NUL, at which a plain literal would stop.
        W.String(ID_OBJECTNAME, std::string("Camera01\0", 9));
        W.Matrix(ID_WORLDMATRIX, SampleMatrix(0, 0, 10, -50));
        W.End();
    }
    if (Model.Mesh)
        WriteMesh(W, Model);
    W.End();  // OBJECTTRACK
    W.End();  // OBJECTBLOCK
    W.Begin(ID_XFORMBLOCK);
    for (const TSynthBone& bone : Model.Bones)
        if (bone.WithTransform)
            WriteTransform(W, bone);
    W.End();
    W.End();  // MAIN
}

std::string Bytes(const std::function<void(TTmdWriter&)>& Build)
{
    TMemoryStream stream;
    {
        TTmdWriter w(stream);
        Build(w);
        // Flushed here so that a failing write throws to the caller; the destructor would swallow
        // it.
        w.Flush();
    }
    return std::string(reinterpret_cast<const char*>(stream.Memory()),
                       static_cast<std::size_t>(stream.Size()));
}

std::string ModelBytes(const TSynthModel& Model)
{
    return Bytes([&](TTmdWriter& w) {
        w.Header(Model.Type);
        WriteModel(w, Model);
    });
}

// Creates the file or empties an existing one. When Build or a write throws, the descriptor is
// closed and the exception passed on, but what was already written stays on disk.
void WriteFile(const std::string& FileName, const std::function<void(TTmdWriter&)>& Build)
{
    const int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw EFOpenError(FileName);
    try {
        // Declared before the writer and so destroyed after it, as the writer's destructor may
        // still flush into it. Both are gone before the descriptor is closed.
        THandleStream stream(fd);
        TTmdWriter w(stream);
        Build(w);
        w.Flush();
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

// A turn about the z axis with the translation in the fourth row, for points taken as row vectors.
// 90 degrees gives the rows (0, 1, 0), (-1, 0, 0) and (0, 0, 1).
TMatrix43 SampleMatrix(float Degrees, float Tx, float Ty, float Tz)
{
    const double a = Degrees * 3.14159265358979323846 / 180.0;
    // Snap the tiny residues of right angles to zero so that stored values read cleanly.
    auto snap = [](double v) { return static_cast<float>(std::fabs(v) < 1e-7 ? 0.0 : v); };
    const float c = snap(std::cos(a));
    const float s = snap(std::sin(a));
    return {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}, {Tx, Ty, Tz}}};
}

// ---- Hostile shapes ----

void WriteNestingBomb(TTmdWriter& W, int Depth)
{
    // Depth counts the main chunk too, so zero or less writes nothing.
    if (Depth <= 0)
        return;
    W.Begin(ID_MAIN);
    // Starts at 1 because the main chunk is the first level. A depth of 3 gives sizes of 24, 16
    // and 8 from the outside in.
    for (int i = 1; i < Depth; ++i)
        W.Begin(ID_NOTEBLOCK);
    for (int i = 0; i < Depth; ++i)
        W.End();
}

namespace {

// Count bones whose parent is given by ParentOf (negative: a root).
template <class F> void WriteBones(TTmdWriter& W, std::int32_t Count, F ParentOf)
{
    // Items come first and transforms second, in the same order. Numbers start at 0 here, so a
    // root needs a negative parent.
    W.Begin(ID_MAIN);
    W.Begin(ID_OBJECTBLOCK).Begin(ID_OBJECTTRACK);
    char name[32];
    for (std::int32_t i = 0; i < Count; ++i) {
        const int n = std::snprintf(name, sizeof name, "Bone%d", i);
        W.Begin(ID_BONE);
        // The length that snprintf returns leaves out the NUL, and the 1 takes it in: Bone7 is
        // stored as six bytes.
        W.String(ID_OBJECTNAME, std::string_view(name, static_cast<std::size_t>(n) + 1));
        W.Matrix(ID_WORLDMATRIX, SampleMatrix(float(i % 360), 0, float(i), 0));
        W.Matrix(ID_STATICLOCALMATRIX, SampleMatrix(1, 0, 1, 0));
        W.End();
    }
    W.End().End();
    W.Begin(ID_XFORMBLOCK);
    for (std::int32_t i = 0; i < Count; ++i) {
        W.Begin(ID_XFORMOBJECT);
        W.Number(ID_XFORMOBJECT_NUM, i);
        W.Number(ID_XFORMOBJECT_PARENTNUM, ParentOf(i));
        W.End();
    }
    W.End();
    W.End();
}

}  // namespace

void WriteBoneChain(TTmdWriter& W, std::int32_t Count)
{
    // Bone 0 gets the parent -1 and is the root. Each later one hangs from the one before, so the
    // hierarchy is as deep as Count.
    WriteBones(W, Count, [](std::int32_t i) { return i - 1; });
}

// ---- Big files ----

void WriteVertexHeavyModel(TTmdWriter& W, std::int64_t TargetBytes)
{
    // Three coordinate lists and a face list of the same count: 48 bytes per vertex.
    const auto count =
        static_cast<std::int32_t>(std::min<std::int64_t>(TargetBytes / 48, INT32_MAX / 12));
    // Values are made this many entries at a time in one reused array, so memory use does not grow
    // with the size of the file.
    constexpr std::int32_t Block = 4096;
    std::vector<float> values(static_cast<std::size_t>(Block) * 3);
    W.Begin(ID_MAIN).Begin(ID_OBJECTBLOCK).Begin(ID_OBJECTTRACK);
    W.Begin(ID_GEOMETRY).I32(1).U32(0);
    W.String(ID_OBJECTNAME, std::string("Heavy\0", 6));
    W.Begin(ID_MESHROW).Begin(ID_STANDARDMESH);
    for (std::uint32_t id : {ID_VERTEXLIST, ID_NORMALLIST, ID_TEXTUREVERTEXLIST}) {
        W.Begin(id).I32(count);
        for (std::int32_t done = 0; done < count; done += Block) {
            // The last block may be shorter: a count of 5000 gives blocks of 4096 and 904.
            const std::int32_t n = std::min(Block, count - done);
            for (std::int32_t i = 0; i < n; ++i) {
                const auto v = static_cast<float>(done + i);
                values[std::size_t(i) * 3 + 0] = v * 0.001f;
                values[std::size_t(i) * 3 + 1] = v * -0.002f;
                values[std::size_t(i) * 3 + 2] = static_cast<float>(id & 0xF) + v * 0.0005f;
            }
            // Twelve bytes for each entry, copied as they lie in memory. This matches what F32
            // would write on a little-endian host.
            W.Raw(values.data(), std::size_t(n) * 12);
        }
        W.End();
    }
    W.Begin(ID_FACELIST).I32(count);
    std::vector<std::int32_t> faces(static_cast<std::size_t>(Block) * 3);
    for (std::int32_t done = 0; done < count; done += Block) {
        const std::int32_t n = std::min(Block, count - done);
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t v = done + i;
            faces[std::size_t(i) * 3 + 0] = v;
            // Wrapping keeps the indices below count: with 10 vertices the last face is 9, 0, 1. A
            // count of 0 does not enter the loop, so there is no division by zero.
            faces[std::size_t(i) * 3 + 1] = (v + 1) % count;
            faces[std::size_t(i) * 3 + 2] = (v + 2) % count;
        }
        W.Raw(faces.data(), std::size_t(n) * 12);
    }
    W.End();
    // Closes the standard mesh, mesh row, geometry, object track, object block and main chunk, in
    // that order.
    W.End().End().End().End().End().End();
}

// ChunkCount counts the small chunks, not the blocks around them. They are grouped by the
// thousand, so 2500 gives blocks of 1000, 1000 and 500.
void WriteChunkHeavyModel(TTmdWriter& W, std::int32_t ChunkCount)
{
    W.Begin(ID_MAIN);
    for (std::int32_t done = 0; done < ChunkCount; done += 1000) {
        W.Begin(ID_NOTEBLOCK);
        const std::int32_t n = std::min<std::int32_t>(1000, ChunkCount - done);
        for (std::int32_t i = 0; i < n; ++i) {
            // Two ids take turns with the same layout: 12 bytes, holding the chunk's running
            // number.
            if (i % 2 == 0)
                W.Number(ID_XFORMOBJECT_NUM, done + i);
            else
                W.ChunkHeader(ID_NOTETRACK, 12).I32(done + i);
        }
        W.End();
    }
    W.End();
}

void WriteManyTransforms(TTmdWriter& W, std::int32_t Count)
{
    // A wide, shallow tree with up to eight children to a bone: bones 1 to 8 hang from 0, and 9 to
    // 16 from 1.
    WriteBones(W, Count, [](std::int32_t i) { return i == 0 ? -1 : (i - 1) / 8; });
}

// ---- The bundled sample ----

TSynthModel SampleModel()
{
    // The committed sample is compared byte for byte with what this model produces, so a change to
    // a value here means writing that file again.
    TSynthModel m;
    m.Ambient = std::array<std::uint8_t, 3>{0x40, 0x80, 0xC0};
    m.Materials.push_back(
        {"Skin",
         {{{0.8f, 0.6f, 0.5f}, {0.9f, 0.7f, 0.6f}, {0.1f, 0.1f, 0.1f}, {32.0f, 0.0f, 1.0f}}},
         std::string("face.tga")});
    m.Materials.push_back(
        {"Cloth",
         {{{0.2f, 0.3f, 0.6f}, {0.25f, 0.35f, 0.7f}, {0.0f, 0.0f, 0.0f}, {8.0f, 0.5f, 1.0f}}},
         std::nullopt});

    // Numbers start at 1, so the parent 0 given to the first bone matches none of them and makes
    // it the root.
    auto bone = [](std::string name, std::uint32_t itemId, std::int32_t number, std::int32_t parent,
                   std::optional<std::string> parentName, TMatrix43 world, TMatrix43 local) {
        TSynthBone b;
        b.Name = std::move(name);
        b.ItemId = itemId;
        b.Number = number;
        b.ParentNumber = parent;
        b.ParentName = std::move(parentName);
        b.World = world;
        b.Local = local;
        return b;
    };
    using namespace std::string_literals;
    m.Bones.push_back(bone("Root\0"s, ID_DUMMY, 1, 0, std::nullopt, SampleMatrix(15, 1, 2, 3),
                           SampleMatrix(15, 1, 2, 3)));
    m.Bones.push_back(bone("Spine\0"s, ID_BONE, 2, 1, "Root\0"s, SampleMatrix(90, 0, 10, 0),
                           SampleMatrix(90, 0, 10, 0)));
    // World is local followed by Spine's world matrix: (8, 2.5, 0.5) turned by 90 degrees is
    // (-2.5, 8, 0.5), and adding (0, 10, 0) gives (-2.5, 18, 0.5). The angles add up to 30 + 90 =
    // 120.
    m.Bones.push_back(bone("Head\0"s, ID_BONE, 3, 2, "Spine\0"s, SampleMatrix(120, -2.5f, 18, 0.5f),
                           SampleMatrix(30, 8, 2.5f, 0.5f)));
    m.Bones.push_back(bone("ArmL\0"s, ID_BONE, 4, 2, "Spine\0"s, SampleMatrix(0, 6, 15, 0),
                           SampleMatrix(-90, 5, -6, 0)));
    m.Camera = true;

    TSynthMesh mesh;
    mesh.Vertices = {{-1, 0, 0}, {1, 0, 0}, {1, 2, 0.5f}, {-1, 2, 0.5f}};
    mesh.Normals = {{0, 0, 1}, {0, 0, 1}, {0, 0.2425f, 0.9701f}, {0, 0.2425f, 0.9701f}};
    mesh.TextureVertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Two triangles that share the diagonal from vertex 0 to vertex 2 make up the four-sided
    // shape.
    mesh.Faces = {{0, 1, 2}, {0, 2, 3}};
    mesh.MaterialNumber = 1;
    mesh.SoftBoneIndices = std::vector<std::int32_t>{1, 2, 3};
    // One group for each of the four vertices, and the weights in a group add up to 1, as in 0.25
    // + 0.75.
    mesh.SoftGroups = {{{0, 1.0f}}, {{0, 0.5f}, {1, 0.5f}}, {{1, 0.25f}, {2, 0.75f}}, {{2, 1.0f}}};
    mesh.RigidBoneIndices = std::vector<std::int32_t>{1, 2};
    mesh.RigidAssignments = {0, 0, 1, 1};
    m.Mesh = std::move(mesh);
    m.MeshName = "Body\0"s;
    return m;
}

void WriteSampleFile(TTmdWriter& W)
{
    W.Header("TMD", 1, 0, 0);
    WriteModel(W, SampleModel());
}

}  // namespace tmdwrite
