#include "IniFuzzEntry.h"

#include "IniFile.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace {

// A private folder for the one settings file, removed at exit.
class TFuzzFolder {
public:
    TFuzzFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmaro-fuzz-ini-XXXXXX";
        if (::mkdtemp(pattern.data()))
            FPath = pattern;
    }
    ~TFuzzFolder()
    {
        std::error_code ec;
        if (!FPath.empty())
            std::filesystem::remove_all(FPath, ec);
    }
    std::string File() const { return FPath + "/s.ini"; }
    bool Made() const { return !FPath.empty(); }

private:
    std::string FPath;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// What must read back: (section, key) without letter case -> the value and the names as
// first written, so that a reader can ask for them.
struct TEntry {
    std::string Section, Key, Value;
};
using TModel = std::map<std::pair<std::string, std::string>, TEntry>;

// Every key the parser finds in text, with the first value of each.
TModel Parse(const std::string& text)
{
    CSimpleIniA ini(false, true, false);
    ini.LoadData(text.data(), text.size());
    TModel model;
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const auto& s : sections) {
        CSimpleIniA::TNamesDepend keys;
        ini.GetAllKeys(s.pItem, keys);
        for (const auto& k : keys) {
            const char* value = ini.GetValue(s.pItem, k.pItem, nullptr);
            model.emplace(std::pair(Lower(s.pItem), Lower(k.pItem)),
                          TEntry{s.pItem, k.pItem, value ? value : ""});
        }
    }
    return model;
}

class TInput {
public:
    TInput(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    bool AtEnd() const { return FPos >= FSize; }
    std::uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    std::string Bytes(std::size_t n)
    {
        n = std::min(n, FSize - FPos);
        std::string s(reinterpret_cast<const char*>(FData + FPos), n);
        FPos += n;
        return s;
    }
    std::string Field() { return Bytes(Byte()); }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

const char* const Missing = "\x01missing";

// The reader against the model: every modelled key reads back its value, and the keys the
// parser finds in text are exactly the modelled ones.
std::string Check(const TIniFile& ini, const TModel& model, const std::string& text, const char* when)
{
    for (const auto& [names, entry] : model)
        if (ini.ReadString(entry.Section, entry.Key, Missing) != entry.Value)
            return std::string(when) + ": [" + entry.Section + "] " + entry.Key + " does not read back";
    TModel found = Parse(text);
    if (found.size() != model.size())
        return std::string(when) + ": " + std::to_string(found.size()) + " keys in the text, " +
               std::to_string(model.size()) + " expected";
    for (const auto& [names, entry] : model) {
        const auto it = found.find(names);
        if (it == found.end() || it->second.Value != entry.Value)
            return std::string(when) + ": the text differs at [" + entry.Section + "] " + entry.Key;
    }
    return {};
}

}  // namespace

std::string RunIniFuzzInput(const std::uint8_t* data, std::size_t size)
{
    static TFuzzFolder folder;
    if (!folder.Made())
        return "no folder for the settings file";
    if (size > IniFuzzMaxInput)
        return {};
    TInput in(data, size);
    const std::size_t length = in.Byte() | std::size_t(in.Byte()) << 8;
    const std::string start = in.Bytes(length);
    const std::string path = folder.File();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << start;

    TModel model = Parse(start);
    std::string onDisk = start;   // what the file must hold
    try {
        auto ini = std::make_unique<TIniFile>(path);
        if (std::string fault = Check(*ini, model, start, "start"); !fault.empty())
            return fault;
        for (int ops = 0; ops < 64 && !in.AtEnd(); ++ops) {
            const int op = in.Byte() % 4;
            if (op == 0 || op == 1) {
                const std::string section = in.Field();
                const std::string key = in.Field();
                std::string value;
                std::int32_t number = 0;
                if (op == 0) {
                    value = in.Field();
                } else {
                    for (int i = 0; i < 4; ++i)
                        number = std::int32_t(std::uint32_t(number) << 8 | in.Byte());
                    value = std::to_string(number);
                }
                const bool writable = TIniFile::CanWriteName(section, true) &&
                                      TIniFile::CanWriteName(key, false) && TIniFile::CanWriteValue(value);
                try {
                    if (op == 0)
                        ini->WriteString(section, key, value);
                    else
                        ini->WriteInteger(section, key, number);
                    if (!writable)
                        return "an unwritable name or value was written";
                    const auto names = std::pair(Lower(section), Lower(key));
                    const auto it = model.find(names);
                    if (it == model.end())
                        model.emplace(names, TEntry{section, key, value});
                    else
                        it->second.Value = value;
                    if (op == 1 && ini->ReadInteger(section, key, ~number) != number)
                        return "an integer does not read back";
                } catch (const EIniValueError&) {
                    if (writable)
                        return "a writable name or value was refused";
                } catch (const EIniFileError&) {
                    // A text the parser reads otherwise than its lines show is left alone;
                    // every text this object writes itself takes any writable value.
                    if (start.empty())
                        return "a write to a text of our own was refused";
                }
                if (ReadFile(path) != onDisk)
                    return "a write reached the file before UpdateFile";
            } else if (op == 2) {
                ini->UpdateFile();
                onDisk = ReadFile(path);
                if (std::string fault = Check(TIniFile(path), model, onDisk, "update"); !fault.empty())
                    return fault;
            } else {
                ini.reset();
                onDisk = ReadFile(path);
                ini = std::make_unique<TIniFile>(path);
                if (std::string fault = Check(*ini, model, onDisk, "reopen"); !fault.empty())
                    return fault;
            }
        }
        ini.reset();
        const std::string text = ReadFile(path);
        if (std::string fault = Check(TIniFile(path), model, text, "end"); !fault.empty())
            return fault;
        // A write changes only lines of keys it sets and adds lines: the bytes the parser
        // never reads stay.
        if (const std::size_t nul = start.find('\0'); nul != std::string::npos) {
            const std::size_t tail = start.size() - nul;
            if (text.size() < tail || text.compare(text.size() - tail, tail, start, nul, tail) != 0)
                return "the bytes after a NUL changed";
        }
    } catch (const Exception& e) {
        return "unexpected error: " + e.Message();
    }
    return {};
}
