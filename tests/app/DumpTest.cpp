// velmaro-dump run as a program on files made with the synthetic writer.
#include "TempFolder.h"
#include "ChunkInspector.h"
#include "JsonWriter.h"
#include "TmdWriter.h"
#include "zeltmdlib.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the built dump program as a child process and checks its exit status, standard output and
// standard error. A test builds model bytes with the synthetic writer, stores them with the
// fixture's Write in a fresh temporary folder and passes the path to Run or RunJson. Status 0
// means success, 1 a document printed with a load error, and 2 bad arguments, an unusable path or
// failed output. Expected values are literals or come from loading the same file in this process.
// The last test calls the JSON escaping function directly.
extern char** environ;

using namespace tmdwrite;
using namespace std::string_literals;
using json = nlohmann::json;

namespace {

// What one run left behind. Status stays -1 when the program could not be started, and Run also
// sets -1 when a signal ended it, so neither can pass for an expected exit code.
struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// Gives a test its own folder for model files and captured output, and removes it afterwards, so
// tests can reuse file names without meeting each other's files.
class DumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/velmaro-dump-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        FDir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    std::string Path(const std::string& name) const { return FDir + "/" + name; }

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = Path(name);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path reaches a program that reads the file.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Runs the dump with these arguments (no shell); extraEnv entries replace or add
    // variables of the environment.
    TRun Run(const std::vector<std::string>& args,
             const std::vector<std::string>& extraEnv = {}) const
    {
        std::vector<std::string> argStore{VELMARO_DUMP};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // Pointers are taken once the vector is complete; adding a string later could move the
        // others and leave argv dangling. The same holds for envp below.
        for (auto& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> envStore;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            // Names are compared up to and including the equals sign, so LC_ALL=x displaces
            // LC_ALL=C but not LC_ALLOW=C. The displaced entry is left out here and the new one is
            // appended after the loop, so the name does not occur twice.
            for (const auto& x : extraEnv)
                replaced = replaced ||
                           entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1);
            if (!replaced)
                envStore.push_back(entry);
        }
        envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (auto& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        // Files instead of pipes: a large output cannot block the child while the parent sits in
        // waitpid. O_TRUNC clears what an earlier Run in the same test left, and the file-size
        // test needs standard output to be a regular file.
        const std::string outPath = Path("stdout"), errPath = Path("stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        TRun run;
        // posix_spawn returns the error number itself, and there is no child to wait for.
        if (rc != 0)
            return run;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // WEXITSTATUS has a meaning only after a normal exit. The captured files are read after
        // waitpid, when the child can no longer add to them.
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.Out = ReadTextFile(outPath);
        run.Err = ReadTextFile(errPath);
        return run;
    }

    // A failed load still has to print a whole document, so the caller says which status it wants.
    // The checks are EXPECT because ASSERT needs a function returning void; json::parse throws on
    // malformed text, which fails the test.
    json RunJson(const std::string& file, int wantStatus) const
    {
        const TRun run = Run({"--json", file});
        EXPECT_EQ(run.Status, wantStatus) << run.Err;
        EXPECT_EQ(run.Err, "");
        return json::parse(run.Out);
    }

    std::string FDir;
};

// Makes a bone that refers to its parent by number, by name or not at all. Both matrices are
// unrotated with 1, 2, 3 as the last row, which the expected text lines rely on.
TSynthBone Bone(std::string name, std::uint32_t kind, std::int32_t number,
                std::optional<std::int32_t> parent,
                std::optional<std::string> parentName = std::nullopt)
{
    TSynthBone b;
    b.Name = std::move(name);
    b.ItemId = kind;
    b.Number = number;
    b.ParentNumber = parent;
    b.ParentName = std::move(parentName);
    b.World = SampleMatrix(0, 1, 2, 3);
    b.Local = SampleMatrix(0, 1, 2, 3);
    return b;
}

// The chunk tree as the document should hold it, from loading the file here.
json ExpectedChunks(const TTmdChunkList& list)
{
    json out = json::array();
    // An explicit stack replaces recursion, so deep trees do not use up the call stack. An entry
    // pairs a chunk list with the array to fill; an array is filled in one go, so the order of
    // popping does not affect the result.
    std::vector<std::pair<const TTmdChunkList*, json*>> stack{{&list, &out}};
    while (!stack.empty()) {
        auto [l, target] = stack.back();
        stack.pop_back();
        for (const auto& chunk : *l) {
            target->push_back({{"name", GetChunkName(static_cast<std::int32_t>(chunk->Id()))},
                               {"id", chunk->Id()},
                               {"offset", chunk->Offset()},
                               {"size", chunk->Size()},
                               {"lines", ChunkInspectorLines(*chunk)},
                               {"children", json::array()}});
        }
        // Children after all siblings are in place, so the pointers stay valid.
        for (std::size_t i = 0; i < target->size(); ++i)
            stack.emplace_back(&l->Items(static_cast<std::int32_t>(i))->Children(),
                               &(*target)[i]["children"]);
    }
    return out;
}

}  // namespace

TEST_F(DumpTest, JsonOfAModel)
{
    TSynthModel model = SampleModel();
    // Arm finds its parent by number and Hand by name, so both lookups are covered. The first name
    // is CP932 for the katakana text expected below.
    model.Bones = {Bone("\x83\x7b\x81\x5b\x83\x93\0"s, ID_DUMMY, 1, std::nullopt),
                   Bone("Arm\0"s, ID_BONE, 2, 1),
                   Bone("Hand\0"s, ID_BONE, 3, std::nullopt, "Arm\0"s),
                   Bone("Top\0"s, ID_BONE, 4, 9)};
    const std::string bytes = ModelBytes(model);
    const std::string file = Write("model.TMD", bytes);
    const json doc = RunJson(file, 0);

    EXPECT_EQ(doc["file"], file);
    EXPECT_TRUE(doc["error"].is_null());
    ASSERT_EQ(doc["chunks"].size(), 1u);
    const json& main = doc["chunks"][0];
    EXPECT_EQ(main["name"], "MAIN");
    EXPECT_EQ(main["id"], 5);
    // The file header takes 25 bytes and a chunk header 8, so the first payload starts at 33,
    // hexadecimal 21. A size includes the chunk's own header, so MAIN spans the file's length
    // minus 25.
    EXPECT_EQ(main["offset"], 33);
    EXPECT_EQ(main["size"], static_cast<std::int64_t>(bytes.size()) - 25);
    EXPECT_EQ(main["lines"][0], "ChunkID: 0005");
    EXPECT_EQ(main["lines"][1], "Offset: 00000021");
    EXPECT_EQ(main["lines"].size(), 4u);

    TTmd tmd;
    tmd.LoadFromFile(file);
    EXPECT_EQ(doc["chunks"], ExpectedChunks(tmd.Chunks()));

    const json& bones = doc["bones"];
    ASSERT_EQ(bones.size(), 2u);  // the root and "Top", whose parent number matches nothing
    EXPECT_EQ(bones[0]["text"], "ボーン");
    EXPECT_EQ(bones[0]["index"], 0);
    // A bone without a parent has no parent line, so ChunkName comes second; for Arm and Hand the
    // second line is the parent reference.
    EXPECT_EQ(bones[0]["lines"],
              json({"XObjNum: 1", "ChunkName: DUMMY", "1.0000, 0.0000, 0.0000, 0.0000",
                    "0.0000, 1.0000, 0.0000, 0.0000", "0.0000, 0.0000, 1.0000, 0.0000",
                    "1.0000, 2.0000, 3.0000, 1.0000"}));
    const json& arm = bones[0]["children"][0];
    EXPECT_EQ(arm["text"], "Arm");
    EXPECT_EQ(arm["index"], 1);
    EXPECT_EQ(arm["lines"][1], "XObjParentNum: 1");
    ASSERT_EQ(arm["children"].size(), 1u);
    EXPECT_EQ(arm["children"][0]["text"], "Hand");
    EXPECT_EQ(arm["children"][0]["lines"][1], "XObjParentName: Arm");
    EXPECT_EQ(arm["children"][0]["children"], json::array());
    EXPECT_EQ(bones[1]["text"], "Top");
    // The index is the position in the file and not among the roots: the second root is the fourth
    // bone, hence 3.
    EXPECT_EQ(bones[1]["index"], 3);
}

TEST_F(DumpTest, FailedLoadsPrintTheDocumentWithTheError)
{
    const TMatrix43 values{};
    struct TCase {
        const char* What;
        std::string Bytes;
        std::string Error;
        std::vector<std::string> Chunks;  // names of the top-level chunks kept
    } const cases[] = {
        {"wrong magic", "KORVEDAX\0TMD\0"s + std::string(12, '\0'), "ヘッダが一致しません", {}},
        {"short header", "KORV", "ストリームからの読み込みエラー", {}},
        {"chunk cut short after a whole one",
         Bytes([](TTmdWriter& w) {
             // CAMERA is complete and kept. MAIN claims 100 bytes but four follow, too few even
             // for the 8-byte header of a child, and it is not in the result.
             w.Header().Chunk(ID_CAMERA, "abc").ChunkHeader(ID_MAIN, 100).U32(7);
         }),
         "ストリームからの読み込みエラー",
         {"CAMERA"}},
        {"bad HasTexture",
         Bytes([&](TTmdWriter& w) {
             w.Header().Begin(ID_MATERIAL).Raw("m\0"s);
             for (int i = 0; i < 12; ++i)
                 w.F32(values[i / 3][i % 3]);
             w.I32(2).U8(0).End();
         }),
         "未確認のHasTexture値 [2]",
         {}},
        {"bones are not built after a failure",
         ModelBytes(SampleModel()) + "\x05\0\0\0\x40\0\0\0"s,
         "ストリームからの読み込みエラー",
         {"MAIN"}},
    };
    for (const TCase& c : cases) {
        const std::string file = Write("bad.TMD", c.Bytes);
        const json doc = RunJson(file, 1);
        EXPECT_EQ(doc["error"], c.Error) << c.What;
        std::vector<std::string> names;
        for (const json& chunk : doc["chunks"])
            names.push_back(chunk["name"]);
        EXPECT_EQ(names, c.Chunks) << c.What;
        // The last case appends 8 bytes to a model that loads by itself: a second MAIN header with
        // id 5 and size 64 but no payload. The first MAIN is kept, yet its bones must not appear.
        EXPECT_EQ(doc["bones"], json::array()) << c.What;
    }
}

TEST_F(DumpTest, UsageAndMissingFiles)
{
    const std::string good = Write("good.TMD", ModelBytes(SampleModel()));
    // Opening a named pipe for reading blocks until a writer appears, so the program has to check
    // the file type first; otherwise this test would hang in waitpid.
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    // A bound socket's name stays in the folder after its descriptor is closed.
    const std::string socketPath = Path("socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The strict comparison leaves at least one byte after the path, and the zeroed structure
    // makes it the terminator.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(sock);
    // The cases with status 2 expect nothing on standard output, so these errors have to be found
    // before printing starts. ErrHas is a fragment because messages can contain the temporary
    // path.
    struct TCase {
        std::vector<std::string> Args;
        int Status;
        bool Output;  // something on standard output
        const char* ErrHas;
    } const cases[] = {
        {{}, 2, false, "usage:"},
        {{"--json"}, 2, false, "usage:"},
        {{good, good}, 2, false, "usage:"},
        {{"--xml", good}, 2, false, "unknown option --xml"},
        {{Path("missing.TMD")}, 2, false, "missing.TMD: no such file"},
        {{"--json", FDir}, 2, false, ": is a directory"},
        {{"--json", "/dev/null"}, 2, false, "/dev/null: is a character device"},
        {{"--json", Path("fifo")}, 2, false, "fifo: is a named pipe"},
        {{socketPath}, 2, false, "socket: is a socket"},
        {{"--flat", good}, 2, false, "--flat is a form of --json"},
        {{"--json", "--flat", good}, 0, true, ""},
        {{"--help"}, 0, true, ""},
        {{good}, 0, true, ""},
        {{"--", good}, 0, true, ""},
    };
    for (const TCase& c : cases) {
        const TRun run = Run(c.Args);
        const std::string what = c.Args.empty() ? "(none)" : c.Args[0];
        EXPECT_EQ(run.Status, c.Status) << what;
        EXPECT_EQ(!run.Out.empty(), c.Output) << what;
        EXPECT_NE(run.Err.find(c.ErrHas), std::string::npos) << what << ": " << run.Err;
    }
}

// Past the file-size limit the output fails as a full disk does: reported, not a signal.
TEST_F(DumpTest, AFileSizeLimitIsAWriteError)
{
    const std::string file = Write("many.TMD", Bytes([](TTmdWriter& w) {
                                       w.Header();
                                       WriteChunkHeavyModel(w, 9000);
                                   }));
    constexpr rlim_t Limit = 64 << 10;
    for (const bool asJson : {false, true}) {
        SCOPED_TRACE(asJson ? "json" : "text");
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // Only the soft limit is lowered: a process may raise it again up to the hard limit
        // without privileges, which the restore below needs. The child inherits the lowered value,
        // and this process is bound by it too, so the model is written beforehand.
        rlimit limit = before;
        limit.rlim_cur = Limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        const TRun run = asJson ? Run({"--json", file}) : Run({file});
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
        // Exceeding the limit raises SIGXFSZ, whose default action ends the process, and Run would
        // then report -1. Status 2 shows that the write returned an error instead. What fits below
        // the limit is still written, exactly 65536 bytes.
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Err, "velmaro-dump: cannot write the output: File too large\n");
        EXPECT_EQ(run.Out.size(), Limit);
    }
}

TEST_F(DumpTest, TextsAreValidUtf8Json)
{
    // A file name with characters JSON escapes and a byte that is not UTF-8; a bone name
    // with a broken CP932 sequence.
    TSynthModel model;
    // 0x81 starts a two-byte CP932 character, but a space is no valid second byte. One replacement
    // character stands for 0x81 and the space is kept.
    model.Bones = {Bone("A\x81 \"q\"\\\t\0"s, ID_BONE, 1, std::nullopt)};
    const std::string name = "we\"ird\\name\x01\xff.TMD";
    const std::string file = Write(name, ModelBytes(model));
    const json doc = RunJson(file, 0);
    EXPECT_EQ(doc["file"], FDir + "/we\"ird\\name\x01\xEF\xBF\xBD.TMD");
    EXPECT_EQ(doc["bones"][0]["text"], "A\xEF\xBF\xBD \"q\"\\\t");
}

TEST_F(DumpTest, NumbersFollowTheUserLocale)
{
    // setlocale returns null and changes nothing if the locale is not installed. On success it has
    // switched this process, so the C locale is set again at once; the child gets its locale
    // through LC_ALL instead.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    std::setlocale(LC_NUMERIC, "C");
    const std::string file =
        Write("m.TMD", Bytes([](TTmdWriter& w) {
                  w.Header().Matrix(ID_WORLDMATRIX, SampleMatrix(0, 1.5f, -2.25f, 0));
              }));
    const TRun run = Run({"--json", file}, {"LC_ALL=de_DE.UTF-8"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const json doc = json::parse(run.Out);
    EXPECT_EQ(doc["chunks"][0]["lines"][4], "1,0000, 0,0000, 0,0000");
    EXPECT_EQ(doc["chunks"][0]["lines"][7], "1,5000, -2,2500, 0,0000");
}

TEST_F(DumpTest, DecodedLinesOnlyWhenThePayloadIsOnDisk)
{
    // The window shows decoded lines only after the hex view has read the whole payload
    // from the file; a chunk claiming more bytes than the file holds shows its header.
    const TMatrix43 m = SampleMatrix(0, 1, 2, 3);
    struct TCase {
        const char* What;
        // Goes into the chunk header as given, while the file holds the same 48 payload bytes, 12
        // floats of 4, in each case. With the 8-byte header, 56 fits exactly, 57 claims one byte
        // too many and 156 claims 100 too many.
        std::int32_t Size;
        bool Decoded;
    } const cases[] = {
        {"payload past the end of the file", 8 + 48 + 100, false},
        {"payload one byte past the end", 8 + 48 + 1, false},
        {"payload ending at the end of the file", 8 + 48, true},
        {"size below 8: nothing to read", 4, true},
    };
    for (const TCase& c : cases) {
        const std::string file = Write("m.TMD", Bytes([&](TTmdWriter& w) {
                                           w.Header().BeginSized(ID_WORLDMATRIX, c.Size);
                                           for (const auto& row : m)
                                               w.F32(row[0]).F32(row[1]).F32(row[2]);
                                           w.End();
                                       }));
        const json doc = RunJson(file, 0);
        ASSERT_EQ(doc["chunks"].size(), 1u) << c.What;
        const json& lines = doc["chunks"][0]["lines"];
        // Four header lines, and four matrix rows if decoded. With size 4 the rows still appear,
        // so the loader reads the matrix whatever size is claimed.
        EXPECT_EQ(lines.size(), c.Decoded ? 8u : 4u) << c.What;
        EXPECT_EQ(lines[0], "ChunkID: 3200") << c.What;
        if (c.Decoded) {
            EXPECT_EQ(lines[7], "1.0000, 2.0000, 3.0000") << c.What;
        }
    }
}

TEST_F(DumpTest, DeepBoneChain)
{
    const std::string file = Write("chain.TMD", Bytes([](TTmdWriter& w) {
                                       w.Header();
                                       WriteBoneChain(w, 3000);
                                   }));
    json doc = RunJson(file, 0);
    const json* node = &doc["bones"];
    int depth = 0;
    while (!node->empty()) {
        ASSERT_EQ(node->size(), 1u);
        // With one child per level, an index equal to the depth shows that the chain is unbroken
        // and in file order.
        EXPECT_EQ((*node)[0]["index"], depth);
        node = &(*node)[0]["children"];
        ++depth;
    }
    EXPECT_EQ(depth, 3000);

    // The text keeps its indentation bounded and says the level instead.
    const TRun text = Run({file});
    ASSERT_EQ(text.Status, 0);
    // The leading newline ties the match to the start of a line, so the indentation has to be
    // exactly 64 spaces. Levels count from 0, so the 3000th bone is level 2999.
    EXPECT_NE(text.Out.find("\n" + std::string(64, ' ') + "[level 2999] Bone2999  (index 2999)\n"),
              std::string::npos);
}

TEST_F(DumpTest, TextOfDeepNestingStaysNarrow)
{
    // MAIN and 249 containers in each other, then a sibling at the top: every line as wide as the
    // indentation bound allows, not as wide as the deepest chunk.
    const std::string file = Write("deep.TMD", Bytes([](TTmdWriter& w) {
                                       w.Header();
                                       WriteNestingBomb(w, 250);
                                       w.Number(ID_STARTOBJECTID, 1);
                                   }));
    const TRun run = Run({file});
    ASSERT_EQ(run.Status, 0) << run.Err;
    std::istringstream lines(run.Out);
    std::string line, deepest;
    std::size_t widest = 0, rows = 0;
    std::getline(lines, line);  // the file name
    while (std::getline(lines, line) && line != "Bones") {
        // The ids pick out chunk rows: 8000 for the containers, 3001 for the sibling and 0005 for
        // MAIN. The spaces on both sides match the column gaps.
        if (line.find("  8000  ") != std::string::npos ||
            line.find("  3001  ") != std::string::npos ||
            line.find("  0005  ") != std::string::npos) {
            ++rows;
            widest = std::max(widest, line.size());
            if (line.find("[level 249]") != std::string::npos)
                deepest = line;
        }
    }
    EXPECT_EQ(rows, 251u);
    EXPECT_LE(widest, 112u);
    EXPECT_EQ(deepest.rfind(std::string(64, ' ') + "[level 249] NOTEBLOCK", 0), 0u) << deepest;
    // Columns still line up: every row is the header's width and the size's last 4 digits.
    EXPECT_NE(run.Out.find("\nSTARTOBJECTID"), std::string::npos);
    const std::size_t header = run.Out.find("Chunk");
    const std::size_t headerEnd = run.Out.find('\n', header);
    // The heading ends with the 4 letters of Size where a row has 8 digits, so a row is 4
    // characters wider, as in TextLayout with 39 and 43.
    EXPECT_EQ(headerEnd - header + 4, widest);
}

// Many chunks are written in ranges on several cores: every row once, in the file's order.
TEST_F(DumpTest, TextOfManyChunksKeepsTheirOrder)
{
    const std::string file = Write("many.TMD", Bytes([](TTmdWriter& w) {
                                       w.Header();
                                       WriteChunkHeavyModel(w, 9000);
                                       WriteNestingBomb(w, 150);
                                   }));
    const TRun run = Run({file});
    ASSERT_EQ(run.Status, 0) << run.Err;
    std::istringstream lines(run.Out);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    std::getline(lines, line);
    ASSERT_EQ(line.rfind("Chunk", 0), 0u);
    std::size_t rows = 0;
    long last = -1;
    while (std::getline(lines, line) && !line.empty()) {
        ++rows;
        // A row ends in 8 offset digits, two spaces and 8 size digits, so the offset starts 18
        // characters from the end. An offset of 00000021 is read as 33.
        const long offset = std::stol(line.substr(line.size() - 18, 8), nullptr, 16);
        // A parent's payload starts before its children's, so offsets in file order rise strictly.
        // A repeated row or two swapped ranges would break this.
        EXPECT_GT(offset, last) << line;
        last = offset;
    }
    EXPECT_GE(rows, 9000u + 150u);
}

TEST_F(DumpTest, TextLayout)
{
    const std::string file =
        Write("m.TMD", Bytes([](TTmdWriter& w) {
                  w.Header()
                      .Begin(ID_MAIN)
                      .Begin(ID_NOTEBLOCK)
                      .SoftSkinTrack({3}, {{{0, 0.5f}}})
                      .End()
                      .End();
                  w.ChunkHeader(ID_CAMERA, 100);  // runs past the end: the top-level run ends
              }));
    const TRun run = Run({file});
    EXPECT_EQ(run.Status, 0) << run.Err;
    // The name column fits the longest indented name, 4 + 13 characters for SOFTSKINTRACK, plus a
    // gap of two. Sizes grow by 8 per enclosing header: 20, 28, 30 in hexadecimal. CAMERA is
    // listed with the size it claims but has no decoded values.
    EXPECT_EQ(run.Out, file +
                           "\n"
                           "\n"
                           "Chunk              Id    Offset    Size\n"
                           "MAIN               0005  00000021  00000030\n"
                           "  NOTEBLOCK        8000  00000029  00000028\n"
                           "    SOFTSKINTRACK  341B  00000031  00000020\n"
                           "CAMERA             3A00  00000051  00000064\n"
                           "\n"
                           "Decoded values\n"
                           "SOFTSKINTRACK at offset 00000031\n"
                           "    3\n"
                           "    0, 0.5000\n"
                           "    1\n");

    // These 13 bytes are fewer than the 25 of a whole header, so the load ends in a read error,
    // which the text form prints on standard output.
    const std::string bad = Write("bad.TMD", "KORVEDAN\0PRT\0"s);
    const TRun failed = Run({bad});
    EXPECT_EQ(failed.Status, 1);
    EXPECT_EQ(failed.Out, bad + "\n\nNo chunks.\n\nError: ストリームからの読み込みエラー\n");
}

TEST(DumpJsonEscape, EscapesAndReplacesBadUtf8)
{
    // U+FFFD in UTF-8. One stands for each unusable byte and not for a whole broken sequence, so a
    // character cut short after two bytes gives two.
    const std::string R = "\xEF\xBF\xBD";
    struct TCase {
        std::string In, Out;
    } const cases[] = {
        {"plain", "plain"},
        {"q\"b\\s/", "q\\\"b\\\\s/"},
        {"\n\r\t\b\f", "\\n\\r\\t\\b\\f"},
        {"\x01\x1f\0"s, "\\u0001\\u001f\\u0000"},
        {"\x7f", "\x7f"},
        {"ボーン é 😀", "ボーン é 😀"},
        {"\xc0\x80", R + R},                  // overlong NUL
        {"\xe0\x80\xaf", R + R + R},          // overlong slash
        {"\xed\xa0\x80", R + R + R},          // surrogate
        {"\xf4\x90\x80\x80", R + R + R + R},  // beyond U+10FFFF
        {"\xe3\x81", R + R},                  // cut short
        {"\x80x", R + "x"},                   // stray continuation byte
        {"\xff", R},
    };
    for (const TCase& c : cases) {
        std::string out;
        AppendJsonEscaped(out, c.In);
        EXPECT_EQ(out, c.Out) << c.In;
        // AppendJsonEscaped adds no quotes, so they are put on here. The parser rejects raw
        // control characters and malformed UTF-8, which checks the result independently of the
        // expected text.
        EXPECT_NO_THROW(json::parse("\"" + out + "\"")) << c.In;
    }
}
