// Speed of the bone tree and of velmaro-dump on big synthetic models.
//   presenters_bench [folder for the model files]
// Prints one line per measurement; every figure is the best of several runs, the model file
// read again before each timed run that reads it.
#include "BenchSupport.h"
#include "BoneTree.h"
#include "Files.h"
#include "TmdWriter.h"
#include "zeltmdlib.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tmdwrite;
using TClock = std::chrono::steady_clock;

namespace {

// Times two things on synthetic models written to a working folder: building a bone tree from
// 100,000 transform objects in several parent layouts, and loading or dumping a chunk-heavy model.
// main writes each model through a TTmdWriter, then passes the work to BestOf, which keeps the
// fastest run. The bone part loads a model once and times only the tree building. The chunk part
// first loads in process to learn the chunk count, because the later per-chunk figures, those of
// the spawned dump program included, divide by it.
double Seconds(TClock::time_point start)
{
    return std::chrono::duration<double>(TClock::now() - start).count();
}

// before runs untimed ahead of each timed run.
double BestOf(int runs, const std::function<void()>& body, const std::function<void()>& before = {})
{
    // Larger than any real timing, so the first run replaces it; with runs at 0 it would be
    // returned as is.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        // An empty std::function tests false, so the default argument means no preparation.
        if (before)
            before();
        const auto start = TClock::now();
        body();
        best = std::min(best, Seconds(start));
    }
    return best;
}

std::int64_t CountChunks(const TTmdChunkList& top)
{
    // An explicit stack replaces recursion, so nesting depth cannot exhaust the call stack. It
    // holds pointers into the model's own lists, which must stay alive and unchanged during the
    // walk. The top list itself is not counted, only the chunks in it and below.
    std::int64_t count = 0;
    std::vector<const TTmdChunkList*> stack{&top};
    while (!stack.empty()) {
        const TTmdChunkList* list = stack.back();
        stack.pop_back();
        for (const auto& chunk : *list) {
            ++count;
            stack.push_back(&chunk->Children());
        }
    }
    return count;
}

std::string BoneName(std::int32_t i)
{
    std::string name = std::to_string(i);
    name.insert(name.begin(), 'B');
    return name;
}

// Count bones; ParentOf gives the parent number (nullopt: none) and ParentNameOf the
// parent name (empty: none) of bone i. Numbers are Number(i).
void WriteBonesWith(TTmdWriter& w, std::int32_t count,
                    const std::function<std::int32_t(std::int32_t)>& number,
                    const std::function<std::optional<std::int32_t>(std::int32_t)>& parentOf,
                    const std::function<std::string(std::int32_t)>& parentNameOf)
{
    w.Begin(ID_MAIN);
    // Two blocks open here inside ID_MAIN. The two End calls after the loop close them, leaving
    // ID_MAIN open for the transform block.
    w.Begin(ID_OBJECTBLOCK).Begin(ID_OBJECTTRACK);
    for (std::int32_t i = 0; i < count; ++i)
        w.Begin(ID_BONE).String(ID_OBJECTNAME, BoneName(i)).End();
    w.End().End();
    w.Begin(ID_XFORMBLOCK);
    for (std::int32_t i = 0; i < count; ++i) {
        w.Begin(ID_XFORMOBJECT).Number(ID_XFORMOBJECT_NUM, number(i));
        if (const auto parent = parentOf(i))
            w.Number(ID_XFORMOBJECT_PARENTNUM, *parent);
        // Parent names must be built with BoneName to match the object names written above.
        if (const std::string name = parentNameOf(i); !name.empty())
            w.String(ID_XFORMOBJECT_PARENTNAME, name);
        w.End();
    }
    // Closes the transform block, then ID_MAIN.
    w.End().End();
}

int RunDump(const std::string& dump, const std::vector<std::string>& args,
            const std::string& outFile)
{
    // The program path goes first, as argument zero of the new process.
    std::vector<std::string> argv{dump};
    argv.insert(argv.end(), args.begin(), args.end());
    return bench::Spawn(argv, outFile).Status;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const std::string dump = VELMARO_DUMP;

    // ---- BuildBoneTree on 100,000 transform objects ----
    constexpr std::int32_t bones = 100000;
    // The lambdas can use bones without capturing it because it is constexpr.
    struct TShape {
        const char* Name;
        std::function<void(TTmdWriter&)> Build;
    } const shapes[] = {
        {"chain of 100000 (each the parent of the next)",
         [](TTmdWriter& w) { WriteBoneChain(w, bones); }},
        {"shallow, 8 children each", [](TTmdWriter& w) { WriteManyTransforms(w, bones); }},
        {"chain with every number twice",
         [](TTmdWriter& w) {
             // Objects 4 and 5 both get number 2 and parent 1, so 100,000 objects share 50,000
             // numbers.
             WriteBonesWith(
                 w, bones, [](std::int32_t i) { return i / 2; },
                 [](std::int32_t i) {
                     // Objects 0 and 1 are the roots; the formula would give them parent -1.
                     return i < 2 ? std::nullopt : std::optional<std::int32_t>(i / 2 - 1);
                 },
                 [](std::int32_t) { return std::string(); });
         }},
        {"100 distinct numbers, parent a random one",
         [](TTmdWriter& w) {
             // The parents are scattered but repeatable: object 1 gets 7919 % 101 = 41. Results
             // run from 0 to 100 while numbers stop at 99, so object 32 names the absent parent
             // 100, and object 0 names itself. The largest product, 99999 * 7919, still fits in 32
             // bits.
             WriteBonesWith(
                 w, bones, [](std::int32_t i) { return i % 100; },
                 [](std::int32_t i) { return std::optional<std::int32_t>((i * 7919) % 101); },
                 [](std::int32_t) { return std::string(); });
         }},
        {"chain by parent name",
         [](TTmdWriter& w) {
             // Links by name alone: object 3 names B2, and object 0, with an empty name, is the
             // root.
             WriteBonesWith(
                 w, bones, [](std::int32_t i) { return i; },
                 [](std::int32_t) { return std::nullopt; },
                 [](std::int32_t i) { return i == 0 ? std::string() : BoneName(i - 1); });
         }},
        {"no parent found (every lookup misses)",
         [](TTmdWriter& w) {
             // Numbers start at 0, so -5 matches none of them.
             WriteBonesWith(
                 w, bones, [](std::int32_t i) { return i; },
                 [](std::int32_t) { return std::optional<std::int32_t>(-5); },
                 [](std::int32_t) { return std::string(); });
         }},
    };
    for (const TShape& shape : shapes) {
        const std::string file = folder + "/velmaro-bench-bones.TMD";
        WriteFile(file, [&](TTmdWriter& w) {
            w.Header();
            shape.Build(w);
        });
        TTmd tmd;
        tmd.LoadFromFile(file);
        std::size_t nodes = 0;
        // The temporary tree is destroyed inside the body, so the time includes freeing it.
        const double s = BestOf(5, [&] { nodes = BuildBoneTree(tmd).Nodes.size(); });
        std::printf("BuildBoneTree, %-45s %zu nodes: %8.2f ms\n", shape.Name, nodes, s * 1e3);
        ::unlink(file.c_str());
    }

    // ---- velmaro-dump on 1,000,000 small chunks ----
    const std::string model = folder + "/velmaro-bench-chunks.TMD";
    const std::string out = folder + "/velmaro-bench-dump.out";
    WriteFile(model, [](TTmdWriter& w) {
        w.Header();
        WriteChunkHeavyModel(w, 1000000);
    });
    std::int64_t chunks = 0;
    const double load = BestOf(
        3,
        [&] {
            // A new TTmd per run keeps the runs independent; its destruction and the counting walk
            // fall within the timed body.
            TTmd tmd;
            tmd.LoadFromFile(model);
            chunks = CountChunks(tmd.Chunks());
        },
        [&] { bench::ReadAgain(model); });
    std::printf("chunk-heavy model: %lld chunks, %lld bytes\n", static_cast<long long>(chunks),
                static_cast<long long>(FileSizeOf(model)));
    // Seconds become nanoseconds per chunk: 0.25 s over 1,000,000 chunks prints as 250.
    std::printf("  load alone (in process):        %8.1f ms  %6.0f ns per chunk\n", load * 1e3,
                load * 1e9 / static_cast<double>(chunks));
    for (const bool json : {true, false}) {
        // Holds the exit status of the last of the three runs, for the result line.
        int status = -1;
        std::vector<std::string> args;
        if (json)
            args.push_back("--json");
        args.push_back(model);
        // This time covers starting the process and waiting for it, unlike the in-process load
        // above.
        const double s = BestOf(
            3, [&] { status = RunDump(dump, args, out); },
            [&] {
                // The last run's output is deleted outside the timed run, not truncated in it.
                ::unlink(out.c_str());
                bench::ReadAgain(model);
            });
        std::printf(
            "  velmaro-dump %-7s (process): %8.1f ms  %6.0f ns per chunk  exit %d  output %lld bytes\n",
            json ? "--json" : "(text)", s * 1e3, s * 1e9 / static_cast<double>(chunks), status,
            static_cast<long long>(FileSizeOf(out)));
    }
    ::unlink(model.c_str());
    ::unlink(out.c_str());
    return 0;
}
