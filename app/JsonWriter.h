#pragma once
// A streaming JSON writer: values go straight into an output buffer, so a document of
// millions of nodes needs no tree in memory. Strings are written as UTF-8; bytes that
// are not valid UTF-8 become U+FFFD, so the document always parses.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class TJsonWriter {
public:
    // Writes to out (not owned), flushing its buffer whenever it grows large.
    explicit TJsonWriter(std::FILE* out);
    // Collects the whole document in Text() instead.
    TJsonWriter();
    ~TJsonWriter();
    TJsonWriter(const TJsonWriter&) = delete;
    TJsonWriter& operator=(const TJsonWriter&) = delete;

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The name of the next member of the current object.
    void Key(std::string_view name);

    void String(std::string_view text);
    void Int(std::int64_t value);
    void Null();

    // Ends the document with a newline and pushes everything out; false when the
    // output could not take it.
    bool Finish();
    const std::string& Text() const { return FBuffer; }

private:
    void BeforeValue();
    void Flush();

    std::FILE* FOut = nullptr;
    bool FFailed = false;
    bool FAfterKey = false;
    std::string FBuffer;
    std::vector<char> FHasItems;   // one entry per open object or array
};

// Appends text to out as the inside of a JSON string (without the quotes).
void AppendJsonEscaped(std::string& out, std::string_view text);
