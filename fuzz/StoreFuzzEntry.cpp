/*
 * Drives a TOrnByteStore and a plain vector through the same operations, decoded from the input
 * bytes, and returns a message as soon as the two disagree. TInput supplies the operation codes
 * and their numbers, Load and Insert change the vector, and Same compares what the store returns
 * with it. Checks run against the vector as it was before the operation, so in the deleting and
 * replacing cases the comparison comes before the vector is changed. After each completed
 * operation the sizes are compared, and at the end the whole content.
 */
#include "StoreFuzzEntry.h"

#include "Errors.h"
#include "FuzzFolder.h"
#include "OrnByteStore.h"
#include "StoreSupport.h"
#include "Streams.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

// The model: a byte, or -1 where the store leaves undefined bytes (a tail shifted up).
using TModel = std::vector<int>;

// Hands out the input piece by piece without owning it, so the data must outlive the object. Past
// the end Byte returns 0 instead of failing, which gives every input, however short, a defined
// meaning.
class TInput {
public:
    TInput(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    bool AtEnd() const { return FPos >= FSize; }
    std::uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    // A number from 0 to range - 1 (0 when range <= 0).
    std::int32_t Number(std::int64_t range)
    {
        // The bytes are taken before the range is looked at, so an operation uses up the same
        // amount of input whatever the store's size is.
        const std::uint32_t raw = Byte() | std::uint32_t(Byte()) << 8 | std::uint32_t(Byte()) << 16;
        return range <= 0 ? 0 : std::int32_t(raw % std::uint64_t(range));
    }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

// Tells whether bytes equal the model from position from on. An entry of -1 matches any byte, and
// bytes that reach past the model's end fail. A shorter run passes, so a caller that needs an
// exact length must check it too.
bool Same(const std::vector<std::uint8_t>& bytes, const TModel& model, std::size_t from)
{
    if (from + bytes.size() > model.size())
        return false;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (model[from + i] >= 0 && model[from + i] != bytes[i])
            return false;
    return true;
}

// Going through uint8_t matters: where char is signed, the byte 0xFF would be -1 as an int and
// never equal the model's 255.
bool Same(const std::string& bytes, const TModel& model, std::size_t from)
{
    return Same(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), model, from);
}

void Load(TOrnByteStore& store, TModel& model, const std::vector<std::uint8_t>& bytes)
{
    TMemoryStream source;
    source.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    // Writing leaves the position at the end; without going back there would be nothing to load.
    source.SetPosition(0);
    store.LoadFromStream(source, std::int64_t(bytes.size()));
    model.assign(bytes.begin(), bytes.end());
}

void Insert(TModel& model, std::int32_t at, const std::vector<std::uint8_t>& bytes)
{
    model.insert(model.begin() + at, bytes.begin(), bytes.end());
}

}  // namespace

// Runs one input and returns an empty string or the first disagreement. The folder and the TMPDIR
// setting are made once per process and come before the store, whose temporary files go there.
// Inputs over the size limit count as passed without being run.
std::string RunStoreFuzzInput(const std::uint8_t* data, std::size_t size)
{
    // The store's temporary files go to a folder of this run.
    static TFuzzFolder folder("velmaro-fuzz-store");
    if (!folder.Made())
        return "no temporary folder";
    static const bool inFolder = ::setenv("TMPDIR", folder.Path().c_str(), 1) == 0;
    if (!inFolder)
        return "TMPDIR not set";
    if (size > StoreFuzzMaxInput)
        return {};
    TInput in(data, size);
    TOrnByteStore store;
    TModel model;
    std::string last = "load";
    try {
        const std::size_t initial = (in.Byte() | std::size_t(in.Byte()) << 8) * 3;
        Load(store, model, PatternBytes(initial, 1));
        // At most 200 operations, so a long input still ends quickly; the bytes after them are
        // ignored.
        for (int ops = 0; ops < 200 && !in.AtEnd(); ++ops) {
            const std::int32_t n = std::int32_t(model.size());
            // Past eight cache blocks the data only shrinks, so that every input stays quick.
            const bool roomy = n < 8 * TOrnByteStore::CacheBlockSize;
            const int op = in.Byte() % 13;
            last = "op " + std::to_string(op) + " on " + std::to_string(n) + " bytes";
            switch (op) {
            case 0: {  // overwrite a byte, the end position included
                const std::int32_t i = in.Number(n + 1);
                const std::uint8_t v = in.Byte();
                store.OverwriteCacheByte(i, v);
                // At the end position the model stays as it is, so the size check after the switch
                // requires that the store has not grown either.
                if (i < n)
                    model[std::size_t(i)] = v;
                break;
            }
            case 1: {
                if (!roomy)
                    break;
                const std::int32_t i = in.Number(n + 1);
                const std::uint8_t v = in.Byte();
                store.InsertCacheByte(i, v);
                model.insert(model.begin() + i, v);
                break;
            }
            case 2: {
                if (n == 0)
                    break;
                const std::int32_t i = in.Number(n);
                const std::uint8_t old = store.DeleteCacheByte(i);
                if (model[std::size_t(i)] >= 0 && old != model[std::size_t(i)])
                    return last + ": deleted byte " + std::to_string(i) + " was not the data's";
                model.erase(model.begin() + i);
                break;
            }
            case 3: {  // shift the tail by up to two cache blocks either way
                const std::int32_t from = in.Number(n + 1);
                // Gives a shift from minus two to plus two blocks. When the data is already large,
                // a growing shift is turned into a shrinking one.
                std::int32_t delta = in.Number(4 * TOrnByteStore::CacheBlockSize + 1) -
                                     2 * TOrnByteStore::CacheBlockSize;
                if (!roomy && delta > 0)
                    delta = -delta;
                store.ShiftTail(from, delta);
                // A shift that would go below 0 is cut: from 10 with delta -25 becomes -10, and
                // the model loses bytes 0 to 9.
                if (from + delta < 0)
                    delta = -from;
                if (delta < 0)
                    model.erase(model.begin() + (from + delta), model.begin() + from);
                else
                    model.insert(model.begin() + from, std::size_t(delta), -1);
                break;
            }
            case 4: {
                if (n == 0)
                    break;
                const std::int32_t s = in.Number(n);
                // e is the last index of the range, at most n - 1, hence the + 1 when the model
                // erases up to it.
                const std::int32_t e = s + in.Number(n - s);
                if (!Same(store.DeleteRange(s, e), model, std::size_t(s)))
                    return last + ": deleted range is not the data's";
                model.erase(model.begin() + s, model.begin() + e + 1);
                break;
            }
            case 5: {
                const std::int32_t at = in.Number(n + 1);
                const auto bytes = PatternBytes(
                    std::size_t(in.Number(roomy ? 3 * TOrnByteStore::CacheBlockSize : 1)), ops + 2);
                // With large data the byte count is always 0, so this also requires the store to
                // accept an empty insertion.
                if (!store.InsertBytes(at, bytes.data(), std::int32_t(bytes.size())))
                    return last + ": insert inside the data refused";
                Insert(model, at, bytes);
                break;
            }
            case 6: {
                if (n == 0)
                    break;
                const std::int32_t s = in.Number(n);
                const std::int32_t e = s + in.Number(n - s + 40);  // past the end is cut
                const auto bytes = PatternBytes(
                    std::size_t(in.Number(roomy ? 2 * TOrnByteStore::CacheBlockSize : 1)), ops + 3);
                const TOrnByteStore::TReplaced r =
                    store.ReplaceRange(s, e, bytes.data(), std::int32_t(bytes.size()));
                // With n = 10, s = 8 and e = 30, EndIndex must be 9 and Saved must hold the 2
                // bytes at 8 and 9.
                if (r.EndIndex != std::min(e, n - 1) || !Same(r.Saved, model, std::size_t(s)) ||
                    std::int64_t(r.Saved.size()) != r.EndIndex - s + 1)
                    return last + ": replaced range is not the data's";
                model.erase(model.begin() + s, model.begin() + r.EndIndex + 1);
                Insert(model, s, bytes);
                break;
            }
            case 7: {
                const std::int32_t i = in.Number(n + 1);
                const std::int32_t count = in.Number(3 * TOrnByteStore::CacheBlockSize) - 16;
                const std::string bytes = store.ReadBytes(i, count);
                // Reads are cut at the end, and a negative count reads nothing: n = 10, i = 8 and
                // count 5 give 2 bytes.
                const std::int32_t expected = std::max(0, std::min(count, n - i));
                if (std::int32_t(bytes.size()) != expected || !Same(bytes, model, std::size_t(i)))
                    return last + ": ReadBytes differs";
                break;
            }
            case 8: {
                if (n == 0)
                    break;
                const std::int32_t i = in.Number(n);
                const int b = store.ByteAt(i);
                if (model[std::size_t(i)] >= 0 && b != model[std::size_t(i)])
                    return last + ": ByteAt differs";
                break;
            }
            // Moving the cache must change nothing; damage shows up in the later comparisons.
            case 9: store.LoadCache(in.Number(n + 1)); break;
            case 10:
                store.FlushCache();
                if (!Same(HandleBytes(store.TempHandle()), model, 0) ||
                    HandleBytes(store.TempHandle()).size() != model.size())
                    return last + ": the flushed buffer file is not the data";
                break;
            case 11: {
                if (n == 0)
                    break;
                const std::int32_t s = in.Number(n);
                const std::int32_t e = s + in.Number(n - s);
                if (!Same(store.ReadRange(s, e), model, std::size_t(s)))
                    return last + ": ReadRange differs";
                break;
            }
            case 12: {
                const auto bytes = PatternBytes(
                    std::size_t(in.Number(4 * TOrnByteStore::CacheBlockSize)), ops + 4);
                if (in.Byte() % 2 == 0) {
                    Load(store, model, bytes);
                    break;
                }
                // From a file at an offset, the kernel's copy; asking for more than the file
                // holds after the offset fails and leaves an empty store.
                const std::int32_t skip = in.Number(100);
                // The count is one less than, equal to or one more than what the file holds after
                // skip, so both sides of the limit are tried. It can be negative when skip is near
                // or past the end.
                const std::int64_t count = std::int64_t(bytes.size()) - skip + in.Number(3) - 1;
                const std::string path = folder.Path() + "/source";
                {
                    // The inner block closes the file, which writes out its buffer, before it is
                    // opened for reading.
                    std::ofstream out(path, std::ios::binary | std::ios::trunc);
                    out.write(reinterpret_cast<const char*>(bytes.data()),
                              std::streamsize(bytes.size()));
                }
                TFileStream file(path);
                file.SetPosition(skip);
                const bool fits = count <= 0 || count <= std::int64_t(bytes.size()) - skip;
                try {
                    store.LoadFromStream(file, count);
                    if (!fits)
                        return last + ": a load past the file's end did not fail";
                    if (file.Position() != skip + std::max<std::int64_t>(count, 0))
                        return last + ": the file's position is not after the loaded bytes";
                    // Both ends are cut to the size: 3 bytes with skip 50 give an empty range
                    // instead of iterators past the end.
                    model.assign(
                        bytes.begin() + std::min<std::int64_t>(skip, bytes.size()),
                        bytes.begin() + std::min<std::int64_t>(
                                            skip + std::max<std::int64_t>(count, 0), bytes.size()));
                } catch (const EReadError&) {
                    if (fits)
                        return last + ": a load within the file failed";
                    // The size check below then confirms that the failed load left the store
                    // empty.
                    model.clear();
                }
                break;
            }
            }
            if (store.FileSize() != std::int64_t(model.size()))
                return last + ": FileSize " + std::to_string(store.FileSize()) + ", expected " +
                       std::to_string(model.size());
        }
        last = "the final reading";
        // Also covers the operations that compare nothing themselves, such as the tail shifts.
        if (!Same(store.ReadBytes(0, store.FileSize()), model, 0))
            return "the data differs at the end";
    } catch (const Exception& e) {
        return last + ": unexpected error: " + e.Message();
    }
    return {};
}
