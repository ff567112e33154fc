#include "IniFile.h"

#include "Format.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct TIniFile::TParsed {
    // Duplicate keys are all kept, so a read answers with the first one in the file:
    // the same line a write replaces. A value in double quotes reads without them.
    CSimpleIniA Ini{false, true, false};

    TParsed() { Ini.SetQuotes(true); }

    TValues Values() const
    {
        TValues values;
        CSimpleIniA::TNamesDepend sections;
        Ini.GetAllSections(sections);
        for (const auto& section : sections) {
            CSimpleIniA::TNamesDepend keys;
            Ini.GetAllKeys(section.pItem, keys);
            for (const auto& key : keys)
                values.emplace(std::pair(Lowered(section.pItem), Lowered(key.pItem)),
                               Ini.GetValue(section.pItem, key.pItem, ""));
        }
        return values;
    }

    static std::string Lowered(std::string s) { return AsciiLowerCase(std::move(s)); }
};

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

struct TLine {
    std::size_t Begin;  // first byte
    std::size_t End;    // the line terminator (or the end of the text)
    std::size_t Next;   // first byte after the terminator
};

// The parser reads the text up to its first NUL byte only.
std::size_t ParsedEnd(const std::string& text)
{
    return std::min(text.find('\0'), text.size());
}

// Lines end at "\n", "\r\n" or a lone "\r", as the parser sees them.
std::vector<TLine> SplitLines(const std::string& text)
{
    std::vector<TLine> lines;
    const std::size_t size = ParsedEnd(text);
    std::size_t i = 0;
    while (i < size) {
        const std::size_t begin = i;
        while (i < size && text[i] != '\n' && text[i] != '\r')
            ++i;
        const std::size_t end = i;
        if (i < size)
            i += (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') ? 2 : 1;
        lines.push_back({begin, end, i});
    }
    return lines;
}

// A '[' line without its ']' puts the keys after it, up to the next header, into no
// section a name can reach: the parser takes the rest of the text as the section's name.
enum TLineKind { lkOther, lkSection, lkBadSection, lkKey };

struct TLineInfo {
    TLineKind Kind = lkOther;
    std::string_view Name;       // section or key name, trimmed
    std::size_t ValueBegin = 0;  // for a key: first byte of the value
};

// Classifies a line the way the parser reads it: comments start with ';' or '#', a
// section header needs its ']' on the same line, a key needs a non-empty name before '='.
TLineInfo Classify(const std::string& text, const TLine& line)
{
    TLineInfo info;
    std::size_t p = line.Begin;
    if (p == 0 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        p = 3;  // the parser skips a UTF-8 byte order mark
    while (p < line.End && IsBlank(text[p]))
        ++p;
    if (p == line.End || text[p] == ';' || text[p] == '#')
        return info;
    const std::string_view body(text.data() + p, line.End - p);
    if (body.front() == '[') {
        const std::size_t close = body.find(']');
        if (close == std::string_view::npos) {
            info.Kind = lkBadSection;
            return info;
        }
        info.Kind = lkSection;
        info.Name = Trimmed(body.substr(1, close - 1));
        return info;
    }
    const std::size_t eq = body.find('=');
    if (eq == std::string_view::npos || eq == 0)
        return info;
    info.Kind = lkKey;
    info.Name = Trimmed(body.substr(0, eq));
    std::size_t v = p + eq + 1;
    while (v < line.End && IsBlank(text[v]))
        ++v;
    info.ValueBegin = v;
    return info;
}

std::string LineEndingOf(const std::string& text)
{
    const std::size_t nl = text.find_first_of("\r\n");
    if (nl != std::string::npos && text[nl] == '\r' && nl + 1 < text.size() && text[nl + 1] == '\n')
        return "\r\n";
    return "\n";
}

bool EndsWithNewLine(std::string_view text)
{
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

// The text with the key's value set: the first line of the key in any block of the
// section is changed in place; a new key goes after the last key of the section's first
// block; a new section goes at the end.
std::string WithValue(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value)
{
    const std::string eol = LineEndingOf(text);
    bool inSection = section.empty();  // keys before any header belong to the unnamed section
    bool sectionFound = inSection;
    bool firstBlockDone = false;
    std::size_t insertAt = 0;
    for (const TLine& line : SplitLines(text)) {
        const TLineInfo info = Classify(text, line);
        if (info.Kind == lkSection) {
            if (inSection)
                firstBlockDone = true;
            inSection = SameName(info.Name, section);
            if (inSection && !sectionFound) {
                sectionFound = true;
                insertAt = line.Next;
            }
        } else if (info.Kind == lkBadSection) {
            if (inSection)
                firstBlockDone = true;
            inSection = false;
        } else if (info.Kind == lkKey && inSection) {
            if (SameName(info.Name, key))
                return text.substr(0, info.ValueBegin) + value + text.substr(line.End);
            if (!firstBlockDone)
                insertAt = line.Next;
        }
    }
    const std::size_t parsedEnd = ParsedEnd(text);
    const bool openLine =
        !EndsWithNewLine(std::string_view(text).substr(0, parsedEnd)) && parsedEnd > 0;
    std::string entry;
    if (sectionFound) {
        entry = key + "=" + value + eol;
    } else {
        insertAt = parsedEnd;
        entry = "[" + section + "]" + eol + key + "=" + value + eol;
    }
    if (insertAt == parsedEnd && openLine)
        entry.insert(0, eol);
    return text.substr(0, insertAt) + entry + text.substr(insertAt);
}

bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the whole text to a new file beside fileName, then renames it over fileName.
void ReplaceFile(const std::string& fileName, const std::string& text)
{
    // The file read may since have become a pipe, a device or a folder: never put one over it.
    struct stat at {};
    if (::lstat(fileName.c_str(), &at) == 0 && !S_ISREG(at.st_mode) && !S_ISLNK(at.st_mode))
        throw EIniFileError(fileName);
    std::string tempName = fileName + ".XXXXXX";
    const int fd = ::mkstemp(tempName.data());
    if (fd < 0)
        throw EIniFileError(fileName);
    struct stat st {};
    mode_t mode;
    if (::stat(fileName.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = WriteAll(fd, text);
    ok = ok && ::fchmod(fd, mode) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tempName.c_str(), fileName.c_str()) != 0) {
        ::unlink(tempName.c_str());
        throw EIniFileError(fileName);
    }
}

enum TReadResult { rrRead, rrNotRegular, rrTooBig };

// The file's bytes, at most TIniFile::MaxFileSize of them; empty when it is missing or
// cannot be read. A named pipe or a device is opened without waiting and never read.
TReadResult ReadSettingsText(const std::string& fileName, std::string& text)
{
    text.clear();
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return rrRead;
    struct stat st {};
    TReadResult result = rrRead;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        result = rrNotRegular;
    else if (st.st_size > TIniFile::MaxFileSize)
        result = rrTooBig;
    char buf[8192];
    while (result == rrRead) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            text.clear();
            break;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
        if (std::int64_t(text.size()) > TIniFile::MaxFileSize)
            result = rrTooBig;  // it grew while we read
    }
    ::close(fd);
    if (result != rrRead)
        text.clear();
    return result;
}

// Once per path and process: the settings file is something else than ours.
void SayNotUsed(const std::string& fileName, TReadResult why)
{
    static std::mutex lock;
    static std::set<std::string> told;
    const std::lock_guard<std::mutex> guard(lock);
    if (!told.insert(fileName).second)
        return;
    const char* what = why == rrTooBig ? "is larger than 4 MB" : "is not a regular file";
    std::fprintf(
        stderr,
        "%s: the settings file %s %s: not read, left as it is; starting with the default settings\n",
        program_invocation_short_name, fileName.c_str(), what);
}

bool HasBlankEnd(const std::string& s)
{
    return !s.empty() && (IsBlank(s.front()) || IsBlank(s.back()));
}

// The value as written: in double quotes where the parser would otherwise trim its blanks or
// take its own quotes away, so that it reads back as it is.
std::string StoredForm(const std::string& value)
{
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    return HasBlankEnd(value) || quoted ? '"' + value + '"' : value;
}

bool HasLineBreakOrNul(const std::string& s)
{
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

TIniFile::TIniFile(std::string fileName)
    : FFileName(std::move(fileName)), FParsed(std::make_unique<TParsed>()),
      FUncaught(std::uncaught_exceptions())
{
    const TReadResult result = ReadSettingsText(FFileName, FText);
    if (result != rrRead) {
        FUsable = false;
        SayNotUsed(FFileName, result);
    }
    Reparse();
}

TIniFile::~TIniFile() noexcept(false)
{
    if (FDirty && std::uncaught_exceptions() == FUncaught)
        UpdateFile();
}

void TIniFile::UpdateFile()
{
    if (!FDirty)
        return;
    // A failure is raised once; the next write tries again with everything written so far.
    FDirty = false;
    ReplaceFile(FFileName, FText);
}

bool TIniFile::CanWriteName(const std::string& name, bool isSection)
{
    if (name.empty() || HasLineBreakOrNul(name) || HasBlankEnd(name))
        return false;
    if (isSection)
        return name.find(']') == std::string::npos;
    return name.find('=') == std::string::npos && name.front() != ';' && name.front() != '#' &&
           name.front() != '[';
}

bool TIniFile::CanWriteValue(const std::string& value)
{
    return !HasLineBreakOrNul(value);
}

void TIniFile::Reparse()
{
    auto parsed = std::make_unique<TParsed>();
    if (parsed->Ini.LoadData(FText.data(), FText.size()) < 0)
        throw EOutOfMemory();  // the parser fails only when it cannot allocate
    FParsed = std::move(parsed);
}

bool TIniFile::ParseInteger(const std::string& text, std::int32_t& value)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint64_t v = 0;
        for (std::size_t i = 2; i < text.size(); ++i) {
            const char c = text[i];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return false;
            v = v * 16 + std::uint64_t(digit);
            if (v > 0xFFFFFFFFULL)
                return false;
        }
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return true;
    }
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        i = 1;
    if (i == text.size())
        return false;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        if (v > 2147483648LL)
            return false;
    }
    if (negative)
        v = -v;
    if (v > 2147483647LL)
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                                   std::int32_t def) const
{
    const char* text = FParsed->Ini.GetValue(section.c_str(), key.c_str(), nullptr);
    std::int32_t value;
    return text && ParseInteger(text, value) ? value : def;
}

TIniFile::TValues TIniFile::Values() const
{
    return FParsed->Values();
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const
{
    const char* text = FParsed->Ini.GetValue(section.c_str(), key.c_str(), nullptr);
    return text ? std::string(text) : def;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, std::int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value)
{
    if (!CanWriteName(section, true) || !CanWriteName(key, false) || !CanWriteValue(value))
        throw EIniValueError(FFileName);
    if (!FUsable)
        throw EIniFileError(FFileName);
    std::string text = WithValue(FText, section, key, StoredForm(value));
    if (text == FText)
        return;
    auto parsed = std::make_unique<TParsed>();
    if (parsed->Ini.LoadData(text.data(), text.size()) < 0)
        throw EOutOfMemory();
    // The new text must read as the old one with this one value set. A text the parser reads
    // in ways the lines do not show (say, a lone "[" that takes the next line into a section
    // name) is not changed.
    TValues expected = FParsed->Values();
    expected[std::pair(TParsed::Lowered(section), TParsed::Lowered(key))] = value;
    if (parsed->Values() != expected)
        throw EIniFileError(FFileName);
    FText = std::move(text);
    FParsed = std::move(parsed);
    FDirty = true;
}
