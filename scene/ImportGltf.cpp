// The glTF reader of the import: JSON over nlohmann-json, data straight from mapped files.
#include "ImportGltf.h"

#include "Import.h"
#include "ParallelRanges.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <map>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// glTF's componentType codes. ComponentSize answers 0 for a code that is not in this list, and
// Accessor refuses the document on that 0.
constexpr int ComponentByte = 5120;
constexpr int ComponentUnsignedByte = 5121;
constexpr int ComponentShort = 5122;
constexpr int ComponentUnsignedShort = 5123;
constexpr int ComponentUnsignedInt = 5125;
constexpr int ComponentFloat = 5126;

// A read-only mapping of a whole file.
class TMapping {
public:
    // path is what gets opened, shown is the name that error messages carry. The destructor does
    // not run when a constructor throws, so each failing branch closes the descriptor itself
    // before it raises.
    explicit TMapping(const std::string& path, const std::string& shown)
    {
        // O_NONBLOCK keeps the open from waiting when the path is a named pipe without a writer;
        // the S_ISREG test below then turns away everything but a regular file.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            throw EImportError(ifLoad, shown, "cannot be opened");
        }
        FSize = std::size_t(st.st_size);
        // mmap refuses a length of 0, so an empty file is left unmapped and Bytes() gives an empty
        // span. A successful mapping outlives the descriptor, which is why it can be closed right
        // after.
        if (FSize > 0) {
            void* p = ::mmap(nullptr, FSize, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) {
                ::close(fd);
                throw EImportError(ifLoad, shown, "cannot be read");
            }
            FData = static_cast<const std::uint8_t*>(p);
        }
        ::close(fd);
    }
    ~TMapping()
    {
        if (FData)
            ::munmap(const_cast<std::uint8_t*>(FData), FSize);
    }
    // A copy would unmap the same pages a second time, and views handed out earlier would lose
    // their memory with whichever copy died first.
    TMapping(const TMapping&) = delete;
    TMapping& operator=(const TMapping&) = delete;

    std::span<const std::uint8_t> Bytes() const { return {FData, FSize}; }

private:
    const std::uint8_t* FData = nullptr;
    std::size_t FSize = 0;
};

// Owns the bytes that the spans of TReader and the arrays of the document point into. Both outer
// vectors may grow while such spans exist: a mapping stays put behind its unique_ptr, and a
// decoded vector that is moved keeps its heap block.
struct TStore {
    std::vector<std::unique_ptr<TMapping>> Mappings;
    std::vector<std::vector<std::uint8_t>> Decoded;  // data URIs
};

// Puts the number together byte by byte, least significant first, so neither the alignment of at
// nor the byte order of the machine matters. The caller must have checked that at + 4 lies within
// b.
std::uint32_t U32At(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// Gives 0 for an unknown code. Callers must refuse that before they use the size, since it ends up
// as a divisor in the range checks.
std::size_t ComponentSize(int component)
{
    switch (component) {
    case ComponentByte:
    case ComponentUnsignedByte: return 1;
    case ComponentShort:
    case ComponentUnsignedShort: return 2;
    case ComponentUnsignedInt:
    case ComponentFloat: return 4;
    default: return 0;
    }
}

// Gives 0 for a type name glTF does not define, which Accessor treats as an error just like an
// unknown componentType.
std::size_t ComponentsOf(const std::string& type)
{
    static const std::map<std::string, std::size_t> counts = {
        {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4},
        {"MAT2", 4},   {"MAT3", 9}, {"MAT4", 16}};
    const auto it = counts.find(type);
    return it == counts.end() ? 0 : it->second;
}

// Collects six bits per digit and gives out a byte as soon as eight are there. For "TWFu", T = 19
// and W = 22 make 19 * 64 + 22 = 1238 in 12 bits; shifted right by 4 that is 77, the first byte,
// and 4 bits wait for the next digit. A character outside the alphabet, white space included, sets
// good to false and gives nothing back.
std::vector<std::uint8_t> Base64(std::string_view text, bool& good)
{
    static const auto table = [] {
        std::array<int, 256> t{};
        t.fill(-1);
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[std::uint8_t(digits[i])] = i;
        return t;
    }();
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int have = 0;
    good = true;
    std::size_t end = text.size();
    // Padding carries no data. Without it "TQ" still gives one byte, and the 4 bits left over at
    // the end are dropped.
    while (end > 0 && text[end - 1] == '=')
        --end;
    for (std::size_t i = 0; i < end; ++i) {
        const int v = table[std::uint8_t(text[i])];
        if (v < 0) {
            good = false;
            return {};
        }
        // Old bits run out at the top of the 32-bit word, which does no harm: only the lowest have
        // bits are still wanted, and the cast to a byte below cuts off the rest.
        bits = bits << 6 | std::uint32_t(v);
        have += 6;
        if (have >= 8) {
            have -= 8;
            out.push_back(std::uint8_t(bits >> have));
        }
    }
    return out;
}

// Turns "a%20b" into "a b". A percent sign that is not followed by two hex digits is kept as it
// stands. Load decodes before it looks at the path, so an encoded ".." is judged like a plain one.
std::string PercentDecoded(const std::string& uri)
{
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(std::uint8_t(uri[i + 1])) &&
            std::isxdigit(std::uint8_t(uri[i + 2]))) {
            out += char(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

// A checked slice of one buffer. The stride is kept as the file gives it; Accessor replaces 0 by
// the size of its own element.
struct TView {
    std::span<const std::uint8_t> Bytes;
    std::size_t Stride = 0;  // 0: tightly packed
};

// Reads one document into FDoc. Lists such as FBuffers, MaterialNames and Meshes are only appended
// to, so a reader serves a single call of Read. Errors leave as EImportError with FName in front,
// and arrays may point straight into the source bytes instead of holding copies.
class TReader {
public:
    TReader(std::string name, std::string folder, std::size_t maxVertices, TGltfDocument& doc,
            TStore& store)
        : FName(std::move(name)), FFolder(std::move(folder)), FMaxVertices(maxVertices), FDoc(doc),
          FStore(store)
    {}

    void Read(std::span<const std::uint8_t> bytes)
    {
        // A file without the .glb magic is taken as JSON from its first byte to its last, and bin
        // stays empty.
        std::span<const std::uint8_t> text = bytes, bin;
        bool glb = false;
        if (bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0) {
            glb = true;
            // 20 bytes are the 12 of the file header and the 8 of the first chunk's header. The
            // fixed reads up to offset 16 below rely on this check.
            if (bytes.size() < 20)
                Fail("the .glb header is cut short");
            if (U32At(bytes, 4) != 2)
                Fail("the .glb is of version " + std::to_string(U32At(bytes, 4)) +
                     "; only version 2 is read");
            const std::size_t total = U32At(bytes, 8);
            // Must come before the subtraction total - 20 further down, which would wrap round to
            // a huge number for a smaller total. Bytes of the file past total are ignored.
            if (total < 20)
                Fail("the .glb says it is " + std::to_string(total) +
                     " bytes long, shorter than its header");
            if (total > bytes.size())
                Fail("the .glb says it is " + std::to_string(total) +
                     " bytes long, but the file has " + std::to_string(bytes.size()));
            const std::size_t jsonLength = U32At(bytes, 12);
            if (U32At(bytes, 16) != 0x4E4F534A)
                Fail("the .glb does not begin with its JSON chunk");
            if (jsonLength > total - 20)
                Fail("the .glb's JSON chunk runs past the end of the file");
            text = bytes.subspan(20, jsonLength);
            // Chunks start on multiples of four, so the JSON length is rounded up: 13 bytes of
            // JSON put the next chunk header at 20 + 16 = 36. A document whose second chunk is
            // absent or of another type simply has an empty bin.
            const std::size_t at = 20 + ((jsonLength + 3) & ~std::size_t(3));
            if (at + 8 <= total && U32At(bytes, at + 4) == 0x004E4942) {
                const std::size_t binLength = U32At(bytes, at);
                // at + 8 <= total was tested just above, so this difference cannot wrap round.
                if (binLength > total - at - 8)
                    Fail("the .glb's binary chunk runs past the end of the file");
                bin = bytes.subspan(at + 8, binLength);
            }
        }
        try {
            FJson = json::parse(text.begin(), text.end());
        } catch (const json::exception& e) {
            Fail(std::string("its JSON cannot be read: ") + e.what());
        }
        if (!FJson.is_object())
            Fail("its JSON is not an object");
        const json& asset = Member(FJson, "asset");
        // The contains test has to stand before the subscript: on a const json, operator[] with a
        // missing key is undefined behaviour.
        if (!asset.is_object() || !asset.contains("version") || !asset["version"].is_string() ||
            !asset["version"].get<std::string>().starts_with("2."))
            Fail("it is not glTF 2.0 (asset.version)");
        // The order matters. Skins check their joints against the node list, and mesh nodes need
        // the buffers, the world matrices and the joint counts of the skins.
        ReadBuffers(glb, bin);
        ReadNodes();
        ReadMaterials();
        ReadSkins();
        ReadMeshNodes();
    }

private:
    [[noreturn]] void Fail(const std::string& why) const { throw EImportError(ifLoad, FName, why); }

    // A missing key, an explicit null and a parent that is no object all give the same null value,
    // so callers need a single is_null test. The reference points into FJson or to a static, and
    // FJson is not changed after parsing, so it may be held on to.
    static const json& Member(const json& object, const char* key)
    {
        static const json none;
        if (!object.is_object())
            return none;
        const auto it = object.find(key);
        return it == object.end() ? none : *it;
    }

    // An absent array counts as an empty one, so loops over optional parts need no special case; a
    // value of another kind is an error.
    const json& Array(const json& object, const char* key, const std::string& where) const
    {
        static const json empty = json::array();
        const json& a = Member(object, key);
        if (a.is_null())
            return empty;
        if (!a.is_array())
            Fail(where + "." + key + " is not an array");
        return a;
    }

    // A non-negative whole number no larger than limit.
    std::uint64_t Number(const json& object, const char* key, const std::string& where,
                         std::optional<std::uint64_t> fallback = std::nullopt,
                         std::uint64_t limit = std::uint64_t(1) << 53) const
    {
        const json& v = Member(object, key);
        // Without a fallback the key is required. With one, an absent key gives the fallback,
        // which is not itself held against limit.
        if (v.is_null()) {
            if (!fallback)
                Fail(where + " has no " + key);
            return *fallback;
        }
        // The parser stores -1 as signed and 3.0 as floating point, so both are refused here, even
        // though the latter is a whole number.
        if (!v.is_number_unsigned() || v.get<std::uint64_t>() > limit)
            Fail(where + "." + key + " is not a number from 0 to " + std::to_string(limit));
        return v.get<std::uint64_t>();
    }

    // An index into the top-level array named kind.
    std::size_t Index(const json& object, const char* key, const char* kind,
                      const std::string& where) const
    {
        // The bound is tested on the 64-bit value. View and Accessor subscript their arrays
        // without a test of their own and rely on indices that came through here.
        const std::uint64_t i = Number(object, key, where);
        if (i >= Array(FJson, kind, "the document").size())
            Fail(where + "." + key + " = " + std::to_string(i) + " names no entry of " + kind);
        return std::size_t(i);
    }

    std::string Name(const json& object) const
    {
        const json& n = Member(object, "name");
        return n.is_string() ? n.get<std::string>() : std::string();
    }

    // Fills FBuffers so that entry i belongs to buffers[i]; buffer views refer to it by that
    // number, so no entry may be skipped.
    void ReadBuffers(bool glb, std::span<const std::uint8_t> bin)
    {
        const json& buffers = Array(FJson, "buffers", "the document");
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            const std::string where = "buffers[" + std::to_string(i) + "]";
            const json& b = buffers[i];
            const std::uint64_t length = Number(b, "byteLength", where);
            std::span<const std::uint8_t> data;
            const json& uri = Member(b, "uri");
            if (uri.is_null()) {
                // Only the first buffer of a .glb may go without a uri, as it stands for the
                // binary chunk. When that chunk is absent the data is empty, and any byteLength
                // above 0 fails below.
                if (!glb || i != 0)
                    Fail(where + " has no uri and is not the .glb's binary chunk");
                data = bin;
            } else if (!uri.is_string()) {
                Fail(where + ".uri is not text");
            } else {
                data = Load(uri.get<std::string>(), where);
            }
            if (length > data.size())
                Fail(where + " says it holds " + std::to_string(length) + " bytes, but has " +
                     std::to_string(data.size()));
            // The data may be longer than byteLength, for instance by the padding of a .glb chunk.
            // Cutting it here makes every later range check work against the declared length.
            FBuffers.push_back(data.first(std::size_t(length)));
        }
    }

    // Gives the bytes behind a uri, either decoded from the uri itself or mapped from a file.
    // FStore owns them in both cases, so the span outlives this reader.
    std::span<const std::uint8_t> Load(const std::string& uri, const std::string& where)
    {
        if (uri.starts_with("data:")) {
            const auto comma = uri.find(',');
            if (comma == std::string::npos ||
                uri.substr(0, comma).find(";base64") == std::string::npos)
                Fail(where + " has a data URI that is not base64");
            bool good = false;
            std::vector<std::uint8_t> bytes = Base64(std::string_view(uri).substr(comma + 1), good);
            if (!good)
                Fail(where + " has a data URI that is not valid base64");
            FStore.Decoded.push_back(std::move(bytes));
            return FStore.Decoded.back();
        }
        const std::string relative = PercentDecoded(uri);
        const fs::path path(relative);
        // Only files in the document's folder or below it: no absolute path, no scheme, no "..".
        const fs::path normal = path.lexically_normal();
        // An empty FFolder means the document came from memory, so there is nothing to resolve a
        // file name against. Normalizing first lets "a/../b.bin" pass as "b.bin", while
        // "a/../../b.bin" becomes "../b.bin" and is refused.
        if (FFolder.empty() || relative.empty() || path.is_absolute() || path.has_root_name() ||
            relative.find(':') != std::string::npos ||
            (normal.begin() != normal.end() && *normal.begin() == ".."))
            Fail(where + ".uri \"" + uri + "\" leaves the folder of the document");
        const fs::path full = fs::path(FFolder) / normal;
        std::error_code error;
        // The test above looks at the text alone. Resolving links on both sides shows where the
        // file really lies, so a link inside the folder that leads out of it is caught below.
        const fs::path real = fs::canonical(full, error);
        const fs::path folder = fs::canonical(FFolder, error);
        if (error)
            Fail(where + ".uri \"" + uri + "\" names no file");
        // Compares path part by part, not character by character: with the folder /a/b, the file
        // /a/bc/x.bin differs at the second name, although its text begins with the folder's.
        const auto [f, r] = std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
        if (f != folder.end())
            Fail(where + ".uri \"" + uri + "\" leaves the folder of the document");
        FStore.Mappings.push_back(std::make_unique<TMapping>(real.string(), full.string()));
        // Holds the resolved name and not the uri, so that links and differing spellings of one
        // file come down to the same entry.
        FDoc.Files.push_back(real.string());
        return FStore.Mappings.back()->Bytes();
    }

    // index must have been checked by Index. The result lies wholly inside its buffer, so an
    // accessor has to be measured against the view alone.
    TView View(std::size_t index) const
    {
        const std::string where = "bufferViews[" + std::to_string(index) + "]";
        const json& v = Array(FJson, "bufferViews", "the document")[index];
        const std::size_t buffer = Index(v, "buffer", "buffers", where);
        const std::uint64_t offset = Number(v, "byteOffset", where, 0);
        const std::uint64_t length = Number(v, "byteLength", where);
        const std::span<const std::uint8_t> data = FBuffers[buffer];
        // Written as a subtraction, after offset is known to fit, because offset + length is never
        // formed and so cannot mislead by its size.
        if (offset > data.size() || length > data.size() - offset)
            Fail(where + " (offset " + std::to_string(offset) + ", length " +
                 std::to_string(length) + ") runs past the end of its buffer of " +
                 std::to_string(data.size()) + " bytes");
        return {data.subspan(std::size_t(offset), std::size_t(length)),
                std::size_t(Number(v, "byteStride", where, 0, 252))};
    }

    // The elements of an accessor as raw bytes: where they start, the stride, the count.
    struct TAccessor {
        // Runs on to the end of the view, not to the end of the last element, so its length says
        // nothing about Count.
        std::span<const std::uint8_t> Bytes;  // from the first element; empty without a view
        std::size_t Stride = 0, Count = 0, Components = 0, ComponentBytes = 0;
        int Component = 0;
        bool Normalized = false;
        const json* Sparse = nullptr;
        std::string Where;
    };

    // Checks everything about an accessor except its sparse part, which ApplySparse checks when it
    // is used. After this the first Count elements can be read at Stride apart without further
    // tests, provided Bytes is not empty.
    TAccessor Accessor(std::size_t index) const
    {
        TAccessor a;
        a.Where = "accessors[" + std::to_string(index) + "]";
        const json& j = Array(FJson, "accessors", "the document")[index];
        // The limit keeps the value within int; whether it is a known code is decided by
        // ComponentSize giving 0.
        a.Component = int(Number(j, "componentType", a.Where, std::nullopt, 0xFFFF));
        a.ComponentBytes = ComponentSize(a.Component);
        const json& type = Member(j, "type");
        a.Components = type.is_string() ? ComponentsOf(type.get<std::string>()) : 0;
        if (!a.ComponentBytes || !a.Components)
            Fail(a.Where + " has an unknown componentType or type");
        a.Count = std::size_t(Number(j, "count", a.Where));
        const json& normalized = Member(j, "normalized");
        a.Normalized = normalized.is_boolean() && normalized.get<bool>();
        const std::size_t element = a.Components * a.ComponentBytes;
        // glTF lets an accessor go without a view, and its elements are then zeros. Bytes stays
        // empty as the sign of this, and Values leaves its zero-filled array as it is.
        if (Member(j, "bufferView").is_null()) {
            a.Stride = element;
        } else {
            const TView view = View(Index(j, "bufferView", "bufferViews", a.Where));
            const std::uint64_t offset = Number(j, "byteOffset", a.Where, 0);
            a.Stride = view.Stride ? view.Stride : element;
            if (a.Stride < element)
                Fail(a.Where + " has elements of " + std::to_string(element) +
                     " bytes in a view whose stride is " + std::to_string(a.Stride));
            // The last element must end inside the view; counted so that nothing overflows.
            if (offset > view.Bytes.size() ||
                (a.Count > 0 && (view.Bytes.size() - offset < element ||
                                 (view.Bytes.size() - offset - element) / a.Stride < a.Count - 1)))
                Fail(a.Where + " (offset " + std::to_string(offset) + ", " +
                     std::to_string(a.Count) + " elements) runs past the end of its view of " +
                     std::to_string(view.Bytes.size()) + " bytes");
            // In numbers, a view of 100 bytes with offset 4, stride 16 and elements of 12 bytes
            // leaves (100 - 4 - 12) / 16 = 5 steps, so 6 elements fit and the last ends at byte
            // 96. The last element need not be followed by a full stride.
            a.Bytes = view.Bytes.subspan(std::size_t(offset));
        }
        const json& sparse = Member(j, "sparse");
        if (!sparse.is_null())
            a.Sparse = &sparse;
        return a;
    }

    // Returns double because it holds every 32-bit integer and every float exactly, so the one
    // function serves indices as well as coordinates. Values are copied with memcpy as p may be
    // unaligned.
    static double Component(const std::uint8_t* p, int component, bool normalized)
    {
        switch (component) {
        case ComponentByte: {
            const auto v = std::int8_t(*p);
            // A signed byte reaches -128, and -128 / 127 lies just below -1, so the result is held
            // at -1; the 16-bit case is the same.
            return normalized ? std::max(v / 127.0, -1.0) : v;
        }
        case ComponentUnsignedByte: return normalized ? *p / 255.0 : *p;
        case ComponentShort: {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? std::max(v / 32767.0, -1.0) : v;
        }
        case ComponentUnsignedShort: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? v / 65535.0 : v;
        }
        case ComponentUnsignedInt: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
        }
    }

    // Every value of an accessor as T (float or uint32), Components per element, sparse
    // substitutions applied. A plain float or uint32 array is used where it lies.
    template <class T, std::size_t N>
    void Values(const TAccessor& a, TGltfArray<std::array<T, N>>& out, bool mayRefer = true) const
    {
        // An array of these must have the layout of the raw numbers in the file, since the cast
        // further down reads the mapped bytes as such arrays.
        static_assert(sizeof(std::array<T, N>) == sizeof(T) * N);
        if (a.Components != N)
            Fail(a.Where + " has " + std::to_string(a.Components) + " components; " +
                 std::to_string(N) + " are needed");
        constexpr int same = std::is_same_v<T, float> ? ComponentFloat : ComponentUnsignedInt;
        // Indices and joints are unsigned integers; any other type has no meaning there.
        if (std::is_integral_v<T> && (a.Normalized || (a.Component != ComponentUnsignedByte &&
                                                       a.Component != ComponentUnsignedShort &&
                                                       a.Component != ComponentUnsignedInt)))
            Fail(a.Where + " holds indices, but its componentType is not an unsigned integer");
        // Using the bytes in place needs all of this together: nothing to substitute, the same
        // component type, elements without gaps and a suitably aligned start. The mapping is
        // read-only and must stay alive as long as out. If one condition fails, the values are
        // converted into an array of their own.
        if (mayRefer && !a.Sparse && a.Component == same && !a.Bytes.empty() &&
            a.Stride == sizeof(T) * N &&
            reinterpret_cast<std::uintptr_t>(a.Bytes.data()) % alignof(T) == 0) {
            out.Refer({reinterpret_cast<const std::array<T, N>*>(a.Bytes.data()), a.Count});
            return;
        }
        // The elements start as zeros, which is already the right content for an accessor without
        // a view.
        std::vector<std::array<T, N>> values(a.Count);
        if (!a.Bytes.empty()) {
            // Each range writes only its own elements of values, which was sized beforehand, so
            // ranges need no lock between them.
            const auto convert = [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i)
                    for (std::size_t c = 0; c < N; ++c)
                        values[i][c] =
                            T(Component(a.Bytes.data() + i * a.Stride + c * a.ComponentBytes,
                                        a.Component, a.Normalized));
                return 0;
            };
            MapRanges(a.Count, convert);
        }
        // Has to follow the conversion: the substitutes overwrite single elements of the finished
        // base array.
        if (a.Sparse)
            ApplySparse(a, values);
        out.Own(std::move(values));
    }

    // Overwrites the elements named in the sparse part. Indices and substitutes come from two
    // views of their own and are both read as tightly packed.
    template <class T, std::size_t N>
    void ApplySparse(const TAccessor& a, std::vector<std::array<T, N>>& values) const
    {
        const std::string where = a.Where + ".sparse";
        const json& s = *a.Sparse;
        const std::size_t count = std::size_t(Number(s, "count", where));
        if (count > a.Count)
            Fail(where + " has more entries than its accessor");
        const json& indices = Member(s, "indices");
        const json& substitutes = Member(s, "values");
        const TView iv = View(Index(indices, "bufferView", "bufferViews", where + ".indices"));
        const TView vv = View(Index(substitutes, "bufferView", "bufferViews", where + ".values"));
        const int ic =
            int(Number(indices, "componentType", where + ".indices", std::nullopt, 0xFFFF));
        const std::size_t isize = ComponentSize(ic);
        // Stands before the range check below, which divides by isize; an unknown code would make
        // that 0.
        if (ic != ComponentUnsignedByte && ic != ComponentUnsignedShort &&
            ic != ComponentUnsignedInt)
            Fail(where + ".indices has a componentType that is not unsigned");
        const std::uint64_t ioff = Number(indices, "byteOffset", where, 0);
        const std::uint64_t voff = Number(substitutes, "byteOffset", where, 0);
        const std::size_t element = a.Components * a.ComponentBytes;
        // Dividing the room that is left by the element size avoids the product count * element.
        // With 50 bytes left and elements of 12, four substitutes fit and a count of 5 is refused.
        if (ioff > iv.Bytes.size() || (iv.Bytes.size() - ioff) / isize < count ||
            voff > vv.Bytes.size() || (vv.Bytes.size() - voff) / element < count)
            Fail(where + " runs past the end of its views");
        for (std::size_t k = 0; k < count; ++k) {
            const double index = Component(iv.Bytes.data() + ioff + k * isize, ic, false);
            // The index comes from the file and is used to write, so it is checked for each entry;
            // a double holds every 32-bit index exactly, which makes the comparison reliable.
            if (index >= double(a.Count))
                Fail(where + " names element " + std::to_string(std::uint64_t(index)) +
                     " of an accessor of " + std::to_string(a.Count));
            for (std::size_t c = 0; c < N; ++c)
                values[std::size_t(index)][c] =
                    T(Component(vv.Bytes.data() + voff + k * element + c * a.ComponentBytes,
                                a.Component, a.Normalized));
        }
    }

    // Works in two passes: the first reads names, local matrices and parents, the second computes
    // world matrices. A child may stand before its parent in the array, so the worlds cannot be
    // computed while reading.
    void ReadNodes()
    {
        const json& nodes = Array(FJson, "nodes", "the document");
        const std::size_t n = nodes.size();
        FDoc.NodeNames.resize(n);
        FDoc.NodeParents.assign(n, -1);
        FLocal.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::string where = "nodes[" + std::to_string(i) + "]";
            FDoc.NodeNames[i] = Name(nodes[i]);
            FLocal[i] = LocalMatrix(nodes[i], where);
            for (const json& c : Array(nodes[i], "children", where)) {
                if (!c.is_number_unsigned() || c.get<std::uint64_t>() >= n)
                    Fail(where + ".children names no node");
                const std::size_t child = c.get<std::size_t>();
                // With -1 as the mark of a root, a parent already set means that a second node, or
                // the same node twice, lists this child. A node that lists itself is stopped here
                // too. The walk below relies on one parent at most.
                if (FDoc.NodeParents[child] >= 0 || child == i)
                    Fail("node " + std::to_string(child) + " has more than one parent");
                FDoc.NodeParents[child] = int(i);
            }
        }
        // Worlds from the top down, without recursion; nodes never reached lie on a cycle.
        FWorld.assign(n, IdentityMatrix4);
        std::vector<std::vector<int>> children(n);
        std::vector<int> stack;
        // Only nodes without a parent start on the stack. Every node of a cycle has a parent
        // inside it, so none of them is ever pushed, and reached stays below n.
        for (std::size_t i = 0; i < n; ++i)
            if (FDoc.NodeParents[i] >= 0)
                children[std::size_t(FDoc.NodeParents[i])].push_back(int(i));
            else
                stack.push_back(int(i));
        std::size_t reached = 0;
        while (!stack.empty()) {
            const int v = stack.back();
            stack.pop_back();
            ++reached;
            const int p = FDoc.NodeParents[std::size_t(v)];
            // A node is pushed only after its parent's world has been written, so FWorld[p] is
            // final here. With row vectors the local matrix stands on the left, as it applies
            // first.
            FWorld[std::size_t(v)] =
                p < 0 ? FLocal[std::size_t(v)]
                      : MultiplyMatrices(FLocal[std::size_t(v)], FWorld[std::size_t(p)]);
            for (int c : children[std::size_t(v)])
                stack.push_back(c);
        }
        if (reached != n)
            Fail("its nodes' children run in a cycle");
    }

    // glTF's column-major array is our row-vector matrix read row by row.
    TMatrix4 LocalMatrix(const json& node, const std::string& where) const
    {
        // Gives back either the fallback or exactly count finite numbers, so the fixed subscripts
        // below need no check.
        const auto numbers = [&](const char* key, std::size_t count,
                                 std::vector<double> fallback) -> std::vector<double> {
            const json& a = Member(node, key);
            if (a.is_null())
                return fallback;
            if (!a.is_array() || a.size() != count)
                Fail(where + "." + key + " is not " + std::to_string(count) + " numbers");
            std::vector<double> out;
            for (const json& v : a) {
                if (!v.is_number() || !std::isfinite(v.get<double>()))
                    Fail(where + "." + key + " is not " + std::to_string(count) + " numbers");
                out.push_back(v.get<double>());
            }
            return out;
        };
        TMatrix4 m = IdentityMatrix4;
        // A matrix takes precedence: translation, rotation and scale are not looked at when one is
        // given. Elements 12 to 14 of the file's array land in row 3, the translation row.
        if (!Member(node, "matrix").is_null()) {
            const std::vector<double> a = numbers("matrix", 16, {});
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    m[r][c] = float(a[std::size_t(4 * r + c)]);
            return m;
        }
        const auto t = numbers("translation", 3, {0, 0, 0});
        const auto q = numbers("rotation", 4, {0, 0, 0, 1});
        const auto s = numbers("scale", 3, {1, 1, 1});
        const double x = q[0], y = q[1], z = q[2], w = q[3];
        // Rows of the rotation in row-vector form (the transpose of the column-vector one).
        const double r[3][3] = {
            {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
            {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
            {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
        for (int i = 0; i < 3; ++i) {
            // Row i is where axis i goes, so multiplying the whole row by s[i] scales before it
            // rotates. Scaling the columns instead would stretch along the axes of the parent.
            for (int c = 0; c < 3; ++c)
                m[i][c] = float(r[i][c] * s[std::size_t(i)]);
            m[3][i] = float(t[std::size_t(i)]);
        }
        return m;
    }

    void ReadMaterials()
    {
        // One entry per material, with an empty name where there is none, so that positions still
        // match the material indices of the primitives.
        for (const json& m : Array(FJson, "materials", "the document"))
            FDoc.MaterialNames.push_back(Name(m));
    }

    void ReadSkins()
    {
        const json& skins = Array(FJson, "skins", "the document");
        for (std::size_t i = 0; i < skins.size(); ++i) {
            const std::string where = "skins[" + std::to_string(i) + "]";
            std::vector<int> joints;
            for (const json& j : Array(skins[i], "joints", where)) {
                // Compared with the node list, which ReadNodes has filled by now. The list keeps
                // its order, because the joint numbers of vertices are positions in it.
                if (!j.is_number_unsigned() || j.get<std::uint64_t>() >= FDoc.NodeNames.size())
                    Fail(where + ".joints names no node");
                joints.push_back(j.get<int>());
            }
            WarnOfInverseBinds(skins[i], where, joints.size());
            FDoc.SkinJoints.push_back(std::move(joints));
        }
    }

    // The import never reads these matrices (the base's transforms stay as they are), so a
    // malformed accessor is only said, not refused.
    void WarnOfInverseBinds(const json& skin, const std::string& where, std::size_t joints)
    {
        const json& ibm = Member(skin, "inverseBindMatrices");
        if (ibm.is_null())
            return;
        const json& accessors = Array(FJson, "accessors", "the document");
        std::string problem;
        if (!ibm.is_number_unsigned() || ibm.get<std::uint64_t>() >= accessors.size()) {
            problem = "names no accessor";
        } else {
            const std::string name = "accessors[" + std::to_string(ibm.get<std::uint64_t>()) + "]";
            const json& a = accessors[ibm.get<std::size_t>()];
            const json& type = Member(a, "type");
            const json& component = Member(a, "componentType");
            const json& count = Member(a, "count");
            // Member gives null for what is missing, and null is unequal to both values, so an
            // accessor without a type or componentType ends up here as well.
            if (type != "MAT4" || component != 5126)
                problem = name + " is not of MAT4 floats";
            else if (!count.is_number_unsigned() || count.get<std::uint64_t>() < joints)
                problem =
                    name + " holds fewer matrices than the " + std::to_string(joints) + " joints";
        }
        if (!problem.empty())
            FDoc.Warnings.push_back(where + ".inverseBindMatrices " + problem +
                                    "; the import does not read it");
    }

    // Produces one TGltfMesh per node that has a mesh. A mesh shared by two nodes is read twice
    // and comes out as two entries, each with its own node name and placement.
    void ReadMeshNodes()
    {
        const json& nodes = Array(FJson, "nodes", "the document");
        const json& meshes = Array(FJson, "meshes", "the document");
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (Member(nodes[i], "mesh").is_null())
                continue;
            const std::string where = "nodes[" + std::to_string(i) + "]";
            const std::size_t m = Index(nodes[i], "mesh", "meshes", where);
            TGltfMesh mesh;
            mesh.Node = int(i);
            mesh.NodeName = FDoc.NodeNames[i];
            mesh.MeshName = Name(meshes[m]);
            if (!Member(nodes[i], "skin").is_null())
                mesh.Skin = int(Index(nodes[i], "skin", "skins", where));
            // Must run before the placement below, because it may set mesh.Skin back to -1 when
            // the skin cannot be used; the node's matrix then applies as for a mesh that had no
            // skin.
            ReadMesh(meshes[m], "meshes[" + std::to_string(m) + "]", mesh);
            // A skinned mesh's vertices are in the space of its joints; others go by the node.
            if (mesh.Skin < 0 && FWorld[i] != IdentityMatrix4)
                Place(mesh, FWorld[i]);
            FDoc.Meshes.push_back(std::move(mesh));
        }
    }

    // Bakes the node's world matrix into the mesh. The arrays may lie in read-only file data, so
    // the results go into new vectors that then take their place.
    void Place(TGltfMesh& mesh, const TMatrix4& world) const
    {
        std::vector<TSceneVec3> positions(mesh.Positions.Size());
        for (std::size_t i = 0; i < positions.size(); ++i)
            positions[i] = TransformPoint(world, mesh.Positions[i]);
        mesh.Positions.Own(std::move(positions));
        if (mesh.Normals.Empty())
            return;
        // Normals go through the transpose of the inverse to stay upright on the surface under
        // uneven scale. Only they need the inverse, so a flattening matrix is accepted for a mesh
        // without normals.
        const auto inverse = InverseAffine(world);
        if (!inverse)
            Fail("the node of mesh " + mesh.MeshName + " has a singular matrix");
        const TMatrix4& n = *inverse;
        std::vector<TSceneVec3> normals(mesh.Normals.Size());
        for (std::size_t i = 0; i < normals.size(); ++i) {
            const TSceneVec3& v = mesh.Normals[i];
            // The inverse is read by rows here, which is its transpose for a row vector. For a
            // scale of 2 along x, the normal (0.6, 0.8, 0) becomes (0.3, 0.8, 0), and after
            // division by its length about (0.35, 0.94, 0).
            const double t[3] = {v.X * n[0][0] + v.Y * n[0][1] + v.Z * n[0][2],
                                 v.X * n[1][0] + v.Y * n[1][1] + v.Z * n[1][2],
                                 v.X * n[2][0] + v.Y * n[2][1] + v.Z * n[2][2]};
            const double l = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
            // A normal of length zero has no direction to keep, so the old value stays and no
            // division by zero takes place.
            normals[i] = l > 0 ? TSceneVec3{float(t[0] / l), float(t[1] / l), float(t[2] / l)} : v;
        }
        mesh.Normals.Own(std::move(normals));
    }

    // One triangle primitive as read, before it is joined with the others. Its arrays either own
    // their values or point into a buffer. Joints and Weights have one entry per attribute set,
    // paired by position, and Material is -1 for none.
    struct TPrimitive {
        TGltfArray<std::array<float, 3>> Positions, Normals;
        TGltfArray<std::array<float, 2>> TexCoords;
        std::vector<TGltfArray<std::array<std::uint32_t, 4>>> Joints;
        std::vector<TGltfArray<std::array<float, 4>>> Weights;
        TGltfArray<TGltfTriangle> Triangles;
        int Material = -1;
    };

    void ReadMesh(const json& mesh, const std::string& where, TGltfMesh& out)
    {
        const json& primitives = Array(mesh, "primitives", where);
        std::vector<TPrimitive> parts;
        for (std::size_t p = 0; p < primitives.size(); ++p) {
            const std::string at = where + ".primitives[" + std::to_string(p) + "]";
            const json& prim = primitives[p];
            // A primitive without a mode is a triangle list, which is mode 4; 5 is a strip and 6 a
            // fan.
            const std::uint64_t mode = Number(prim, "mode", at, 4, 0xFFFF);
            if (mode < 4) {
                static const char* kinds[] = {"points", "lines", "a line loop", "a line strip"};
                FDoc.Warnings.push_back("mesh " + Name(mesh) + ": a primitive of " + kinds[mode] +
                                        " is skipped");
                // A skipped primitive adds nothing to parts, so it has no entry among the mesh's
                // materials either.
                continue;
            }
            if (mode > 6)
                Fail(at + ".mode " + std::to_string(mode) + " is not a glTF mode");
            parts.push_back(ReadPrimitive(prim, at, int(mode)));
        }
        Combine(parts, where, out);
    }

    // Reads the vertex attributes first and the triangles last, as the corners are checked against
    // the vertex count. Whatever the mode, the result is a plain list of triangles whose corners
    // are all below that count.
    TPrimitive ReadPrimitive(const json& prim, const std::string& at, int mode)
    {
        TPrimitive p;
        const json& attributes = Member(prim, "attributes");
        if (!attributes.is_object())
            Fail(at + " has no attributes");
        const auto accessor = [&](const std::string& key) {
            return Accessor(Index(attributes, key.c_str(), "accessors", at + ".attributes"));
        };
        if (!attributes.contains("POSITION"))
            Fail(at + " has no POSITION");
        const TAccessor positions = accessor("POSITION");
        // Tested before Values is called, since the count comes from the file and would otherwise
        // decide how much memory is taken.
        if (positions.Count > FMaxVertices)
            Fail(at + " has " + std::to_string(positions.Count) +
                 " vertices, more than a model can hold");
        Values(positions, p.Positions);
        const std::size_t n = positions.Count;
        // Combine walks the attributes side by side by vertex number, so each must have exactly as
        // many elements as POSITION.
        const auto perVertex = [&](const TAccessor& a) {
            if (a.Count != n)
                Fail(a.Where + " has " + std::to_string(a.Count) + " elements for " +
                     std::to_string(n) + " vertices");
            return a;
        };
        if (attributes.contains("NORMAL"))
            Values(perVertex(accessor("NORMAL")), p.Normals);
        if (attributes.contains("TEXCOORD_0"))
            Values(perVertex(accessor("TEXCOORD_0")), p.TexCoords);
        for (int set = 0;; ++set) {
            const std::string j = "JOINTS_" + std::to_string(set),
                              w = "WEIGHTS_" + std::to_string(set);
            // The sets end at the first number for which either half is missing: with JOINTS_0,
            // WEIGHTS_0 and JOINTS_1 alone, one set is read.
            if (!attributes.contains(j) || !attributes.contains(w))
                break;
            p.Joints.emplace_back();
            Values(perVertex(accessor(j)), p.Joints.back(), false);
            p.Weights.emplace_back();
            Values(perVertex(accessor(w)), p.Weights.back());
        }
        if (!Member(prim, "material").is_null())
            p.Material = int(Index(prim, "material", "materials", at));

        // Corner indices, then triangles by the mode.
        TGltfArray<std::array<std::uint32_t, 1>> indices;
        std::vector<std::array<std::uint32_t, 1>> sequence;
        if (!Member(prim, "indices").is_null()) {
            const TAccessor a = Accessor(Index(prim, "indices", "accessors", at));
            if (a.Count / 3 > FMaxVertices)
                Fail(a.Where + " has more corners than a model can hold");
            // The short cut for large meshes: a gapless, aligned list of 32-bit corners is used
            // where it lies in the buffer. Everything else, such as 16-bit corners or a count that
            // is no multiple of three, takes the copying path below.
            if (mode == 4 && a.Count % 3 == 0) {
                TGltfArray<TGltfTriangle> direct;
                if (a.Component == ComponentUnsignedInt && a.Components == 1 && !a.Sparse &&
                    a.Stride == 4 && !a.Bytes.empty() &&
                    reinterpret_cast<std::uintptr_t>(a.Bytes.data()) % 4 == 0) {
                    direct.Refer(
                        {reinterpret_cast<const TGltfTriangle*>(a.Bytes.data()), a.Count / 3});
                    // This path returns early, so it needs its own check of the corners; the one
                    // at the end of the method is not reached.
                    CheckCorners(direct.View(), n, at);
                    p.Triangles = std::move(direct);
                    return p;
                }
            }
            Values(a, indices, false);
        } else {
            // Without indices the vertices are used in their own order, so the corners are 0, 1, 2
            // and so on up to n - 1.
            sequence.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                sequence[i] = {std::uint32_t(i)};
            indices.Own(std::move(sequence));
        }
        std::vector<TGltfTriangle> triangles;
        const std::size_t c = indices.Size();
        const auto at_ = [&](std::size_t i) { return indices[i][0]; };
        if (mode == 4) {
            triangles.reserve(c / 3);
            // Corners that do not fill a triangle are dropped: 7 corners give two triangles, and
            // the last corner is unused. The bound i + 2 < c also holds for 0 to 2 corners, which
            // give none.
            for (std::size_t i = 0; i + 2 < c; i += 3)
                triangles.push_back({at_(i), at_(i + 1), at_(i + 2)});
        } else if (mode == 5) {
            // Each corner after the second adds a triangle, and every other one has its first two
            // corners swapped to keep the same facing. Corners 0 1 2 3 give (0, 1, 2) and (2, 1,
            // 3).
            for (std::size_t i = 0; i + 2 < c; ++i)
                triangles.push_back(i % 2 == 0 ? TGltfTriangle{at_(i), at_(i + 1), at_(i + 2)}
                                               : TGltfTriangle{at_(i + 1), at_(i), at_(i + 2)});
        } else {
            // All triangles share corner 0, which is put last: corners 0 1 2 3 give (1, 2, 0) and
            // (2, 3, 0).
            for (std::size_t i = 1; i + 1 < c; ++i)
                triangles.push_back({at_(i), at_(i + 1), at_(0)});
        }
        CheckCorners(triangles, n, at);
        p.Triangles.Own(std::move(triangles));
        return p;
    }

    void CheckCorners(std::span<const TGltfTriangle> triangles, std::size_t n,
                      const std::string& at) const
    {
        // FirstFailing answers with the position of the first triangle that does not pass, and
        // with the size of the list when all do.
        const std::size_t bad = FirstFailing(
            triangles, [n](const TGltfTriangle& t) { return t[0] < n && t[1] < n && t[2] < n; });
        if (bad != triangles.size())
            Fail(at + ": triangle " + std::to_string(bad) + " names a vertex past its " +
                 std::to_string(n));
    }

    // One vertex list for all primitives, their triangles renumbered into it.
    void Combine(std::vector<TPrimitive>& parts, const std::string& where, TGltfMesh& out)
    {
        // An empty list counts as not having the attribute, although all_of alone would say yes.
        // This also keeps parts[0] below from being read for a mesh whose primitives were all
        // skipped.
        const auto all = [&](auto has) {
            return !parts.empty() && std::all_of(parts.begin(), parts.end(), has);
        };
        const bool normals = all([](const TPrimitive& p) { return !p.Normals.Empty(); });
        const bool uvs = all([](const TPrimitive& p) { return !p.TexCoords.Empty(); });
        const bool skin =
            out.Skin >= 0 && all([](const TPrimitive& p) { return !p.Joints.empty(); });
        // Warns only if some primitive did have the data. When none has it nothing is lost, and
        // the mesh is silently without it.
        const auto dropped = [&](const char* what, auto has) {
            if (std::any_of(parts.begin(), parts.end(), has))
                FDoc.Warnings.push_back("mesh " + out.MeshName + ": " + what +
                                        " are left out: not every primitive has them");
        };
        if (!normals)
            dropped("normals", [](const TPrimitive& p) { return !p.Normals.Empty(); });
        if (!uvs)
            dropped("texture coordinates",
                    [](const TPrimitive& p) { return !p.TexCoords.Empty(); });
        if (out.Skin >= 0 && !skin)
            FDoc.Warnings.push_back(
                "mesh " + out.MeshName + ": its skin is left out: " +
                (std::any_of(parts.begin(), parts.end(),
                             [](const TPrimitive& p) { return !p.Joints.empty(); })
                     ? "not every primitive has weights"
                     : "it has no weights"));
        if (out.Skin < 0 && std::any_of(parts.begin(), parts.end(),
                                        [](const TPrimitive& p) { return !p.Joints.empty(); }))
            FDoc.Warnings.push_back("mesh " + out.MeshName +
                                    ": its weights are left out: its node has no skin");
        // From here on Skin says whether joints and weights are really delivered, and
        // ReadMeshNodes decides by it whether to apply the node's matrix.
        if (!skin)
            out.Skin = -1;
        for (const TPrimitive& p : parts)
            out.Materials.push_back(p.Material);

        // Reads the same floats under another type without a copy, which needs TSceneVec3 to be
        // three floats in a row without padding.
        const auto asVec3 = [](const TGltfArray<std::array<float, 3>>& a) {
            return std::span<const TSceneVec3>(reinterpret_cast<const TSceneVec3*>(a.View().data()),
                                               a.Size());
        };
        // The common case of a single primitive copies nothing: the mesh refers to the arrays of
        // the primitive, wherever these lie. With no primitive at all, the other branch gives the
        // mesh empty arrays.
        if (parts.size() == 1) {
            TPrimitive& p = parts[0];
            out.Positions.Refer(asVec3(p.Positions));
            if (normals)
                out.Normals.Refer(asVec3(p.Normals));
            if (uvs)
                out.TexCoords.Refer(p.TexCoords.View());
            out.Triangles.Refer(p.Triangles.View());
        } else {
            std::vector<TSceneVec3> positions, ns;
            std::vector<TGltfUv> ts;
            std::vector<TGltfTriangle> triangles;
            for (const TPrimitive& p : parts) {
                // The number of vertices already gathered, taken before this part is appended.
                // After a first part of 100 vertices, the triangle (0, 1, 2) of the second becomes
                // (100, 101, 102).
                const auto base = std::uint32_t(positions.size());
                if (positions.size() + p.Positions.Size() > FMaxVertices)
                    Fail(where + " has more vertices than a model can hold");
                const auto pv = asVec3(p.Positions);
                positions.insert(positions.end(), pv.begin(), pv.end());
                if (normals) {
                    const auto nv = asVec3(p.Normals);
                    ns.insert(ns.end(), nv.begin(), nv.end());
                }
                if (uvs)
                    ts.insert(ts.end(), p.TexCoords.View().begin(), p.TexCoords.View().end());
                for (const TGltfTriangle& t : p.Triangles.View())
                    triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
            }
            out.Positions.Own(std::move(positions));
            if (normals)
                out.Normals.Own(std::move(ns));
            if (uvs)
                out.TexCoords.Own(std::move(ts));
            out.Triangles.Own(std::move(triangles));
        }
        if (skin) {
            // Every vertex of the mesh must have the same number of influences, so the primitive
            // with the fewest sets decides for all of them.
            std::size_t sets = parts[0].Joints.size();
            for (const TPrimitive& p : parts)
                sets = std::min(sets, p.Joints.size());
            out.Influences = sets * 4;
            const std::size_t joints = FDoc.SkinJoints[std::size_t(out.Skin)].size();
            for (const TPrimitive& p : parts)
                for (std::size_t v = 0; v < p.Positions.Size(); ++v)
                    for (std::size_t s = 0; s < sets; ++s)
                        for (int k = 0; k < 4; ++k) {
                            // The loops write vertex by vertex, so the entry for vertex v, set s
                            // and slot k lies at v * Influences + 4 * s + k. With two sets, vertex
                            // 3, set 1, slot 2 is entry 3 * 8 + 4 + 2 = 30.
                            const std::uint32_t j = p.Joints[s][v][std::size_t(k)];
                            const float w = p.Weights[s][v][std::size_t(k)];
                            // A joint number counts only where its weight does. Unused slots may
                            // hold any number, and one out of range is stored as joint 0, which
                            // has no effect with a weight of 0.
                            if (w != 0 && j >= joints)
                                Fail(where + ": a vertex names joint " + std::to_string(j) +
                                     " of a skin of " + std::to_string(joints));
                            out.Joints.push_back(j < joints ? j : 0);
                            // Negative, infinite and NaN weights become 0. The remaining weights
                            // are passed on as they are and are not scaled to a sum of 1 here.
                            out.Weights.push_back(std::isfinite(w) && w > 0 ? w : 0.0f);
                        }
        }
        // The views of a single primitive point into its decoded arrays: keep them alive.
        if (parts.size() == 1)
            FKept.push_back(std::make_unique<TPrimitive>(std::move(parts[0])));
    }

    // FFolder is the only place files may be loaded from, and is empty for a document from memory.
    std::string FName, FFolder;
    std::size_t FMaxVertices;
    TGltfDocument& FDoc;
    TStore& FStore;
    json FJson;
    // Views only: the bytes belong to FStore or, for the binary chunk, to whoever passed them to
    // Read.
    std::vector<std::span<const std::uint8_t>> FBuffers;
    std::vector<TMatrix4> FLocal, FWorld;

public:
    // Primitives whose arrays the finished meshes point into. ReadWith moves them into the
    // document; dropping them with the reader would leave those meshes pointing at freed memory.
    std::vector<std::unique_ptr<TPrimitive>> FKept;
};

// folder is empty when files may not be loaded. store comes in shared because the caller may have
// put the mapping of the document itself into it, and that has to live as long as the result.
TGltfDocument ReadWith(std::span<const std::uint8_t> bytes, const std::string& name,
                       const std::string& folder, std::size_t maxVertices,
                       std::shared_ptr<TStore> store)
{
    TGltfDocument doc;
    TReader reader(name, folder, maxVertices, doc, *store);
    try {
        reader.Read(bytes);
    } catch (const std::bad_alloc&) {
        // Counts in the file can ask for more memory than there is, so running out is reported as
        // an unreadable file, like any other fault of the document.
        throw EImportError(ifLoad, name, "too large to read into memory");
    }
    // The decoded arrays of single-primitive meshes stay with the document.
    struct TKeep {
        std::shared_ptr<TStore> Store;
        decltype(reader.FKept) Kept;
    };
    // Mappings owns both the file bytes and the kept primitives through one shared pointer, so
    // copies of the document share them, and they are released with the last one. The meshes'
    // arrays must not be used after that.
    doc.Mappings = std::make_shared<TKeep>(TKeep{std::move(store), std::move(reader.FKept)});
    return doc;
}

}  // namespace

TGltfDocument ReadGltf(const std::string& path, std::size_t maxVertices)
{
    auto store = std::make_shared<TStore>();
    // The mapping goes into the store, not into a local variable, because meshes may point
    // straight into it after this function has returned.
    store->Mappings.push_back(std::make_unique<TMapping>(path, path));
    const auto bytes = store->Mappings.back()->Bytes();
    std::error_code error;
    // Links are resolved first, so buffers are looked for beside the real file, not beside a link
    // to it. If that fails, the path is used as given.
    const std::string real = fs::canonical(path, error).string();
    std::string folder = fs::path(error ? path : real).parent_path().string();
    // A bare file name has no parent path. An empty folder would make Load refuse every buffer
    // file, so the current directory is named instead.
    if (folder.empty())
        folder = ".";
    TGltfDocument doc;
    doc = ReadWith(bytes, path, folder, maxVertices, store);
    // Puts the document itself in front of the buffer files that Load has recorded, so Files lists
    // everything that was read from disk.
    doc.Files.insert(doc.Files.begin(), error ? path : real);
    return doc;
}

// The bytes are not copied, and the arrays of the result may point into the binary chunk, so the
// caller must keep them alive and unchanged as long as the document is in use.
TGltfDocument ReadGltfBytes(std::span<const std::uint8_t> bytes, const std::string& name,
                            std::size_t maxVertices)
{
    // The empty folder makes Load refuse each uri that is not a data URI, so nothing is read from
    // disk on this path.
    return ReadWith(bytes, name, std::string(), maxVertices, std::make_shared<TStore>());
}
