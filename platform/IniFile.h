#pragma once
// The settings file: an INI text of bracketed sections and key=value lines.
// Reads see the file as it was when the object was made, plus this object's writes.
// Writes change the object only; the file is written once, by UpdateFile or when the object
// goes, through a new file beside the old one that then replaces it, so an interrupted
// write never leaves half a file behind.
//
// Only a regular file of at most MaxFileSize bytes is read or written. Anything else at the
// path (a named pipe, a device, a folder, a file too big to be ours) reads as empty and is
// left as it is: writes to it raise EIniFileError; standard error says so once per path.
#include "Errors.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

// A write to the settings file failed; the message names the file.
class EIniFileError : public Exception {
public:
    explicit EIniFileError(const std::string& fileName)
        : Exception("ファイル " + fileName + " に書き込めません")
    {}
};

// A section name, key or value that would not read back as written.
class EIniValueError : public Exception {
public:
    explicit EIniValueError(const std::string& fileName)
        : Exception("ファイル " + fileName + " に書けない名前か値です")
    {}
};

class TIniFile {
public:
    static constexpr std::int64_t MaxFileSize = 4 << 20;

    // Reads fileName now, without waiting on it. A missing or unreadable file reads as empty.
    explicit TIniFile(std::string fileName);
    // Writes what UpdateFile has not written yet, raising its error; when an error is already
    // on its way out, nothing is written. Hold the object where its end may raise (a local;
    // a smart pointer's reset may not).
    ~TIniFile() noexcept(false);
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return FFileName; }
    // False when something other than a regular file of ours is at the path.
    bool Usable() const { return FUsable; }

    // Section and key names compare without regard to ASCII letter case.
    // Decimal text, or hexadecimal text after "0x" / "0X", within 32 bits; else def.
    std::int32_t ReadInteger(const std::string& section, const std::string& key,
                             std::int32_t def) const;
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const;
    // Every section and key the object holds, names in ASCII lower case, with what a read
    // gives.
    using TValues = std::map<std::pair<std::string, std::string>, std::string>;
    TValues Values() const;

    // Replace the first line of the key, or add it to its section (or the section to the
    // file). Every other byte of the file stays as it was. Raise EIniValueError for a name or
    // value that would not read back (see CanWriteName, CanWriteValue), EIniFileError when the
    // file is not usable or its text would not read back with the value set (a text that was
    // not written in this form); the object is then unchanged.
    void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    // Writes the file when the object holds writes the file does not; raises EIniFileError,
    // leaving the file as it was (the object keeps its writes, and the next write makes the
    // next UpdateFile try again).
    void UpdateFile();

    // A section name or key: not empty, no line break or NUL, no blank at either end; a key
    // holds no '=' and starts with none of ";#[", a section name holds no ']'.
    static bool CanWriteName(const std::string& name, bool isSection);
    // A value: no line break or NUL. One with a blank at either end, or in double quotes, is
    // written in double quotes (which a read takes away again).
    static bool CanWriteValue(const std::string& value);
    // The integer forms ReadInteger accepts; false for anything else.
    static bool ParseInteger(const std::string& text, std::int32_t& value);

private:
    struct TParsed;

    void Reparse();

    std::string FFileName;
    std::string FText;                 // the file's bytes with this object's writes
    std::unique_ptr<TParsed> FParsed;  // FText as sections and keys
    bool FUsable = true;
    bool FDirty = false;  // FText holds writes the file does not
    int FUncaught = 0;    // errors on their way out when the object was made
};
