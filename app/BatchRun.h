#pragma once
// Work over many inputs on a pool of threads, each result handed on in the order of the
// inputs as soon as it and all before it are done, with a progress line at the bottom of a
// terminal: the check of many models and the export of many.
#include <cstddef>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

// A line on a terminal's standard error, rewritten in place; nothing off a terminal.
class TProgressLine {
public:
    explicit TProgressLine(std::FILE* err);
    ~TProgressLine() { Clear(); }
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    bool Shown() const { return FShown; }
    // Before other output to the terminal.
    void Clear();
    void Show(const std::string& text);

private:
    std::FILE* FErr;
    bool FShown;
    bool FWritten = false;
};

// Calls work(i) for every i below count on threads threads (at least 1, at most count) and
// done(i) on this thread in the order of i, each as soon as work(i) and all before it have
// returned. An exception from work or done ends the run once the threads have stopped, and
// is raised here.
void RunBatch(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work,
              const std::function<void(std::size_t)>& done);
