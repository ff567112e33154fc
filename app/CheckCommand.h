#pragma once
// velmaro-dump --check: the model check over files and folders, on all cores, reported in
// the order of the input as text for people or as one JSON document.
#include "Cores.h"
#include "ModelCheck.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class TJsonWriter;

struct TSkipped {
    std::string Path;
    std::string Reason;  // "cannot be searched (Permission denied)", "is a named pipe", ...
};
struct TCheckInputs {
    std::vector<std::string> Files;
    std::vector<std::string> Missing;  // names that are neither a file nor a folder
    std::vector<TSkipped> Skipped;     // in folders: what could not be searched or read
};
// The files named: files as they are; folders searched recursively for .TMD and .PRT files
// in any letter case, in path order. Folders that cannot be searched, and model names that
// are no regular file, are skipped and listed.
TCheckInputs CheckInputs(const std::vector<std::string>& names);

// Checks files on threads threads (0: one per core the process may use) and hands each
// report to onReport in the order of files, as soon as it and all before it are done.
void CheckFiles(const std::vector<std::string>& files, unsigned threads,
                const std::function<void(std::size_t index, TCheckReport& report)>& onReport);

// "FILE:OFFSET: severity[code]: message (path)", one line per finding.
void WriteCheckText(std::string& out, const TCheckReport& report);

// The whole command; exit status 0 without errors, 1 with errors, 2 for a usage error or
// when something in a folder could not be searched or read.
int RunCheck(const std::vector<std::string>& names, bool json, std::FILE* out, std::FILE* err);
