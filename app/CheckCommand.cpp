/*
 * Turns the names on the command line into a list of model files, checks them on a pool of threads
 * and reports in input order. CheckInputs sorts the names into files, missing names and skipped
 * paths; CheckFiles runs CheckOne on the workers and passes the reports back on the calling
 * thread. RunCheck joins these: it stops early on a missing name, adds up a TSummary as the
 * reports arrive, writes text or JSON, and derives the exit status from errors, skipped paths and
 * failed writes.
 */
#include "CheckCommand.h"

#include "BatchRun.h"
#include "Errors.h"
#include "Files.h"
#include "JsonWriter.h"
#include "TerminalText.h"
#include "zeltmdlib.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool IsModelFile(const fs::path& path)
{
    std::string ext = path.extension().string();
    // Changes ASCII letters only, so the result does not depend on the locale: ".tmd" and ".Tmd"
    // both become ".TMD".
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
        return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c);
    });
    return ext == ".TMD" || ext == ".PRT";
}

// Runs on a worker thread. A standard exception becomes a finding of its own, since one that
// escaped would end the whole batch in RunBatch; a file that fails to check thus counts as a file
// with an error.
TCheckReport CheckOne(const std::string& fileName)
{
    try {
        TTmd tmd;
        TCheckReport report = CheckModelFile(tmd, fileName);
        // The chunks go with tmd.
        for (TCheckFinding& finding : report.Findings)
            finding.Chunk = nullptr;
        return report;
    } catch (const std::exception& e) {
        TCheckReport report;
        report.FileName = fileName;
        report.Findings.push_back({"check-failed", svError, ErrorText(e), "", 0, nullptr});
        return report;
    }
}

struct TSummary {
    std::size_t Files = 0;
    std::size_t Skipped = 0;  // files and folders that could not be searched or read
    std::size_t FilesWithErrors = 0;
    // Indexed by severity, so the values of TCheckSeverity used in findings must stay within 0 to
    // 2.
    int Counts[3] = {0, 0, 0};
    // The key puts the severity number first, so the summary lists codes grouped by severity and
    // sorted by name within it.
    std::map<std::pair<int, std::string>, int> ByCode;  // (severity, code) -> findings

    // A report with three errors raises Counts[svError] by 3 but FilesWithErrors by 1.
    void Add(const TCheckReport& report)
    {
        ++Files;
        if (report.Count(svError) > 0)
            ++FilesWithErrors;
        for (const TCheckFinding& f : report.Findings) {
            ++Counts[f.Severity];
            ++ByCode[{f.Severity, f.Code}];
        }
    }
};

std::string Plural(int n, const char* one, const char* many)
{
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

// Gives, for example, "3 files checked: 1 error, 0 warnings, 2 infos; 1 file with errors", then
// one line per code. The parts about files with errors and files not checked appear only when
// their counts are above zero.
void WriteSummaryText(std::string& out, const TSummary& summary)
{
    out += Plural(int(summary.Files), "file", "files") +
           " checked: " + Plural(summary.Counts[svError], "error", "errors") + ", " +
           Plural(summary.Counts[svWarning], "warning", "warnings") + ", " +
           Plural(summary.Counts[svInfo], "info", "infos");
    if (summary.FilesWithErrors > 0)
        out += "; " + Plural(int(summary.FilesWithErrors), "file", "files") + " with errors";
    if (summary.Skipped > 0)
        out += "; " + std::to_string(summary.Skipped) + " not checked";
    out += '\n';
    for (const auto& [key, count] : summary.ByCode)
        out += "  " + std::to_string(count) + ' ' + SeverityName(TCheckSeverity(key.first)) + '[' +
               key.second + "]\n";
}

void WriteReportJson(TJsonWriter& w, const TCheckReport& report)
{
    w.BeginObject();
    w.Key("uri");
    w.String(report.FileName);
    w.Key("issues");
    w.BeginObject();
    w.Key("numErrors");
    w.Int(report.Count(svError));
    w.Key("numWarnings");
    w.Int(report.Count(svWarning));
    w.Key("numInfos");
    w.Int(report.Count(svInfo));
    w.Key("numHints");
    // A constant, as findings are counted in three severities and none of them is a hint.
    w.Int(0);
    w.Key("messages");
    w.BeginArray();
    for (const TCheckFinding& f : report.Findings) {
        w.BeginObject();
        w.Key("code");
        w.String(f.Code);
        w.Key("message");
        w.String(f.Message);
        w.Key("severity");
        // Written as the number of the enum value, so renumbering TCheckSeverity would change the
        // output.
        w.Int(f.Severity);
        w.Key("path");
        w.String(f.Path);
        w.Key("offset");
        w.Int(f.Offset);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    w.EndObject();
}

bool WriteAll(std::FILE* f, const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

}  // namespace

namespace {

// Every model file in and below folder, and what could not be searched or read there. Links
// to folders are not followed, as a search of a tree does not.
void SearchFolder(const std::string& top, std::vector<std::string>& found,
                  std::vector<TSkipped>& skipped)
{
    // An explicit stack, so deep nesting does not use up the call stack. It yields folders in no
    // useful order, which is why CheckInputs sorts the results.
    std::vector<fs::path> folders{fs::path(top)};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        // A failed increment ends the loop through ec. Files found up to then stay in the list,
        // and the folder is also reported as skipped.
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            std::error_code statError;
            // Looks at the entry itself, not at a link's target. A folder named "old.tmd" is
            // therefore searched, while a link of that name to a folder fails the regular file
            // test below and is skipped; a link to a regular file is taken.
            if (it->symlink_status(statError).type() == fs::file_type::directory) {
                folders.push_back(it->path());
            } else if (IsModelFile(it->path())) {
                if (it->is_regular_file(statError))
                    found.push_back(it->path().string());
                else
                    skipped.push_back({it->path().string(), WhatIsNotAFile(it->path().string())});
            }
        }
        if (ec)
            skipped.push_back({folder.string(), "cannot be searched (" + ec.message() + ")"});
    }
}

}  // namespace

TCheckInputs CheckInputs(const std::vector<std::string>& names)
{
    TCheckInputs inputs;
    for (const std::string& name : names) {
        std::error_code ec;
        // Follows links, so a linked folder is searched when it is named directly, unlike one met
        // inside a folder.
        if (fs::is_directory(name, ec)) {
            std::vector<std::string> found;
            std::vector<TSkipped> skipped;
            SearchFolder(name, found, skipped);
            // Sorted per name given, so the order of the names themselves is kept. Nothing removes
            // duplicates: a file named directly and also found in a named folder is checked twice.
            std::sort(found.begin(), found.end());
            std::sort(skipped.begin(), skipped.end(),
                      [](const TSkipped& a, const TSkipped& b) { return a.Path < b.Path; });
            inputs.Files.insert(inputs.Files.end(), found.begin(), found.end());
            inputs.Skipped.insert(inputs.Skipped.end(), skipped.begin(), skipped.end());
        } else if (fs::is_regular_file(name, ec)) {
            // A file named directly is taken whatever its extension.
            inputs.Files.push_back(name);
        } else {
            inputs.Missing.push_back(name);
        }
    }
    return inputs;
}

void CheckFiles(const std::vector<std::string>& files, unsigned threads,
                const std::function<void(std::size_t index, TCheckReport& report)>& onReport)
{
    // Sized before the threads start, so each worker fills its own slot without a lock and no slot
    // moves. The mutex in RunBatch makes a slot's contents visible before it is read here.
    std::vector<std::optional<TCheckReport>> done(files.size());
    RunBatch(
        files.size(), threads ? threads : UsableCores(),
        [&](std::size_t i) { done[i] = CheckOne(files[i]); },
        [&](std::size_t i) {
            TCheckReport report = std::move(*done[i]);
            // Frees the slot as soon as its report is handed on; reports that finish behind a slow
            // file stay in memory until its turn comes.
            done[i].reset();
            onReport(i, report);
        });
}

void WriteCheckText(std::string& out, const TCheckReport& report)
{
    // A report without findings adds nothing, which RunCheck uses to leave the progress line
    // alone.
    for (const TCheckFinding& f : report.Findings) {
        AppendTerminalText(out, report.FileName);
        out += ':' + HexOffset(f.Offset) + ": " + SeverityName(f.Severity) + '[' + f.Code + "]: ";
        AppendTerminalText(out, f.Message);
        if (!f.Path.empty()) {
            out += " (";
            AppendTerminalText(out, f.Path);
            out += ')';
        }
        out += '\n';
    }
}

int RunCheck(const std::vector<std::string>& names, bool json, std::FILE* out, std::FILE* err)
{
    const TCheckInputs inputs = CheckInputs(names);
    const std::vector<std::string>& files = inputs.Files;
    // One missing name stops the command before any file is checked, even when the other names are
    // good. Missing names are all listed first.
    if (names.empty() || !inputs.Missing.empty()) {
        for (const std::string& name : inputs.Missing) {
            const std::string what = WhatIsNotAFile(name);
            std::fprintf(err, "velmaro-dump: %s: %s\n", TerminalText(name).c_str(),
                         what == "no such file" ? "no such file or folder" : what.c_str());
        }
        if (names.empty())
            std::fputs("usage: velmaro-dump --check [--json] FILE|FOLDER...\n", err);
        return 2;
    }

    // Named before the run, so that no clean summary hides what was left out.
    for (const TSkipped& skipped : inputs.Skipped)
        std::fprintf(err, "velmaro-dump: %s: %s; not checked\n", TerminalText(skipped.Path).c_str(),
                     TerminalText(skipped.Reason).c_str());

    TSummary summary;
    summary.Skipped = inputs.Skipped.size();
    bool written = true;
    {
        // The block around this ends before the summary is written, so the destructor has erased
        // the progress line by then.
        TProgressLine progress(err);
        std::optional<TJsonWriter> w;
        if (json) {
            w.emplace(out);
            w->BeginObject();
            w->Key("validator");
            w->String("velmaro-dump --check");
            w->Key("files");
            w->BeginArray();
        }
        std::string text;
        // Called on this thread, one report at a time, so the summary, the text buffer and written
        // need no lock.
        CheckFiles(files, 0, [&](std::size_t index, TCheckReport& report) {
            summary.Add(report);
            if (json) {
                WriteReportJson(*w, report);
            } else {
                text.clear();
                WriteCheckText(text, report);
                if (!text.empty()) {
                    progress.Clear();
                    // The old value comes last, so the write is still tried after an earlier
                    // failure, and a later success cannot hide that failure. The flush brings the
                    // findings out before the progress line is drawn again.
                    written = WriteAll(out, text) && std::fflush(out) == 0 && written;
                }
            }
            progress.Show("velmaro-dump: checked " + std::to_string(index + 1) + " of " +
                          std::to_string(files.size()) + " files");
        });
        if (json) {
            w->EndArray();
            // The member is left out when nothing was skipped, so readers must not expect it.
            if (!inputs.Skipped.empty()) {
                w->Key("skipped");
                w->BeginArray();
                for (const TSkipped& skipped : inputs.Skipped) {
                    w->BeginObject();
                    w->Key("uri");
                    w->String(skipped.Path);
                    w->Key("reason");
                    w->String(skipped.Reason);
                    w->EndObject();
                }
                w->EndArray();
            }
            // The totals follow the files because the reports are written as they arrive and the
            // sums are known only now.
            w->Key("numErrors");
            w->Int(summary.Counts[svError]);
            w->Key("numWarnings");
            w->Int(summary.Counts[svWarning]);
            w->Key("numInfos");
            w->Int(summary.Counts[svInfo]);
            w->EndObject();
            written = w->Finish() && written;
        }
    }
    if (!json) {
        std::string text;
        WriteSummaryText(text, summary);
        written = WriteAll(out, text) && std::fflush(out) == 0 && written;
    }
    if (!written) {
        std::fprintf(err, "velmaro-dump: cannot write the output: %s\n", std::strerror(errno));
        return 2;
    }
    // Outranks the errors: with something skipped the status is 2 even if errors were found.
    if (!inputs.Skipped.empty())
        return 2;
    // Warnings and infos do not count: five warnings and no error give 0.
    return summary.Counts[svError] > 0 ? 1 : 0;
}
