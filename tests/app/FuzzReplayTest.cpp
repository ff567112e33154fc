// Every seed and every input that ever crashed a fuzz target, through the same entry
// function, under the sanitizers of the test build.
#include "TempFolder.h"
#include "FuzzEntry.h"
#include "ImportFuzzEntry.h"
#include "IniFuzzEntry.h"
#include "StoreFuzzEntry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Feeds stored inputs from the folders under VELMARO_FUZZ_DIR to the fuzz targets' entry
// functions, one test per file. Inputs lists the files when the tests are registered, the two
// parameterized suites replay them, and InputName turns folder and file name into a test name. The
// folder decides which entry function runs, and in the model and import seed folders the start of
// the file name states the expected outcome. A last test counts the seeds, since an empty list
// would leave the suites nothing to check.
struct TReplayInput {
    std::string Folder;  // corpus or crashes
    std::string Name;
};

// GoogleTest finds this through the argument's namespace and uses it in failure messages, which
// then show folder/name.
void PrintTo(const TReplayInput& input, std::ostream* os)
{
    *os << input.Folder << '/' << input.Name;
}

std::vector<TReplayInput> Inputs(std::initializer_list<const char*> folders = {"corpus", "crashes"})
{
    std::vector<TReplayInput> inputs;
    for (const char* folder : folders) {
        const fs::path dir = fs::path(VELMARO_FUZZ_DIR) / folder;
        // A folder that does not exist adds nothing and is no error here, so there need not be one
        // for crashes.
        if (!fs::is_directory(dir))
            continue;
        // Notes in .md files may lie beside the inputs without being replayed.
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            if (e.is_regular_file() && e.path().extension() != ".md")
                inputs.push_back({folder, e.path().filename().string()});
    }
    // Directory iteration has no fixed order; sorting keeps the order of the tests the same from
    // run to run.
    std::sort(inputs.begin(), inputs.end(), [](const TReplayInput& a, const TReplayInput& b) {
        return a.Folder + a.Name < b.Folder + b.Name;
    });
    return inputs;
}

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

class FuzzReplay : public testing::TestWithParam<TReplayInput> {};

TEST_P(FuzzReplay, RunsCleanAndSeedsKeepTheirOutcome)
{
    const TReplayInput& input = GetParam();
    const fs::path path = fs::path(VELMARO_FUZZ_DIR) / input.Folder / input.Name;
    const std::string bytes = ReadTextFile(path);
    // A short read would replay a different input from the one stored, so the test stops here.
    ASSERT_EQ(bytes.size(), fs::file_size(path));

    const TFuzzResult r =
        RunFuzzInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(r.Fault, "");
    // Only seeds promise an outcome. An input from crashes may load or fail, as long as it reports
    // no fault.
    if (input.Folder == "corpus" && StartsWith(input.Name, "load-")) {
        EXPECT_TRUE(r.Loaded) << r.Error;
    }
    if (input.Folder == "corpus" && StartsWith(input.Name, "fail-")) {
        EXPECT_FALSE(r.Loaded);
    }
}

// GoogleTest accepts letters, digits and underscores in these names, so corpus and load-a.x become
// corpus_load_a_x. It also demands unique names: files a-b and a.b in one folder would both end in
// a_b and clash.
std::string InputName(const testing::TestParamInfo<TReplayInput>& info)
{
    std::string name = info.param.Folder + "_" + info.param.Name;
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzReplay, testing::ValuesIn(Inputs()), InputName);

// The settings file's, the byte store's and the import's targets: every input keeps its rules.
class FuzzReplayOthers : public testing::TestWithParam<TReplayInput> {};

TEST_P(FuzzReplayOthers, RunsClean)
{
    const TReplayInput& input = GetParam();
    const std::string bytes = ReadTextFile(fs::path(VELMARO_FUZZ_DIR) / input.Folder / input.Name);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The prefix covers both the corpus and the crashes folder of a target. Whatever starts with
    // neither ini- nor import- goes to the byte store's target, so a folder for a new target needs
    // a branch of its own.
    if (StartsWith(input.Folder, "ini-"))
        EXPECT_EQ(RunIniFuzzInput(data, bytes.size()), "");
    else if (StartsWith(input.Folder, "import-")) {
        bool imported = false;
        EXPECT_EQ(RunImportFuzzInput(data, bytes.size(), imported), "");
        // Seeds named fail-... are refused; the others are imported.
        if (input.Folder == "import-corpus") {
            // Comparing the two flags checks both directions: a refused seed without the prefix
            // fails, and so does an imported one with it.
            EXPECT_EQ(imported, !StartsWith(input.Name, "fail-"));
        }
    } else
        EXPECT_EQ(RunStoreFuzzInput(data, bytes.size()), "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzReplayOthers,
                         testing::ValuesIn(Inputs({"ini-corpus", "ini-crashes", "store-corpus",
                                                   "store-crashes", "import-corpus",
                                                   "import-crashes"})),
                         InputName);

// The replay above passes vacuously on an empty folder; the seeds must be there, both kinds.
TEST(FuzzCorpus, HoldsSeedsThatLoadAndSeedsThatFail)
{
    const std::vector<TReplayInput> inputs = Inputs();
    auto count = [&](const char* prefix) {
        return std::count_if(inputs.begin(), inputs.end(), [&](const TReplayInput& i) {
            return i.Folder == "corpus" && StartsWith(i.Name, prefix);
        });
    };
    EXPECT_GE(count("load-"), 10);
    EXPECT_GE(count("fail-"), 10);
    // A missing folder counts as zero inputs and so fails here, though Inputs itself passes over
    // it.
    for (const char* folder : {"ini-corpus", "store-corpus", "import-corpus"})
        EXPECT_GE(Inputs({folder}).size(), 5u) << folder;
}

}  // namespace
