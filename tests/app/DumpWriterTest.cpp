// The dump's JSON writer against the writer it replaced (kept in ReferenceDump.cpp): the same
// bytes for the sample, generated models and every input of the fuzz corpus; and the flat
// document against the nested one.
#include "BoneTree.h"
#include "Dump.h"
#include "JsonWriter.h"
#include "ReferenceDump.h"
#include "TmdWriter.h"
#include "zeltmdlib.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

using namespace tmdwrite;
using namespace std::string_literals;
using json = nlohmann::json;

namespace {

// Checks the JSON writer both inside this process and through the dump program. Model bytes from
// the synthetic writer or the fuzz folders go to a file; DumpBoth loads it and writes it with the
// reference writer and with the current one, once collecting text and once streaming, and tests
// compare the results as bytes. The reference has no flat form, so Nest folds flat lists back into
// trees to compare them with the nested document. Two tests run the program through the shell, for
// megabytes of output and for a deep chain.
struct TModelCase {
    std::string Name;
    std::string Bytes;
};

std::vector<TModelCase> GeneratedModels()
{
    std::vector<TModelCase> cases{
        {"sample", ModelBytes(SampleModel())},
        {"bone chain", Bytes([](TTmdWriter& w) {
             w.Header();
             WriteBoneChain(w, 500);
         })},
        {"many transforms", Bytes([](TTmdWriter& w) {
             w.Header();
             WriteManyTransforms(w, 300);
         })},
        {"chunk heavy", Bytes([](TTmdWriter& w) {
             w.Header();
             WriteChunkHeavyModel(w, 5000);
         })},
        {"nesting", Bytes([](TTmdWriter& w) {
             w.Header();
             WriteNestingBomb(w, 200);
         })},
        {"deep nests across ranges", Bytes([](TTmdWriter& w) {
             w.Header();
             for (int i = 0; i < 30; ++i)
                 WriteNestingBomb(w, 80);
         })},
        {"cut short", ModelBytes(SampleModel()).substr(0, 300)},
    };
    // Names and texts with everything a JSON string escapes, long texts crossing the
    // writer's parts, and bytes that are not UTF-8.
    TSynthModel odd = SampleModel();
    // Holds the byte values 1 to 255. NUL is left out because it would end the name early; the
    // terminator is added afterwards. The sample has to have at least two bones for the
    // assignments below.
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    odd.Bones[0].Name = all + "\0"s;
    odd.Bones[1].Name = std::string(10000, '"') + "\xe3\x81\x82\xf0\x9f\x98\x80\xed\xa0\x80" +
                        std::string(5000, 'x');
    cases.push_back({"odd texts", ModelBytes(odd)});
    return cases;
}

std::vector<TModelCase> CorpusModels()
{
    std::vector<TModelCase> cases;
    // A missing folder makes directory_iterator throw, so the test fails instead of passing with
    // fewer inputs. The iteration order is unspecified, which is why a case carries its file name.
    for (const char* folder : {"corpus", "crashes"})
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(VELMARO_FUZZ_DIR) + "/" + folder)) {
            if (entry.path().extension() == ".md")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            cases.push_back({entry.path().filename().string(), s.str()});
        }
    return cases;
}

class DumpWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/velmaro-dump-writer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        FDir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    std::string Write(const std::string& bytes) const
    {
        // The name is fixed, so a second Write replaces the first model; dump a file before
        // writing the next.
        const std::string path = FDir + "/model.TMD";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string FDir;
};

// What the dump writes for a file, with the writer collecting the text and with it writing
// to a file through its buffer.
struct TOutputs {
    std::string Reference, Collected, Streamed;
};

TOutputs DumpBoth(const std::string& path, bool flat = false)
{
    TTmd tmd;
    const std::optional<std::string> error = LoadForDump(tmd, path);
    // A failed load gets an empty tree, in line with the program, which shows no bones after an
    // error.
    const TBoneTree bones = error ? TBoneTree() : BuildBoneTree(tmd);
    const auto fileBytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
    const auto write = flat ? &WriteDumpJsonFlat : &WriteDumpJson;
    TOutputs out;
    // Written in nested form whatever flat says, so compare it with the other two texts only when
    // flat is false.
    out.Reference = reference::DumpJson(path, error, tmd, bones, fileBytes);
    TJsonWriter collect;
    write(collect, path, error, tmd, bones, fileBytes);
    collect.Finish();
    out.Collected = collect.Text();
    std::FILE* f = std::tmpfile();
    TJsonWriter stream(f);
    write(stream, path, error, tmd, bones, fileBytes);
    // Finish has to come before ftell, so that buffered text has reached the file and the position
    // equals the full length. The rewind is needed as well, since C requires repositioning between
    // writing and reading one stream.
    EXPECT_TRUE(stream.Finish());
    out.Streamed.resize(static_cast<std::size_t>(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(out.Streamed.data(), 1, out.Streamed.size(), f), out.Streamed.size());
    std::fclose(f);
    return out;
}

// The nested document rebuilt from a flat list: entries in order, each under its parent.
json Nest(const json& flat)
{
    json top = json::array();
    std::vector<json*> placed;
    // Positions are kept instead of pointers, because adding to a list can move its elements. For
    // entries with parents null, 0, 0, 2 the paths become {0}, {0,0}, {0,1}, {0,1,0}.
    std::vector<std::vector<std::size_t>> path;  // child positions from the top, per entry
    for (const json& entry : flat) {
        json node = entry;
        // Gives the copy the shape of a nested entry, which has no parent key and keeps children
        // even when it is empty.
        node.erase("parent");
        node["children"] = json::array();
        std::vector<std::size_t> at;
        json* list = &top;
        if (!entry["parent"].is_null()) {
            const auto parent = entry["parent"].get<std::size_t>();
            // path holds one item per earlier entry, so this requires the parent to come first in
            // the list.
            EXPECT_LT(parent, path.size());
            at = path[parent];
            for (std::size_t k : at)
                list = &(*list)[k]["children"];
        }
        // The size before the insertion is the position the node is about to take.
        at.push_back(list->size());
        list->push_back(std::move(node));
        path.push_back(std::move(at));
    }
    return top;
}

}  // namespace

TEST_F(DumpWriter, SameBytesAsTheReferenceWriter)
{
    std::vector<TModelCase> cases = GeneratedModels();
    const std::vector<TModelCase> corpus = CorpusModels();
    // Without this, an almost empty corpus would let the test pass while checking little.
    ASSERT_GT(corpus.size(), 20u);
    cases.insert(cases.end(), corpus.begin(), corpus.end());
    for (const TModelCase& c : cases) {
        const TOutputs out = DumpBoth(Write(c.Bytes));
        ASSERT_FALSE(out.Reference.empty()) << c.Name;
        // Compared inside EXPECT_TRUE, so a mismatch reports the case name and does not print both
        // texts.
        EXPECT_TRUE(out.Collected == out.Reference) << c.Name;
        EXPECT_TRUE(out.Streamed == out.Reference) << c.Name;
    }
}

TEST_F(DumpWriter, ProgramOutputIsTheReferenceAcrossFlushes)
{
    // Megabytes of output, so that the program's buffer is written out several times.
    const std::string path = Write(Bytes([](TTmdWriter& w) {
        w.Header();
        WriteChunkHeavyModel(w, 30000);
    }));
    const std::string out = FDir + "/out.json";
    const std::string command = std::string(VELMARO_DUMP) + " --json " + path + " > " + out;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const TOutputs both = DumpBoth(path);
    // 3u << 20 is 3145728 bytes. The check keeps the test meaningful if the generated model ever
    // gets smaller, since a short output might not cause repeated flushes.
    ASSERT_GT(both.Reference.size(), 3u << 20);
    EXPECT_TRUE(s.str() == both.Reference);
}

TEST_F(DumpWriter, FlatListsNestBackIntoTheDocument)
{
    std::vector<TModelCase> cases = GeneratedModels();
    const std::vector<TModelCase> corpus = CorpusModels();
    cases.insert(cases.end(), corpus.begin(), corpus.end());
    for (const TModelCase& c : cases) {
        const std::string path = Write(c.Bytes);
        const json nested = json::parse(DumpBoth(path).Collected);
        const TOutputs flat = DumpBoth(path, true);
        EXPECT_TRUE(flat.Streamed == flat.Collected) << c.Name;
        const json doc = json::parse(flat.Collected);
        EXPECT_EQ(doc["file"], nested["file"]) << c.Name;
        EXPECT_EQ(doc["error"], nested["error"]) << c.Name;
        for (const char* list : {"chunks", "bones"}) {
            for (std::size_t i = 0; i < doc[list].size(); ++i) {
                // Parents come before their children.
                const json& parent = doc[list][i]["parent"];
                EXPECT_TRUE(parent.is_null() || parent.get<std::size_t>() < i) << c.Name;
            }
            // Parsed values are compared, so key order and spacing do not matter here, while the
            // order of entries within a list does.
            EXPECT_EQ(Nest(doc[list]), nested[list]) << c.Name << " " << list;
        }
    }
}

TEST_F(DumpWriter, FlatDocumentOfADeepChainStaysShallow)
{
    // Nested, this chain is 12,002 levels deep: past what Python's json or jq take.
    constexpr std::size_t Count = 6000;
    const std::string path = Write(Bytes([](TTmdWriter& w) {
        w.Header();
        WriteBoneChain(w, Count);
    }));
    const std::string out = FDir + "/flat.json";
    ASSERT_EQ(
        std::system((std::string(VELMARO_DUMP) + " --json --flat " + path + " > " + out).c_str()),
        0);
    std::ifstream in(out, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    // No value nests deeper than the document, its lists, an entry and its lines.
    int depth = 0, deepest = 0;
    // Brackets inside strings are text and must not count. The character after a backslash is
    // skipped, so an escaped quote does not end the string.
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    EXPECT_EQ(deepest, 4);
    // Python's json reads the flat document; the nested one of the same chain it refuses.
    const std::string nested = FDir + "/nested.json";
    // A nested bone adds two levels, its object and its children array: 2 * 6000, plus the
    // document and the bones list, gives 12,002.
    ASSERT_EQ(std::system((std::string(VELMARO_DUMP) + " --json " + path + " > " + nested).c_str()),
              0);
    const std::string python =
        std::string(VELMARO_PYTHON) + " -c \"import json, sys; json.load(open(sys.argv[1]))\" ";
    EXPECT_EQ(std::system((python + out).c_str()), 0);
    // An uncaught exception makes Python exit with a non-zero status; its traceback is expected,
    // so standard error is discarded.
    EXPECT_NE(std::system((python + nested + " 2>/dev/null").c_str()), 0);
    const json doc = json::parse(text);
    ASSERT_EQ(doc["bones"].size(), Count);
    EXPECT_TRUE(doc["bones"][0]["parent"].is_null());
    // A parent is a position in the same list, so in a single chain it is the entry just before.
    for (std::size_t i = 1; i < Count; ++i)
        ASSERT_EQ(doc["bones"][i]["parent"], i - 1) << i;
}
