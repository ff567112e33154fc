/*
 * Plays the input as a script against a settings file and keeps beside it a map of what must read
 * back. The first two bytes give the length of the starting text, and the rest is read as up to 64
 * operations: set a string, set an integer, save, or close and reopen. After a save or a reopen,
 * and at the end, the file is parsed anew and compared with the map; in between, the bytes on disk
 * must not change. An empty result means no rule was broken.
 */
#include "IniFuzzEntry.h"

#include "IniFile.h"

#include "FuzzFolder.h"

#include <charconv>
#include <climits>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What must read back: (section, key) in ASCII lower case -> value.
using TModel = TIniFile::TValues;

// Past the end a read gives 0 or a shorter string, so any input is a complete script. FPos stays
// at or below FSize, so the subtraction in Bytes cannot wrap.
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

// The reader against the model: every modelled key reads back its value, and the reader
// finds no other key.
std::string Check(const TIniFile& ini, const TModel& model, const char* when)
{
    for (const auto& [names, value] : model)
        if (ini.ReadString(names.first, names.second, Missing) != value)
            return std::string(when) + ": [" + names.first + "] " + names.second +
                   " does not read back";
    if (ini.Values() != model)
        return std::string(when) + ": " + std::to_string(ini.Values().size()) + " keys found, " +
               std::to_string(model.size()) + " expected";
    return {};
}

// The integer ReadInteger must find in a value, worked out another way: decimal text with an
// optional sign, or hexadecimal digits after "0x" / "0X", within 32 bits.
std::optional<std::int32_t> IntegerIn(const std::string& text)
{
    const char* end = text.data() + text.size();
    // "0x" alone goes on to the decimal branch and is refused there at the x. All 32 bits may be
    // used: 0xFFFFFFFF gives -1.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint64_t v = 0;
        const auto r = std::from_chars(text.data() + 2, end, v, 16);
        if (r.ec != std::errc() || r.ptr != end || v > 0xFFFFFFFFULL)
            return std::nullopt;
        return std::int32_t(std::uint32_t(v));
    }
    const char* begin = text.data();
    if (!text.empty() && text[0] == '+') {
        // from_chars takes a minus but no plus, so the plus is skipped by hand; without this test
        // "+-5" would read as -5.
        if (text.size() > 1 && text[1] == '-')
            return std::nullopt;
        ++begin;
    }
    std::int64_t v = 0;
    const auto r = std::from_chars(begin, end, v);
    if (r.ec != std::errc() || r.ptr != end || v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return std::int32_t(v);
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

}  // namespace

std::string RunIniFuzzInput(const std::uint8_t* data, std::size_t size)
{
    static TFuzzFolder folder("velmaro-fuzz-ini");
    if (!folder.Made())
        return "no folder for the settings file";
    if (size > IniFuzzMaxInput)
        return {};
    TInput in(data, size);
    const std::size_t length = in.Byte() | std::size_t(in.Byte()) << 8;
    const std::string start = in.Bytes(length);
    const std::string path = folder.Path() + "/s.ini";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // TIniFile opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << start;

    std::string onDisk = start;  // what the file must hold
    try {
        auto ini = std::make_unique<TIniFile>(path);
        // The parser's own reading of the starting text is the baseline; what is tested is that
        // later operations keep it.
        TModel model = ini->Values();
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
                    // Most significant byte first: 0, 0, 1, 2 give 258. The shift is done unsigned
                    // to avoid signed overflow.
                    for (int i = 0; i < 4; ++i)
                        number = std::int32_t(std::uint32_t(number) << 8 | in.Byte());
                    value = std::to_string(number);
                }
                const bool writable = TIniFile::CanWriteName(section, true) &&
                                      TIniFile::CanWriteName(key, false) &&
                                      TIniFile::CanWriteValue(value);
                try {
                    if (op == 0)
                        ini->WriteString(section, key, value);
                    else
                        ini->WriteInteger(section, key, number);
                    if (!writable)
                        return "an unwritable name or value was written";
                    // Set only after the write went through, so a refused one leaves the model as
                    // it was.
                    model[std::pair(Lower(section), Lower(key))] = value;
                    // ~number differs from number for every value, so the default cannot pass for
                    // a hit.
                    if (op == 1 && ini->ReadInteger(section, key, ~number) != number)
                        return "an integer does not read back";
                    // A default that varies with the input: an empty value gives -7, and
                    // ReadInteger must return it since the text holds no integer.
                    const std::int32_t absent = std::int32_t(value.size()) - 7;
                    if (op == 0 &&
                        ini->ReadInteger(section, key, absent) != IntegerIn(value).value_or(absent))
                        return "a string reads as another integer";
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
                // Opens the file a second time, to see what reached the disk and not what ini
                // holds in memory.
                if (std::string fault = Check(TIniFile(path), model, "update"); !fault.empty())
                    return fault;
            } else {
                // Destroying the object must save pending writes: the model already holds those
                // made since the last UpdateFile, and the reopened file has to show them.
                ini.reset();
                onDisk = ReadFile(path);
                ini = std::make_unique<TIniFile>(path);
                if (std::string fault = Check(*ini, model, "reopen"); !fault.empty())
                    return fault;
            }
        }
        ini.reset();
        const std::string text = ReadFile(path);
        if (std::string fault = Check(TIniFile(path), model, "end"); !fault.empty())
            return fault;
        // A write changes only lines of keys it sets and adds lines: the bytes the parser
        // never reads stay.
        if (const std::size_t nul = start.find('\0'); nul != std::string::npos) {
            // The NUL counts as part of the tail: a start of 7 bytes with a NUL at index 3 has a
            // tail of 4, and the file must still end in those 4 bytes.
            const std::size_t tail = start.size() - nul;
            if (text.size() < tail || text.compare(text.size() - tail, tail, start, nul, tail) != 0)
                return "the bytes after a NUL changed";
        }
    } catch (const Exception& e) {
        return "unexpected error: " + e.Message();
    }
    return {};
}
