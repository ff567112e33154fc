// Search over the byte store against Python's bytes.find and bytes.rfind on random data and
// patterns, planted across cache and block boundaries and at the very end; and what a typed
// query turns into.
#include "OrnByteStore.h"
#include "OrnSearch.h"
#include "StoreSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

namespace {

constexpr std::int32_t Block = TOrnByteStore::CacheBlockSize;

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string s;
    char two[3];
    for (auto b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        s += two;
    }
    return s;
}

void Load(TOrnByteStore& store, const std::vector<std::uint8_t>& data)
{
    TMemoryStream source;
    source.WriteBuffer(data.data(), std::int64_t(data.size()));
    source.SetPosition(0);
    store.LoadFromStream(source, source.Size());
}

std::vector<std::int64_t> PythonAnswers(const std::string& folder,
                                        const std::vector<std::uint8_t>& data,
                                        const std::string& queries)
{
    const std::string dataFile = folder + "/data.bin";
    const std::string queryFile = folder + "/queries.txt";
    {
        std::ofstream out(dataFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        std::ofstream q(queryFile);
        q << queries;
    }
    const std::string command =
        "python3 '" VELMARO_SEARCH_REFERENCE "' '" + dataFile + "' '" + queryFile + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::vector<std::int64_t> answers;
    if (!pipe)
        return answers;
    long long v;
    while (std::fscanf(pipe, "%lld", &v) == 1)
        answers.push_back(v);
    EXPECT_EQ(::pclose(pipe), 0);
    return answers;
}

struct TQuery {
    char Kind;  // 'F', 'B', 'V' (a value forward) or 'W' (a value backward)
    TOrnSearchQuery Query;
    TOrnSearchRange Range;
    std::int64_t Pos;
};

TEST(Search, MatchesPythonOnRandomDataAcrossCacheAndBlockEdgesAndAtTheEnd)
{
    TTempFolderScope temp;
    std::mt19937 random(7);
    // Few distinct byte values, so that random patterns of 1 to 3 bytes also match by chance.
    std::vector<std::uint8_t> data(5 * Block + 777);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random() % 4);
    const auto size = std::int64_t(data.size());
    std::vector<std::vector<std::uint8_t>> patterns;
    for (int i = 0; i < 12; ++i) {
        std::vector<std::uint8_t> p(1 + random() % 12);
        for (auto& b : p)
            b = static_cast<std::uint8_t>(random());
        patterns.push_back(p);
    }
    // Plant each pattern across a cache boundary, across a search block boundary, at
    // both sides of the cache's reload window and at the very end.
    const std::vector<std::int64_t> edges = {Block, 2 * Block, 4096 * 3, 16384 + Block, size};
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const auto& p = patterns[i];
        const std::int64_t edge = edges[i % edges.size()];
        const std::int64_t at = std::min<std::int64_t>(edge - std::int64_t(p.size()) / 2,
                                                       size - std::int64_t(p.size()));
        std::copy(p.begin(), p.end(), data.begin() + at);
    }
    patterns.push_back({data.end() - 5, data.end()});  // the last bytes themselves

    TOrnByteStore store;
    Load(store, data);
    // An edit still in the cache: the search sees it. The model follows.
    store.InsertCacheByte(Block + 3, 0xAB);
    data.insert(data.begin() + Block + 3, 0xAB);
    ASSERT_TRUE(store.CacheDirty());

    std::vector<TQuery> queries;
    std::ostringstream text;
    for (const auto& p : patterns) {
        TOrnSearchQuery q;
        q.Pattern = p;
        for (int k = 0; k < 4; ++k) {
            const std::int64_t pos = std::int64_t(random() % (data.size() + 1));
            TOrnSearchRange range{0, std::int64_t(data.size())};
            if (k == 3)  // a part of the data, as the payload of a chunk in the whole file
                range = {Block - 100, 3 * Block + 50};
            for (char kind : {'F', 'B'}) {
                queries.push_back({kind, q, range, pos});
                text << kind << ' ' << Hex(p) << ' ' << range.Begin << ' ' << range.End << ' '
                     << pos << '\n';
            }
        }
    }
    // Float values with a tolerance; the data holds the bytes of 1.5f across a cache edge.
    const float planted = 1.5f;
    std::memcpy(data.data() + 2 * Block - 2, &planted, 4);
    store.FlushCache();
    store.ForgetCache();
    store.OverwriteCacheByte(2 * Block - 2, data[2 * Block - 2]);
    for (int i = 1; i < 4; ++i)
        store.OverwriteCacheByte(2 * Block - 2 + i, data[std::size_t(2 * Block - 2 + i)]);
    for (const auto& [value, tol] : std::vector<std::pair<const char*, const char*>>{
             {"1.5", "0"}, {"1.4", "0.125"}, {"0", "0"}}) {
        TOrnSearchQuery q;
        std::string error;
        ASSERT_TRUE(ParseSearchQuery(skFloat32, value, tol, q, error)) << error;
        queries.push_back({'V', q, {0, std::int64_t(data.size())}, 5});
        text << "V " << value << ' ' << tol << " 0 " << data.size() << " 5\n";
        const TOrnSearchRange part{Block - 3, 3 * Block + 1};
        queries.push_back({'W', q, part, 3 * Block});
        text << "W " << value << ' ' << tol << ' ' << part.Begin << ' ' << part.End << ' '
             << 3 * Block << '\n';
    }

    const std::vector<std::int64_t> expected = PythonAnswers(temp.Folder(), data, text.str());
    ASSERT_EQ(expected.size(), queries.size());
    int found = 0;
    for (const std::int32_t blockSize : {1 << 20, Block, 1000, 7}) {
        for (std::size_t i = 0; i < queries.size(); ++i) {
            const TQuery& q = queries[i];
            const std::int64_t got =
                q.Kind == 'B' || q.Kind == 'W'
                    ? SearchBackward(StoreReader(store), q.Range, q.Pos, q.Query, blockSize)
                    : SearchForward(StoreReader(store), q.Range, q.Pos, q.Query, blockSize);
            EXPECT_EQ(got, expected[i])
                << "query " << i << " kind " << q.Kind << " block " << blockSize;
            found += got >= 0;
        }
    }
    EXPECT_GE(found, 4 * int(patterns.size()));  // the planted patterns are found
    EXPECT_EQ(DataOf(store), data);              // searching changed nothing
}

// One reader kept while the data changes under it: each call sees the data as it is then,
// grown past what the reader saw first, edited in the cache, or loaded anew.
TEST(Search, AReaderFollowsEditsAndNewLoads)
{
    std::vector<std::uint8_t> data(3 * Block, 0x11);
    TOrnByteStore store;
    Load(store, data);
    const TOrnByteReader reader = StoreReader(store);
    TOrnSearchQuery q;
    q.Pattern = {0xCA, 0xFE};
    const TOrnSearchRange all{0, 3 * Block};
    EXPECT_EQ(SearchForward(reader, all, 0, q, 1000), -1);

    store.OverwriteCacheByte(Block + 5, 0xCA);
    store.OverwriteCacheByte(Block + 6, 0xFE);
    EXPECT_EQ(SearchForward(reader, all, 0, q, 1000), Block + 5);

    const std::vector<std::uint8_t> tail(Block, 0x22);
    ASSERT_TRUE(store.InsertBytes(3 * Block, tail.data(), Block));
    store.InsertCacheByte(4 * Block - 1, 0xFE);
    store.InsertCacheByte(4 * Block - 1, 0xCA);
    const TOrnSearchRange grown{0, store.FileSize()};
    EXPECT_EQ(SearchBackward(reader, grown, store.FileSize(), q, 1000), 4 * Block - 1);

    data.assign(2 * Block, 0x33);
    data[7] = 0xCA;
    data[8] = 0xFE;
    Load(store, data);
    EXPECT_EQ(SearchForward(reader, {0, 2 * Block}, 0, q, 1000), 7);
    EXPECT_EQ(SearchBackward(reader, {0, 2 * Block}, 2 * Block, q, 1000), 7);
}

TEST(Search, TypedQueriesTurnIntoBytes)
{
    struct TCase {
        TOrnSearchKind Kind;
        const char* Text;
        std::vector<std::uint8_t> Pattern;  // empty: the text is refused
    };
    const std::vector<TCase> cases = {
        {skHexBytes, "0A 1b ff", {0x0A, 0x1B, 0xFF}},
        {skHexBytes, "0a1bff", {0x0A, 0x1B, 0xFF}},
        {skHexBytes, "0A1", {}},
        {skHexBytes, "0 A", {}},
        {skHexBytes, "zz", {}},
        {skHexBytes, "  ", {}},
        {skASCIIText, "Mesh", {'M', 'e', 's', 'h'}},
        {skASCIIText, "\xE3\x81\x82", {}},
        {skCP932Text,
         "\xE3\x81\x82"
         "A",
         {0x82, 0xA0, 'A'}},                    // あ then A
        {skCP932Text, "\xF0\x9F\x98\x80", {}},  // no CP932 form
        {skInt32, "-2", {0xFE, 0xFF, 0xFF, 0xFF}},
        {skInt32, "+258", {0x02, 0x01, 0, 0}},
        {skInt32, "2147483648", {}},
        {skInt32, "12x", {}},
        {skFloat32, "1.5", {0, 0, 0xC0, 0x3F}},
        {skFloat32, "1e40", {}},
        {skFloat32, "", {}},
    };
    for (const TCase& c : cases) {
        TOrnSearchQuery q;
        std::string error;
        const bool ok = ParseSearchQuery(c.Kind, c.Text, "", q, error);
        EXPECT_EQ(ok, !c.Pattern.empty()) << c.Text;
        EXPECT_EQ(error.empty(), ok) << c.Text;
        if (ok) {
            EXPECT_EQ(q.Pattern, c.Pattern) << c.Text;
        }
    }
}

TEST(Search, DecimalValuesTakeTheLocaleSeparator)
{
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    TOrnSearchQuery q;
    std::string error;
    EXPECT_TRUE(ParseSearchQuery(skFloat32, "1,5", "0,25", q, error)) << error;
    EXPECT_EQ(q.Value, 1.5f);
    EXPECT_EQ(q.Tolerance, 0.25f);
    EXPECT_FALSE(ParseSearchQuery(skFloat32, "1", "-1", q, error));
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace
