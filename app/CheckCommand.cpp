#include "CheckCommand.h"

#include "Errors.h"
#include "JsonWriter.h"
#include "TerminalText.h"
#include "zeltmdlib.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sched.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

bool IsModelFile(const fs::path& path)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
        return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c);
    });
    return ext == ".TMD" || ext == ".PRT";
}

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

// The progress line on a terminal, rewritten in place.
class TProgressLine {
public:
    TProgressLine(std::FILE* err, std::size_t total)
        : FErr(err), FTotal(total), FShown(isatty(fileno(err)) == 1)
    {}
    ~TProgressLine()
    {
        if (FShown && FWritten)
            std::fputs("\r\033[K", FErr);
    }
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    // Before other output to the terminal.
    void Clear()
    {
        if (FShown && FWritten)
            std::fputs("\r\033[K", FErr);
        FWritten = false;
    }

    void Show(std::size_t done)
    {
        if (!FShown)
            return;
        std::fprintf(FErr, "\r\033[Kvelmaro-dump: checked %zu of %zu files", done, FTotal);
        std::fflush(FErr);
        FWritten = true;
    }

private:
    std::FILE* FErr;
    std::size_t FTotal;
    bool FShown;
    bool FWritten = false;
};

struct TSummary {
    std::size_t Files = 0;
    std::size_t FilesWithErrors = 0;
    int Counts[3] = {0, 0, 0};
    std::map<std::pair<int, std::string>, int> ByCode;  // (severity, code) -> findings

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

void WriteSummaryText(std::string& out, const TSummary& summary)
{
    out += Plural(int(summary.Files), "file", "files") +
           " checked: " + Plural(summary.Counts[svError], "error", "errors") + ", " +
           Plural(summary.Counts[svWarning], "warning", "warnings") + ", " +
           Plural(summary.Counts[svInfo], "info", "infos");
    if (summary.FilesWithErrors > 0)
        out += "; " + Plural(int(summary.FilesWithErrors), "file", "files") + " with errors";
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

std::vector<std::string> CheckInputs(const std::vector<std::string>& names,
                                     std::vector<std::string>& missing)
{
    std::vector<std::string> files;
    for (const std::string& name : names) {
        std::error_code ec;
        if (fs::is_directory(name, ec)) {
            std::vector<std::string> found;
            const auto options = fs::directory_options::skip_permission_denied;
            for (fs::recursive_directory_iterator it(name, options, ec), end; !ec && it != end;
                 it.increment(ec))
                if (IsModelFile(it->path()) && it->is_regular_file(ec))
                    found.push_back(it->path().string());
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(name, ec)) {
            files.push_back(name);
        } else {
            missing.push_back(name);
        }
    }
    return files;
}

unsigned UsableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

void CheckFiles(const std::vector<std::string>& files, unsigned threads,
                const std::function<void(std::size_t index, TCheckReport& report)>& onReport)
{
    if (threads == 0)
        threads = UsableCores();
    threads = unsigned(std::min<std::size_t>(threads, std::max<std::size_t>(files.size(), 1)));

    std::vector<std::optional<TCheckReport>> done(files.size());
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            TCheckReport report = CheckOne(files[i]);
            const std::lock_guard lock(mutex);
            done[i] = std::move(report);
            ready.notify_one();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back(work);
    try {
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return done[i].has_value(); });
            TCheckReport report = std::move(*done[i]);
            done[i].reset();
            lock.unlock();
            onReport(i, report);
        }
    } catch (...) {
        next = files.size();
        for (std::thread& t : workers)
            t.join();
        throw;
    }
    for (std::thread& t : workers)
        t.join();
}

void WriteCheckText(std::string& out, const TCheckReport& report)
{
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
    std::vector<std::string> missing;
    const std::vector<std::string> files = CheckInputs(names, missing);
    if (names.empty() || !missing.empty()) {
        for (const std::string& name : missing)
            std::fprintf(err, "velmaro-dump: %s: no such file or folder\n",
                         TerminalText(name).c_str());
        if (names.empty())
            std::fputs("usage: velmaro-dump --check [--json] FILE|FOLDER...\n", err);
        return 2;
    }

    TSummary summary;
    bool written = true;
    {
        TProgressLine progress(err, files.size());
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
        CheckFiles(files, 0, [&](std::size_t index, TCheckReport& report) {
            summary.Add(report);
            if (json) {
                WriteReportJson(*w, report);
            } else {
                text.clear();
                WriteCheckText(text, report);
                if (!text.empty()) {
                    progress.Clear();
                    written = WriteAll(out, text) && std::fflush(out) == 0 && written;
                }
            }
            progress.Show(index + 1);
        });
        if (json) {
            w->EndArray();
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
    return summary.Counts[svError] > 0 ? 1 : 0;
}
