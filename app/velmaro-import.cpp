// velmaro-import: the meshes of a glTF file put back into a copy of the model they came from.
#include "FileReplacement.h"
#include "Import.h"
#include "ProgramInfo.h"
#include "ReadingOptions.h"
#include "TerminalText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// Parses the command line, has ImportModel do the work, and turns the outcome into messages and an
// exit status. Parse fills one TCommand, sending the reading options into the scene options inside
// Import, and hands back a complaint that stops main before any model is touched. ImportModel
// fills a report and signals failure by throwing, so main keeps status, error and report outside
// the try block and prints from them afterwards. The summary goes to standard output; complaints,
// progress, warnings and errors go to standard error.
enum TExitStatus : int { esImported = 0, esLoadFailed = 1, esUsage = 2, esImportFailed = 3 };

constexpr std::string_view Usage =
    "usage: velmaro-import [OPTIONS] BASE.TMD EDITED.glb|EDITED.gltf -o OUT.TMD\n"
    "       velmaro-import --help | --version\n"
    "Writes OUT: the base model (.TMD or .PRT) with the meshes of the glTF put in place of the\n"
    "base's meshes of the same names; everything else keeps the base's bytes. Give the options\n"
    "the model was exported with (docs/format.md):\n"
    "  --mesh-space model|object    vertices stored in model space (default) or relative to their object\n"
    "  --bone-ref number|index      skin bone lists hold transform object numbers (default) or positions\n"
    "  --node-matrix world|local    bone pose from WORLDMATRIX (default) or from STATICLOCALMATRIX\n"
    "  --skin auto|soft|rigid|none  which skin track binds (default auto: soft, else rigid)\n"
    "  --uv-origin bottom|top       where v = 0 lies in the texture (default bottom)\n"
    "  --diffuse-row 0..3           taken for the export's sake; colours keep the base's bytes\n"
    "  --material-base N            the MaterialNumber of the first material (default 0)\n"
    "  --pick-boxes                 the meshes of pick boxes were exported too\n"
    "  -o, --output OUT             the new model (never BASE or EDITED)\n"
    "  --force                      replace OUT even when it is write-protected\n"
    "  --quiet                      no summary of the meshes\n"
    "Exit status: 0 imported (warnings allowed), 1 an input failed to load, 3 the import failed\n"
    "(nothing written), 2 usage.\n";

// Inputs keeps the order of the command line: the base model at 0, the glTF at 1. Parse accepts
// exactly two, and main indexes them on the strength of that.
struct TCommand {
    TImportOptions Import;
    std::string Output;
    bool Quiet = false;
    std::vector<std::string> Inputs;
};

// Empty when the arguments are good; else the complaint.
std::string Parse(int argc, char** argv, TCommand& cmd)
{
    TSceneOptions& scene = cmd.Import.Scene;
    // Turns false at "--", after which an argument with a leading dash is an input too, as in "--
    // -a.TMD b.glb".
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
        if (arg == "--quiet") {
            cmd.Quiet = true;
            continue;
        }
        if (arg == "--force") {
            cmd.Import.ReplaceWriteProtected = true;
            continue;
        }
        std::string name = arg, value;
        const auto eq = arg.find('=');
        // Splits at the first '=' only, so "--output=a=b.TMD" names the file "a=b.TMD".
        if (eq != std::string::npos)
            name = arg.substr(0, eq);
        if (name == "-o")
            name = "--output";
        const TReadingOption* reading = ReadingOptionNamed(name);
        // An option without a value that is given one, as "--pick-boxes=1", is not applied here
        // and ends as an unknown option below.
        if (reading && !reading->Value && eq == std::string::npos) {
            reading->Apply({}, scene);
            continue;
        }
        // Past this check the name is --output or reading is set and takes a value, so the Apply
        // call below cannot meet a null pointer.
        if (name != "--output" && !(reading && reading->Value))
            return "unknown option " + name;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < argc) {
            // The next argument is the value whatever it looks like: "-o --quiet" names the output
            // "--quiet".
            value = argv[++i];
        } else {
            return "option " + arg + " needs a value";
        }
        bool good = true;
        if (name == "--output") {
            // A repeated option overwrites the earlier one, so the last -o counts.
            cmd.Output = value;
            good = !value.empty();
        } else {
            good = reading->Apply(value, scene);
        }
        if (!good)
            return "bad value for " + name + ": " + value;
    }
    // Counted only after the loop, since options may also follow the inputs.
    if (cmd.Inputs.size() != 2)
        return "a base model and a glTF file are needed";
    if (cmd.Output.empty())
        return "no output named (-o OUT)";
    return {};
}

void PrintList(const char* what, const std::vector<std::string>& names)
{
    std::string line = what;
    line += names.empty() ? " none" : "";
    for (std::size_t i = 0; i < names.size(); ++i) {
        line += i ? ", " : " ";
        AppendTerminalText(line, names[i]);
    }
    std::printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes before Parse, which would complain about the missing inputs.
    if (const auto status = AnswerHelpOrVersion(argc, argv, "velmaro-import", Usage))
        return *status;
    TCommand cmd;
    if (const std::string complaint = Parse(argc, argv, cmd); !complaint.empty()) {
        std::fprintf(stderr, "velmaro-import: %s\n%s", TerminalText(complaint).c_str(),
                     Usage.data());
        return esUsage;
    }
    // A terminating signal leaves no half-written model behind.
    RemoveReplacementsOnSignals();
    const std::string& base = cmd.Inputs[0];
    // One progress line on a terminal, for inputs big enough to wait for.
    bool shown = false;
    if (::isatty(2))
        cmd.Import.Progress = [&shown](std::uint64_t done, std::uint64_t total) {
            // Totals below 64 MiB (67108864 bytes) show no progress.
            if (total < (std::uint64_t(64) << 20))
                return;
            // Returns to the line's start and erases it, so a shorter text leaves no remains of a
            // longer one.
            std::fprintf(stderr, "\r\033[Kwriting %llu of %llu MB",
                         static_cast<unsigned long long>(done >> 20),
                         static_cast<unsigned long long>(total >> 20));
            std::fflush(stderr);
            shown = true;
        };
    TImportReport report;
    int status = esImported;
    std::string error;
    // A file that cannot be loaded is named itself, the glTF as much as the base.
    std::string atFault = base;
    try {
        ImportModel(base, cmd.Inputs[1], cmd.Output, cmd.Import, report);
    } catch (const EImportError& e) {
        // Only ifLoad gives 1; every other failure, a write-protected output included, gives 3.
        status = e.Failure() == ifLoad ? esLoadFailed : esImportFailed;
        error = e.Message();
        // The file is printed in front of the error, so the bare reason replaces the full message.
        if (status == esLoadFailed && !e.File().empty()) {
            atFault = e.File();
            error = e.Reason();
        }
        if (e.Failure() == ifWriteProtected)
            error += "; --force replaces it";
    } catch (const std::exception& e) {
        status = esImportFailed;
        error = cmd.Output + ": " + e.what();
    }
    // Clears the progress line, which has no newline, before other messages would run on after it.
    if (shown)
        std::fputs("\r\033[K", stderr);
    const std::string shownBase = TerminalText(base);
    // Printed even when the import failed or --quiet was given.
    for (const std::string& w : report.Warnings)
        std::fprintf(stderr, "%s: warning: %s\n", shownBase.c_str(), TerminalText(w).c_str());
    if (status != esImported) {
        std::fprintf(stderr, "%s: %s: %s\n", TerminalText(atFault).c_str(),
                     status == esLoadFailed ? "cannot load" : "import failed",
                     TerminalText(error).c_str());
        return status;
    }
    if (!cmd.Quiet) {
        PrintList("replaced:", report.Replaced);
        PrintList("unchanged:", report.Unchanged);
        PrintList("kept (not in the glTF):", report.Kept);
        PrintList("left out (not in the base):", report.LeftOut);
        std::printf("%s -> %s (%zu warning%s)\n", shownBase.c_str(),
                    TerminalText(cmd.Output).c_str(), report.Warnings.size(),
                    report.Warnings.size() == 1 ? "" : "s");
    }
    return esImported;
}
