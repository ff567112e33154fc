#pragma once
// The settings file: an INI text of bracketed sections and key=value lines.
// Reads see the file as it was when the object was made, plus this object's writes.
// Every write goes to disk at once, through a new file beside the old one that then
// replaces it, so an interrupted write never leaves half a file behind.
#include "Errors.h"

#include <cstdint>
#include <memory>
#include <string>

// A write to the settings file failed; the message names the file.
class EIniFileError : public Exception {
public:
    explicit EIniFileError(const std::string& fileName)
        : Exception("ファイル " + fileName + " に書き込めません") {}
};

class TIniFile {
public:
    // Reads fileName now. A missing or unreadable file reads as empty.
    explicit TIniFile(std::string fileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return FFileName; }

    // Section and key names compare without regard to ASCII letter case.
    // Decimal text, or hexadecimal text after "0x" / "0X", within 32 bits; else def.
    std::int32_t ReadInteger(const std::string& section, const std::string& key,
                             std::int32_t def) const;
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const;

    // Replace the first line of the key, or add it to its section (or the section to the
    // file). Every other byte of the file stays as it was. Raise EIniFileError on failure,
    // leaving the file and this object unchanged.
    void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);
    void WriteString(const std::string& section, const std::string& key, const std::string& value);

    // The integer forms ReadInteger accepts; false for anything else.
    static bool ParseInteger(const std::string& text, std::int32_t& value);

private:
    struct TParsed;

    void Reparse();

    std::string FFileName;
    std::string FText;                 // the file's bytes as last read or written
    std::unique_ptr<TParsed> FParsed;  // FText as sections and keys
};
