#pragma once
// Standard error of this process, caught while the object lives.
#include <cstdio>
#include <string>
#include <unistd.h>

// Stderr of this process, caught while the object lives.
class TStderrCapture {
public:
    TStderrCapture() : FFile(std::tmpfile()), FOld(::dup(2))
    {
        std::fflush(stderr);
        ::dup2(::fileno(FFile), 2);
    }
    ~TStderrCapture()
    {
        Restore();
        std::fclose(FFile);
    }
    TStderrCapture(const TStderrCapture&) = delete;
    TStderrCapture& operator=(const TStderrCapture&) = delete;

    // What was written so far; stderr goes back to where it was.
    std::string Text()
    {
        Restore();
        std::string text;
        std::rewind(FFile);
        for (int c; (c = std::fgetc(FFile)) != EOF;)
            text += char(c);
        return text;
    }

private:
    void Restore()
    {
        if (FOld < 0)
            return;
        std::fflush(stderr);
        ::dup2(FOld, 2);
        ::close(FOld);
        FOld = -1;
    }
    std::FILE* FFile;
    int FOld;
};

// How often needle occurs in text.
inline int Occurrences(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1))
        ++n;
    return n;
}
