// velmaro-export: models to glTF 2.0 or OBJ, several at once on all cores.
#include "BatchRun.h"
#include "Cores.h"
#include "Errors.h"
#include "Export.h"
#include "FileReplacement.h"
#include "Files.h"
#include "ProgramInfo.h"
#include "ReadingOptions.h"
#include "TerminalText.h"
#include "TextureFile.h"
#include "zeltmdlib.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A usage error stops the run before anything is written; of the rest, a failed export
// outweighs a failed load.
enum TExitStatus : int { esExported = 0, esLoadFailed = 1, esUsage = 2, esExportFailed = 3 };

// What the command line asks for. Parse fills it and main completes it before the batch starts;
// ExportOne then sees it as const, because several exports may read it at once.
struct TCommand {
    TExportOptions Export;
    TSceneOptions Scene;
    std::string OutDir;
    // 0 means that --jobs was not given, which main turns into one job per core. The option itself
    // refuses 0, so the two cases can't be confused.
    unsigned Jobs = 0;
    bool Quiet = false;
    std::vector<std::string> Inputs;
};

enum TOptionGroup { ogOutput, ogReading };

// One row of Options. Apply may be nullptr only when ReadingOptions has a row of the same name,
// because Parse then calls that row's Apply without checking that it was found.
struct TOption {
    const char* Name;
    const char* Value;  // what the value looks like; nullptr for an option without one
    const char* Help;
    TOptionGroup Group;
    bool InSynopsis;
    const char* Range;  // the values taken, named when a value is refused; or nullptr
    // false for a bad value; nullptr for a reading of the format, applied from ReadingOptions
    bool (*Apply)(const std::string& value, TCommand& cmd);
};

// The --jobs row states this limit twice more as text, in its help and in its Range; change all
// three together.
constexpr long MaxJobs = 4096;

// Every option: the usage text, the parse and the options that take a value come from here.
const TOption Options[] = {
    {"--format", "glb|gltf|obj", "the output format (default glb)", ogOutput, true, nullptr,
     [](const std::string& v, TCommand& c) {
         // An unknown word gives no format, so the one already set stays and Parse reports the bad
         // value.
         const auto f = ExportFormatNamed(v);
         if (f)
             c.Export.Format = *f;
         return f.has_value();
     }},
    {"--out-dir", "DIR", "write into DIR (made with its parents when missing)", ogOutput, true,
     nullptr,
     [](const std::string& v, TCommand& c) {
         // An empty folder is refused here because an empty OutDir already means that none was
         // given: main then makes no folder.
         c.OutDir = v;
         return !v.empty();
     }},
    {"--jobs", "N", "export at most N models at once, 1 to 4096 (default: one per core)", ogOutput,
     true, "1 to 4096",
     [](const std::string& v, TCommand& c) {
         return ReadingOptionParts::PickInt(v, 1, MaxJobs, c.Jobs);
     }},
    {"--force", nullptr, "replace outputs that are write-protected", ogOutput, false, nullptr,
     [](const std::string&, TCommand& c) { return c.Export.ReplaceWriteProtected = true; }},
    {"--quiet", nullptr, "no line per exported file", ogOutput, false, nullptr,
     [](const std::string&, TCommand& c) { return c.Quiet = true; }},
    {"--mesh-space", "model|object",
     "vertices stored in model space (default) or relative to their object", ogReading, false,
     nullptr, nullptr},
    {"--bone-ref", "number|index",
     "skin bone lists hold transform object numbers (default) or positions", ogReading, false,
     nullptr, nullptr},
    {"--node-matrix", "world|local",
     "bone pose from WORLDMATRIX (default) or from STATICLOCALMATRIX", ogReading, false, nullptr,
     nullptr},
    {"--skin", "auto|soft|rigid|none", "which skin track binds (default auto: soft, else rigid)",
     ogReading, false, nullptr, nullptr},
    {"--uv-origin", "bottom|top", "where v = 0 lies in the texture (default bottom)", ogReading,
     false, nullptr, nullptr},
    {"--diffuse-row", "0..3", "the material value row that holds the diffuse colour (default 1)",
     ogReading, false, nullptr, nullptr},
    {"--material-base", "N", "the MaterialNumber of the first material (default 0)", ogReading,
     false, nullptr, nullptr},
    {"--pick-boxes", nullptr, "export the meshes of pick boxes too", ogReading, false, nullptr,
     nullptr},
};

std::string OptionWithValue(const TOption& o)
{
    return o.Value ? std::string(o.Name) + ' ' + o.Value : std::string(o.Name);
}

// Builds the usage text from the Options table, so a new row shows up without a change here. Rows
// with InSynopsis also go into the first line, as "[--format glb|gltf|obj] [--out-dir DIR] [--jobs
// N] ".
std::string UsageText()
{
    std::string synopsis;
    for (const TOption& o : Options)
        if (o.InSynopsis)
            synopsis += '[' + OptionWithValue(o) + "] ";
    std::string text = "usage: velmaro-export " + synopsis +
                       "[OPTIONS] FILE...\n"
                       "       velmaro-export --help | --version\n"
                       "Writes each model as FILE.glb (or .gltf with .bin, or .obj with .mtl), "
                       "named after it,\n"
                       "beside it or in DIR. Warnings go to the standard error.\n";
    // One pass over the table per group, so rows of the two groups may be mixed in it; only the
    // order within a group shows in the text.
    for (const TOptionGroup group : {ogOutput, ogReading}) {
        if (group == ogReading)
            text += "Readings of the format (docs/format.md):\n";
        for (const TOption& o : Options) {
            if (o.Group != group)
                continue;
            // Help starts at column 31: "  --quiet" has 9 characters and gets 22 spaces. A left
            // part of 31 or more gets 2 spaces, which also keeps the subtraction from wrapping
            // below zero.
            const std::string left = "  " + OptionWithValue(o);
            text +=
                left + std::string(left.size() < 31 ? 31 - left.size() : 2, ' ') + o.Help + '\n';
        }
    }
    text +=
        "Exit status: 0 exported (warnings allowed), 1 a model failed to load, 3 an export "
        "failed,\n"
        "2 usage. A usage error stops the run before anything is written; otherwise a "
        "failed\n"
        "export (3) outweighs a failed load (1).\n";
    return text;
}

const TOption* OptionNamed(const std::string& name)
{
    for (const TOption& o : Options)
        if (name == o.Name)
            return &o;
    return nullptr;
}

// Empty when the arguments are good; else the complaint.
std::string Parse(int argc, char** argv, TCommand& cmd)
{
    // Turns false at "--"; from then on every argument is a model, even one that starts with a
    // dash.
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" and an empty argument count as models too. The empty test must come before
        // arg[0] is looked at.
        if (!options || arg.empty() || arg[0] != '-' || arg == "-") {
            cmd.Inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options = false;
            continue;
        }
        // Both "--jobs=4" and "--jobs 4" are taken. Without a "=", eq is npos and substr returns
        // the whole argument as the name.
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const TOption* option = OptionNamed(name);
        // An option without a value refuses one: "--quiet=1" is reported as unknown option
        // --quiet.
        if (!option || (!option->Value && eq != std::string::npos))
            return "unknown option " + name;
        std::string value;
        if (!option->Value) {
            // no value
        } else if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < argc) {
            // The next argument is taken whatever it looks like, so "--material-base -1" works;
            // ++i keeps it from being read again as an option or a model.
            value = argv[++i];
        } else {
            return "option " + arg + " needs a value";
        }
        // Rows with their own Apply change the command; the readings go through the shared table
        // into cmd.Scene. A repeated option is simply applied again, so the last value holds.
        const bool good = option->Apply ? option->Apply(value, cmd)
                                        : ReadingOptionNamed(name)->Apply(value, cmd.Scene);
        // Range is added when the row has one: "--jobs 0" gives "bad value for --jobs: 0 (1 to
        // 4096)".
        if (!good)
            return "bad value for " + name + ": " + value +
                   (option->Range ? std::string(" (") + option->Range + ')' : std::string());
    }
    if (cmd.Inputs.empty())
        return "no model named";
    return {};
}

// The result of one model, kept until PrintOutcome reports it. Error is set only when Status is
// not esExported; Warnings are filled only after ExportScene has returned.
struct TOutcome {
    TExitStatus Status = esExported;
    std::string Output;
    std::vector<std::string> Warnings;
    std::string Error;
};

// Loads and exports one model, turning each std::exception from the load, the scene or the export
// into a status and a message, so one bad model does not stop the others. It prints nothing, as
// jobs may run side by side.
TOutcome ExportOne(const TCommand& cmd, const std::string& input)
{
    TOutcome outcome;
    outcome.Output = ExportFileName(input, cmd.OutDir, cmd.Export.Format);
    TTmd tmd;
    try {
        // A missing file is thrown to the handler just below, so it counts as a failed load (1)
        // and not as a usage error.
        if (!FileExists(input))
            throw EFOpenError(input);
        tmd.LoadFromFile(input);
    } catch (const std::exception& e) {
        outcome.Status = esLoadFailed;
        outcome.Error = ErrorText(e);
        return outcome;
    }
    // A second try block, so that whatever fails once the model is loaded counts as a failed
    // export (3), building the scene included.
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

// Warnings and failures go to stderr even when quiet; quiet drops only the success line on stdout.
// Names and messages pass through TerminalText first, since they can hold text from outside the
// program.
void PrintOutcome(const std::string& input, const TOutcome& outcome, bool quiet)
{
    const std::string shownInput = TerminalText(input);
    for (const std::string& w : outcome.Warnings)
        std::fprintf(stderr, "%s: warning: %s\n", shownInput.c_str(), TerminalText(w).c_str());
    if (outcome.Status == esLoadFailed)
        std::fprintf(stderr, "%s: cannot load: %s\n", shownInput.c_str(),
                     TerminalText(outcome.Error).c_str());
    else if (outcome.Status == esExportFailed)
        std::fprintf(stderr, "%s: export failed: %s\n", shownInput.c_str(),
                     TerminalText(outcome.Error).c_str());
    else if (!quiet)
        std::fprintf(stdout, "%s -> %s (%zu warning%s)\n", shownInput.c_str(),
                     TerminalText(outcome.Output).c_str(), outcome.Warnings.size(),
                     outcome.Warnings.size() == 1 ? "" : "s");
    // stdout may be buffered while stderr is not; flushing after each model keeps the lines in
    // order when both go to the same place.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string usage = UsageText();
    // Comes before Parse, whose table has no --help or --version and would refuse them as unknown
    // options.
    if (const auto status = AnswerHelpOrVersion(argc, argv, "velmaro-export", usage))
        return *status;
    TCommand cmd;
    if (const std::string complaint = Parse(argc, argv, cmd); !complaint.empty()) {
        std::fprintf(stderr, "velmaro-export: %s\n%s", TerminalText(complaint).c_str(),
                     usage.c_str());
        return esUsage;
    }
    // Two inputs that would write the same file are refused before anything is written.
    std::map<std::string, std::string> byOutput;
    for (const std::string& input : cmd.Inputs) {
        // weakly_canonical also takes paths that do not exist yet, and brings different spellings
        // of one path, such as "x/../m.glb" and "m.glb", to the same key.
        const std::string out =
            std::filesystem::weakly_canonical(ExportFileName(input, cmd.OutDir, cmd.Export.Format))
                .string();
        // emplace leaves an existing entry alone, so it->second is the earlier input that claimed
        // this output. Naming the same model twice is refused here as well.
        if (const auto [it, added] = byOutput.emplace(out, input); !added) {
            std::fprintf(stderr, "velmaro-export: %s and %s would both be written to %s\n",
                         TerminalText(it->second).c_str(), TerminalText(input).c_str(),
                         TerminalText(out).c_str());
            return esUsage;
        }
    }
    if (!cmd.OutDir.empty()) {
        std::error_code ec;
        // A folder that is already there sets no error but returns false, so ec is tested and not
        // the return value.
        std::filesystem::create_directories(cmd.OutDir, ec);
        if (ec) {
            std::fprintf(stderr, "velmaro-export: %s: cannot make the folder (%s)\n",
                         TerminalText(cmd.OutDir).c_str(), ec.message().c_str());
            return esExportFailed;
        }
    }
    // No export replaces a model of the run, whatever its name.
    for (const std::string& input : cmd.Inputs)
        if (const auto id = FileIdentity(input))
            cmd.Export.Inputs.push_back({*id, input});
    RemoveReplacementsOnSignals();
    // Every ExportOne reaches this one object through cmd.Scene, so it has to live until RunBatch
    // returns.
    TTextureFolders folders;
    cmd.Scene.TextureFolders = &folders;

    const std::size_t total = cmd.Inputs.size();
    // Sized in advance, so each job writes to its own element and the vector never moves while
    // others are working.
    std::vector<TOutcome> outcomes(total);
    TProgressLine progress(stderr);
    int status = esExported;
    RunBatch(
        total, cmd.Jobs ? cmd.Jobs : UsableCores(),
        [&](std::size_t i) { outcomes[i] = ExportOne(cmd, cmd.Inputs[i]); },
        [&](std::size_t i) {
            // The progress line is taken away first, so that the report does not land on the same
            // terminal line.
            progress.Clear();
            PrintOutcome(cmd.Inputs[i], outcomes[i], cmd.Quiet);
            // The values of TExitStatus are ordered by weight, so the largest wins: one failed
            // load (1) and one failed export (3) end as 3.
            status = std::max(status, int(outcomes[i].Status));
            // Frees the warnings and texts once printed, so a long run does not hold them all to
            // the end.
            outcomes[i] = {};
            // No progress for a single model or after the last index, where nothing would clear
            // the line again.
            if (total > 1 && i + 1 < total)
                progress.Show("[" + std::to_string(i + 1) + "/" + std::to_string(total) + "] " +
                              TerminalText(ExtractFileName(cmd.Inputs[i])));
        });
    return status;
}
