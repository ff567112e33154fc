// velmaro-export: models to glTF 2.0 or OBJ, several at once on all cores.
#include "Errors.h"
#include "Export.h"
#include "FileReplacement.h"
#include "Files.h"
#include "ProgramInfo.h"
#include "TerminalText.h"
#include "TextureFile.h"
#include "zeltmdlib.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum TExitStatus : int { esExported = 0, esLoadFailed = 1, esUsage = 2, esExportFailed = 3 };

constexpr std::string_view Usage =
    "usage: velmaro-export [--format glb|gltf|obj] [--out-dir DIR] [--jobs N] [OPTIONS] FILE...\n"
    "       velmaro-export --help | --version\n"
    "Writes each model as FILE.glb (or .gltf with .bin, or .obj with .mtl), named after it,\n"
    "beside it or in DIR. Warnings go to the standard error.\n"
    "Readings of the format (docs/format.md):\n"
    "  --mesh-space model|object    vertices stored in model space (default) or relative to their object\n"
    "  --bone-ref number|index      skin bone lists hold transform object numbers (default) or positions\n"
    "  --node-matrix world|local    bone pose from WORLDMATRIX (default) or from STATICLOCALMATRIX\n"
    "  --skin auto|soft|rigid|none  which skin track binds (default auto: soft, else rigid)\n"
    "  --uv-origin bottom|top       where v = 0 lies in the texture (default bottom)\n"
    "  --diffuse-row 0..3           the material value row that holds the diffuse colour (default 1)\n"
    "  --material-base N            the MaterialNumber of the first material (default 0)\n"
    "  --pick-boxes                 export the meshes of pick boxes too\n"
    "  --force                      replace outputs that are write-protected\n"
    "  --quiet                      no line per exported file\n"
    "Exit status: 0 exported (warnings allowed), 1 a model failed to load, 3 an export failed,\n"
    "2 usage.\n";

struct TCommand {
    TExportOptions Export;
    TSceneOptions Scene;
    std::string OutDir;
    unsigned Jobs = 0;
    bool Quiet = false;
    std::vector<std::string> Inputs;
};

template <class T>
bool Pick(const std::string& value, std::initializer_list<std::pair<const char*, T>> choices,
          T& out)
{
    for (const auto& [name, v] : choices)
        if (value == name) {
            out = v;
            return true;
        }
    return false;
}

bool ParseInt(const std::string& text, long low, long high, long& out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || v < low || v > high)
        return false;
    out = v;
    return true;
}

// Empty when the arguments are good; else the complaint.
std::string Parse(int argc, char** argv, TCommand& cmd)
{
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!options || arg.empty() || arg[0] != '-' || arg == "-") {
            cmd.Inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options = false;
            continue;
        }
        if (arg == "--pick-boxes") {
            cmd.Scene.PickBoxes = true;
            continue;
        }
        if (arg == "--quiet") {
            cmd.Quiet = true;
            continue;
        }
        if (arg == "--force") {
            cmd.Export.ReplaceWriteProtected = true;
            continue;
        }
        std::string name = arg, value;
        const auto eq = arg.find('=');
        if (eq != std::string::npos)
            name = arg.substr(0, eq);
        static const std::set<std::string> valued = {
            "--format",      "--out-dir", "--jobs",      "--mesh-space",  "--bone-ref",
            "--node-matrix", "--skin",    "--uv-origin", "--diffuse-row", "--material-base"};
        if (!valued.count(name))
            return "unknown option " + name;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return "option " + arg + " needs a value";
        }
        bool good = true;
        long number = 0;
        if (name == "--format") {
            const auto f = ExportFormatNamed(value);
            good = f.has_value();
            if (f)
                cmd.Export.Format = *f;
        } else if (name == "--out-dir") {
            cmd.OutDir = value;
            good = !value.empty();
        } else if (name == "--jobs") {
            good = ParseInt(value, 1, 4096, number);
            cmd.Jobs = unsigned(number);
        } else if (name == "--mesh-space") {
            good = Pick(value, {{"model", msModel}, {"object", msObject}}, cmd.Scene.MeshSpace);
        } else if (name == "--bone-ref") {
            good = Pick(value, {{"number", brNumber}, {"index", brIndex}}, cmd.Scene.BoneReference);
        } else if (name == "--node-matrix") {
            good = Pick(value, {{"world", nmWorld}, {"local", nmLocal}}, cmd.Scene.NodeMatrix);
        } else if (name == "--skin") {
            good = Pick(value,
                        {{"auto", ssAuto}, {"soft", ssSoft}, {"rigid", ssRigid}, {"none", ssNone}},
                        cmd.Scene.SkinSource);
        } else if (name == "--uv-origin") {
            good = Pick(value, {{"bottom", uoBottomLeft}, {"top", uoTopLeft}}, cmd.Scene.UvOrigin);
        } else if (name == "--diffuse-row") {
            good = ParseInt(value, 0, 3, number);
            cmd.Scene.DiffuseRow = int(number);
        } else if (name == "--material-base") {
            good = ParseInt(value, -1000000, 1000000, number);
            cmd.Scene.MaterialBase = int(number);
        }
        if (!good)
            return "bad value for " + name + ": " + value;
    }
    if (cmd.Inputs.empty())
        return "no model named";
    return {};
}

struct TOutcome {
    TExitStatus Status = esExported;
    std::string Output;
    std::vector<std::string> Warnings;
    std::string Error;
};

TOutcome ExportOne(const TCommand& cmd, const std::string& input)
{
    TOutcome outcome;
    outcome.Output = ExportFileName(input, cmd.OutDir, cmd.Export.Format);
    TTmd tmd;
    try {
        if (!FileExists(input))
            throw EFOpenError(input);
        tmd.LoadFromFile(input);
    } catch (const std::exception& e) {
        outcome.Status = esLoadFailed;
        outcome.Error = ErrorText(e);
        return outcome;
    }
    try {
        const TScene scene = BuildScene(tmd, input, cmd.Scene);
        const TExportResult result = ExportScene(scene, outcome.Output, cmd.Export);
        outcome.Warnings = result.Report.Lines();
    } catch (const EOutputWriteProtected& e) {
        outcome.Status = esExportFailed;
        outcome.Error = e.Message() + "; --force replaces it";
    } catch (const EExportError& e) {
        outcome.Status = esExportFailed;
        outcome.Error = e.Message();
    } catch (const std::exception& e) {
        outcome.Status = esExportFailed;
        outcome.Error = outcome.Output + ": " + ErrorText(e);
    }
    return outcome;
}

// Prints outcomes as they arrive and keeps one progress line at the bottom of a terminal.
class TPrinter {
public:
    TPrinter(std::size_t total, bool quiet)
        : FTotal(total), FQuiet(quiet), FProgress(total > 1 && ::isatty(2))
    {}

    void Done(const std::string& input, const TOutcome& outcome)
    {
        std::lock_guard lock(FMutex);
        ++FDone;
        ClearProgress();
        const std::string shownInput = TerminalText(input);
        for (const std::string& w : outcome.Warnings)
            std::fprintf(stderr, "%s: warning: %s\n", shownInput.c_str(), TerminalText(w).c_str());
        if (outcome.Status == esLoadFailed)
            std::fprintf(stderr, "%s: cannot load: %s\n", shownInput.c_str(),
                         TerminalText(outcome.Error).c_str());
        else if (outcome.Status == esExportFailed)
            std::fprintf(stderr, "%s: export failed: %s\n", shownInput.c_str(),
                         TerminalText(outcome.Error).c_str());
        else if (!FQuiet)
            std::fprintf(stdout, "%s -> %s (%zu warning%s)\n", shownInput.c_str(),
                         TerminalText(outcome.Output).c_str(), outcome.Warnings.size(),
                         outcome.Warnings.size() == 1 ? "" : "s");
        std::fflush(stdout);
        if (FProgress && FDone < FTotal)
            std::fprintf(stderr, "[%zu/%zu] %s", FDone, FTotal,
                         TerminalText(ExtractFileName(input)).c_str());
        std::fflush(stderr);
    }

private:
    void ClearProgress()
    {
        if (FProgress)
            std::fputs("\r\033[K", stderr);
    }

    std::mutex FMutex;
    std::size_t FTotal, FDone = 0;
    bool FQuiet, FProgress;
};

}  // namespace

int main(int argc, char** argv)
{
    if (const auto status = AnswerHelpOrVersion(argc, argv, "velmaro-export", Usage))
        return *status;
    TCommand cmd;
    if (const std::string complaint = Parse(argc, argv, cmd); !complaint.empty()) {
        std::fprintf(stderr, "velmaro-export: %s\n%s", TerminalText(complaint).c_str(),
                     Usage.data());
        return esUsage;
    }
    // Two inputs that would write the same file are refused before anything is written.
    std::map<std::string, std::string> byOutput;
    for (const std::string& input : cmd.Inputs) {
        const std::string out =
            std::filesystem::weakly_canonical(ExportFileName(input, cmd.OutDir, cmd.Export.Format))
                .string();
        if (const auto [it, added] = byOutput.emplace(out, input); !added) {
            std::fprintf(stderr, "velmaro-export: %s and %s would both be written to %s\n",
                         TerminalText(it->second).c_str(), TerminalText(input).c_str(),
                         TerminalText(out).c_str());
            return esUsage;
        }
    }
    // No export replaces a model of the run, whatever its name.
    for (const std::string& input : cmd.Inputs)
        if (const auto id = FileIdentity(input))
            cmd.Export.Inputs.push_back({*id, input});
    RemoveReplacementsOnSignals();
    TTextureFolders folders;
    cmd.Scene.TextureFolders = &folders;

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned jobs = std::min<std::size_t>(cmd.Jobs ? cmd.Jobs : cores, cmd.Inputs.size());
    std::vector<TOutcome> outcomes(cmd.Inputs.size());
    std::atomic<std::size_t> next{0};
    TPrinter printer(cmd.Inputs.size(), cmd.Quiet);
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < cmd.Inputs.size();) {
            outcomes[i] = ExportOne(cmd, cmd.Inputs[i]);
            printer.Done(cmd.Inputs[i], outcomes[i]);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < jobs; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();

    // A failed export outweighs a failed load.
    int status = esExported;
    for (const TOutcome& o : outcomes)
        status = std::max(status, int(o.Status));
    return status;
}
