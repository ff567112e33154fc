#pragma once
// A streaming JSON writer: values are formatted straight into an output buffer, so a
// document of millions of nodes needs no tree and no string per value in memory. Strings
// are written as UTF-8; bytes that are not valid UTF-8 become U+FFFD, so the document
// always parses. Only the bytes that need it are escaped.
#include "OrderedOutput.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// A member name (or a string) escaped once, for names written millions of times.
class TJsonKey {
public:
    explicit TJsonKey(std::string_view name);
    // "name": for Key, "name" for String.
    std::string_view Quoted() const { return {FText.data(), FLength}; }
    std::string_view QuotedString() const { return {FText.data(), FLength - 1}; }

private:
    friend class TJsonWriter;
    static constexpr std::size_t Short = 32;
    // Padded, so that a short name is copied as one fixed block.
    std::string FText;
    std::size_t FLength = 0;
};

class TJsonWriter {
public:
    // Writes to out (not owned), flushing its buffer whenever it fills.
    explicit TJsonWriter(std::FILE* out);
    // Collects the whole document in Text() instead.
    TJsonWriter();
    // Writes a part of a document into into (not owned), as if at the top: the containers
    // around the part are the caller's, opened and closed with Raw.
    explicit TJsonWriter(TOutBuffer& into);
    ~TJsonWriter();
    TJsonWriter(const TJsonWriter&) = delete;
    TJsonWriter& operator=(const TJsonWriter&) = delete;

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The name of the next member of the current object.
    void Key(std::string_view name);
    void Key(const TJsonKey& key);

    void String(std::string_view text);
    void String(const TJsonKey& text);
    // The string prefix followed by value in upper-case hexadecimal, zero-padded to at least
    // digits (at most 8): a line such as "Offset: 0000001D", without a text built for it.
    void HexString(std::string_view prefix, std::uint32_t value, int digits);
    // The same with the prefix escaped once (a TJsonKey of it).
    void HexString(const TJsonKey& prefix, std::uint32_t value, int digits);
    void Int(std::int64_t value);
    void Null();

    // JSON text as it stands: the punctuation of containers opened outside this writer, or
    // parts written by other writers.
    void Raw(std::string_view text) { FOutput->AppendBlock(text); }
    // Forgets what was opened: the next value stands at the top of a part, after a comma when
    // afterItem.
    void Continue(bool afterItem)
    {
        FHasItems.assign(1, afterItem);
        FAfterKey = false;
    }

    // Ends the document with a newline and pushes everything out; false when the
    // output could not take it.
    bool Finish();
    const std::string& Text() const;

private:
    char* Room(std::size_t n) { return FOutput->Room(n); }
    void Commit(char* end) { FOutput->Commit(end); }
    // The comma before a value, unless it follows a key or opens its container.
    char* Separate(char* p)
    {
        if (FAfterKey) {
            FAfterKey = false;
        } else if (!FHasItems.empty()) {
            if (FHasItems.back())
                *p++ = ',';
            FHasItems.back() = true;
        }
        return p;
    }
    void QuotedString(std::string_view text, char close);
    void Copy(const TJsonKey& key, std::size_t length);

    std::string FText;
    TOutBuffer FOwn;
    TOutBuffer* FOutput = &FOwn;
    bool FAfterKey = false;
    std::vector<char> FHasItems;  // one entry per open object or array
};

// The small ones inline: a dump calls them a dozen times per chunk.

inline void TJsonWriter::BeginObject()
{
    char* p = Separate(Room(2));
    *p++ = '{';
    Commit(p);
    FHasItems.push_back(false);
}

inline void TJsonWriter::EndObject()
{
    FHasItems.pop_back();
    FOutput->Append('}');
}

inline void TJsonWriter::BeginArray()
{
    char* p = Separate(Room(2));
    *p++ = '[';
    Commit(p);
    FHasItems.push_back(false);
}

inline void TJsonWriter::EndArray()
{
    FHasItems.pop_back();
    FOutput->Append(']');
}

inline void TJsonWriter::Copy(const TJsonKey& key, std::size_t length)
{
    char* p = Separate(Room(key.FText.size() + 1));
    if (key.FText.size() == TJsonKey::Short)
        std::memcpy(p, key.FText.data(), TJsonKey::Short);
    else
        std::memcpy(p, key.FText.data(), length);
    Commit(p + length);
}

inline void TJsonWriter::Key(const TJsonKey& key)
{
    Copy(key, key.FLength);
    FAfterKey = true;
}

inline void TJsonWriter::Int(std::int64_t value)
{
    char* p = Separate(Room(24));
    Commit(std::to_chars(p, p + 22, value).ptr);
}

inline void TJsonWriter::String(const TJsonKey& text)
{
    Copy(text, text.FLength - 1);
}

// Appends text to out as the inside of a JSON string (without the quotes).
void AppendJsonEscaped(std::string& out, std::string_view text);
