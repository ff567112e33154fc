// Speed of the chunk factory, which the reader asks once per chunk: nanoseconds per lookup
// over three runs of identifiers, and per chunk in the load of a model whose 1,000,000 chunks
// take their identifiers at random from every named one. Every figure is the median of fresh
// processes (this program started again with --child; a model is read again right before
// its load), beside the best of a warm loop in one process.
//   chunk_factory_bench [folder for its files, default the temporary folder]
// The runs of identifiers:
//   alternating  the chunk-heavy model's two, one after the other (the branch predictor's best case)
//   named        every named identifier, in random order (decoded and skipped ones alike)
//   any          random 32-bit words (nearly all skipped)
#include "BenchSupport.h"
#include "Errors.h"
#include "Files.h"
#include "TmdWriter.h"
#include "UConst.h"
#include "zeltmdlib.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::Median;
using bench::ReadAgain;
using bench::Seconds;

constexpr int Rounds = 7;
constexpr std::size_t Lookups = std::size_t(1) << 22;
constexpr std::int32_t MixedChunks = 1'000'000;

std::vector<std::uint32_t> Identifiers(const std::string& kind)
{
    std::mt19937 random(8);
    std::vector<std::uint32_t> ids(Lookups);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (kind == "alternating")
            ids[i] = i % 2 ? ID_NOTETRACK : ID_XFORMOBJECT_NUM;
        else if (kind == "named")
            ids[i] = static_cast<std::uint32_t>(ChunkNames[random() % ChunkNameCount].Id);
        else
            ids[i] = static_cast<std::uint32_t>(random());
    }
    return ids;
}

// Seconds for one pass over ids; the sizes are summed so that no lookup can be left out.
double LookupPass(const std::vector<std::uint32_t>& ids)
{
    std::uint64_t sum = 0;
    const double s = Seconds([&] {
        for (std::uint32_t id : ids)
            sum += TTmdChunkList::GetChunkClass(id)->Bytes;
    });
    if (sum == 0)
        std::fprintf(stderr, "no lookups\n");
    return s;
}

// A chunk of each named identifier (and of a few unnamed ones) with a payload its class reads
// whole: containers empty, lists without elements, values of their own length.
void WriteMixedChunk(tmdwrite::TTmdWriter& w, std::uint32_t id)
{
    static const TMatrix43 values{};
    switch (id) {
    case ID_MAIN:
    case ID_GLOBALBLOCK:
    case ID_OBJECTBLOCK:
    case ID_MATERIALTRACK:
    case ID_OBJECTTRACK:
    case ID_MESHROW:
    case ID_STANDARDMESH:
    case ID_DUMMY:
    case ID_BONE:
    case ID_XFORMBLOCK:
    case ID_XFORMOBJECT:
    case ID_NOTEBLOCK:
    case ID_PROPERTYBLOCK: w.ChunkHeader(id, 8); break;
    case ID_GLOBALAMBIENT: w.GlobalAmbient(1, 2, 3); break;
    case ID_MATERIAL: w.Material("m", values); break;
    case ID_STARTOBJECTID:
    case ID_MATERIALNUMBER:
    case ID_XFORMOBJECT_NUM:
    case ID_XFORMOBJECT_PARENTNUM: w.Number(id, 1); break;
    case ID_OBJECTNAME:
    case ID_XFORMOBJECT_PARENTNAME: w.String(id, "n"); break;
    case ID_WORLDMATRIX:
    case ID_STATICLOCALMATRIX: w.Matrix(id, values); break;
    case ID_GEOMETRY:
    case ID_SKIN:
    case ID_PICKBOX: w.ChunkHeader(id, 16).I32(0).U32(0); break;
    case ID_VERTEXLIST:
    case ID_NORMALLIST:
    case ID_TEXTUREVERTEXLIST: w.CoordList(id, {}); break;
    case ID_FACELIST: w.FaceList({}); break;
    case ID_RIGIDSKINTRACK: w.RigidSkinTrack({}, {}); break;
    case ID_SOFTSKINTRACK: w.SoftSkinTrack({}, {}); break;
    case ID_POSITIONLIST: w.PositionList(0, 0, 0); break;
    case ID_ROTATELIST: w.RotateList({}); break;
    case ID_USERDEFINEBLOCK: w.ChunkHeader(id, 12).I32(0); break;
    default: w.ChunkHeader(id, 12).I32(0); break;
    }
}

void WriteMixedModel(const std::string& path)
{
    std::vector<std::uint32_t> ids;
    for (const TChunkName& entry : ChunkNames)
        ids.push_back(static_cast<std::uint32_t>(entry.Id));
    for (std::uint32_t unnamed : {0x0001u, 0x3417u, 0xABCDu, 0x80003001u})
        ids.push_back(unnamed);
    std::mt19937 random(5);
    tmdwrite::WriteFile(path, [&](tmdwrite::TTmdWriter& w) {
        w.Header();
        w.Begin(ID_MAIN);
        for (std::int32_t done = 0; done < MixedChunks; done += 1000) {
            w.Begin(ID_NOTEBLOCK);
            for (int i = 0; i < 1000; ++i)
                WriteMixedChunk(w, ids[random() % ids.size()]);
            w.End();
        }
        w.End();
    });
}

// ---- The children: one figure each, printed as "fresh warm" in seconds ----

int ChildLookup(const std::string& kind)
{
    const std::vector<std::uint32_t> ids = Identifiers(kind);
    const double fresh = LookupPass(ids);
    double warm = 1e30;
    for (int r = 0; r < Rounds; ++r)
        warm = std::min(warm, LookupPass(ids));
    std::printf("%.9f %.9f\n", fresh, warm);
    return 0;
}

int ChildLoad(const std::string& path)
{
    TTmd tmd;
    const double fresh = Seconds([&] { tmd.LoadFromFile(path, lpMemory); });
    double warm = 1e30;
    for (int r = 0; r < Rounds; ++r) {
        tmd.Clear();
        ReadAgain(path);
        warm = std::min(warm, Seconds([&] { tmd.LoadFromFile(path, lpMemory); }));
    }
    std::printf("%.9f %.9f\n", fresh, warm);
    return 0;
}

std::string GSelf;

// Median fresh and best warm seconds of Rounds child processes.
std::pair<double, double> Children(const char* mode, const std::string& argument, bool readAgain)
{
    std::vector<double> fresh, warm;
    for (int r = 0; r < Rounds; ++r) {
        if (readAgain)
            ReadAgain(argument);
        const bench::TSpawned run = bench::Spawn({GSelf, "--child", mode, argument});
        double f = 0, w = 0;
        if (run.Status != 0 || std::sscanf(run.Out.c_str(), "%lf %lf", &f, &w) != 2)
            throw Exception(std::string("child ") + mode + " failed");
        fresh.push_back(f);
        warm.push_back(w);
    }
    return {Median(fresh), *std::min_element(warm.begin(), warm.end())};
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
            if (std::strcmp(argv[2], "lookup") == 0)
                return ChildLookup(argv[3]);
            if (std::strcmp(argv[2], "load") == 0)
                return ChildLoad(argv[3]);
            return 2;
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "chunk_factory_bench: %s\n", e.what());
        return 2;
    }

    GSelf = ApplicationExeName();
    const std::string folder = argc > 1 ? argv[1] : TempFolder();
    const std::string path = folder + "/chunk_factory_bench.tmd";
    int status = 0;
    try {
        std::printf("GetChunkClass, %zu lookups: median of %d fresh processes, best warm pass\n",
                    Lookups, Rounds);
        for (const char* kind : {"alternating", "named", "any"}) {
            const auto [fresh, warm] = Children("lookup", kind, false);
            std::printf("  %-12s %6.2f ns per lookup fresh, %6.2f warm\n", kind,
                        fresh * 1e9 / double(Lookups), warm * 1e9 / double(Lookups));
        }
        WriteMixedModel(path);
        TTmd().LoadFromFile(path);  // raises when a chunk of the model does not read
        std::printf("Load of %d chunks of every named identifier at random (%.1f MB)\n",
                    MixedChunks, static_cast<double>(FileSizeOf(path)) / 1e6);
        const auto [fresh, warm] = Children("load", path, true);
        std::printf("  %6.1f ns per chunk fresh, %6.1f warm\n", fresh * 1e9 / MixedChunks,
                    warm * 1e9 / MixedChunks);
    } catch (const Exception& e) {
        std::fprintf(stderr, "chunk_factory_bench: %s\n", e.what());
        status = 2;
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return status;
}
