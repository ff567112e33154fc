#include "OrderedOutput.h"

#include "Cores.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <linux/magic.h>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A block of a file's output: big enough for few writes, small enough to stay in the cache.
constexpr std::size_t BlockSize = 1 << 20;
// A text this long is written as it stands rather than copied into the block.
constexpr std::size_t DirectWrite = 64 << 10;
// Room taken ahead of a long output into a file, this much at a time: writes into room
// allocated beforehand cost a quarter less than writes that allocate as they go.
constexpr std::int64_t ReserveStep = std::int64_t(16) << 20;

}  // namespace

TOutBuffer::TOutBuffer(std::string& into) : FInto(&into)
{
    FUsed = into.size();
    FCapacity = into.size();
    FData = into.data();
}

TOutBuffer::TOutBuffer(std::FILE* out)
{
    FFd = ::fileno(out);
    if (std::fflush(out) != 0 || FFd < 0)
        FError = errno ? errno : EBADF;
    // Room is taken ahead only at the end of a regular file written at its offset, so that the
    // room left past the end can be given back without touching bytes of anyone else's; and only
    // on ext4, whose writes allocate as they go and which gives room past the end back when the
    // file is cut to its own size (in memory, taking room would fill pages twice).
    struct stat st {};
    struct statfs fs {};
    if (FError == 0 && ::fstat(FFd, &st) == 0 && S_ISREG(st.st_mode) &&
        (::fcntl(FFd, F_GETFL) & O_APPEND) == 0 && ::fstatfs(FFd, &fs) == 0 &&
        fs.f_type == EXT4_SUPER_MAGIC) {
        const off_t at = ::lseek(FFd, 0, SEEK_CUR);
        if (at >= 0 && at >= st.st_size) {
            FAt = at;
            FReservedTo = at;
            FReserving = true;
            // Room past a file-size limit would outlast a process that the limit stops.
            struct rlimit limit {};
            if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
                FReserveLimit = static_cast<std::int64_t>(
                    std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<std::int64_t>::max()));
        }
    }
    FBlock.reset(new char[BlockSize]);
    FData = FBlock.get();
    FCapacity = BlockSize;
}

TOutBuffer::~TOutBuffer()
{
    if (FFd >= 0)
        Finish();
}

void TOutBuffer::Grow(std::size_t n)
{
    if (FInto) {
        FInto->resize(std::max(FUsed + n, std::max<std::size_t>(4096, FInto->size() * 2)));
        FData = FInto->data();
        FCapacity = FInto->size();
        return;
    }
    if (FFd < 0) {
        // In memory: a larger block, the bytes so far copied over (nothing zeroed).
        const std::size_t size = std::max(FUsed + n, std::max<std::size_t>(4096, 2 * FCapacity));
        std::unique_ptr<char[]> larger(new char[size]);
        if (FUsed > 0)
            std::memcpy(larger.get(), FData, FUsed);
        FBlock = std::move(larger);
        FData = FBlock.get();
        FCapacity = size;
        return;
    }
    // The block is full: out with it, and on in the same block (or a larger one).
    WriteOut();
    if (n > FCapacity) {
        FBlock.reset(new char[n]);
        FData = FBlock.get();
        FCapacity = n;
    }
}

void TOutBuffer::Reserve(std::size_t size)
{
    // Only past the first block: short outputs are the common case.
    const auto end = FAt + static_cast<std::int64_t>(size);
    if (end <= FReservedTo || end <= static_cast<std::int64_t>(BlockSize))
        return;
    const std::int64_t length =
        std::min(std::max(ReserveStep, end - FReservedTo), FReserveLimit - FReservedTo);
    // Where the file system has no such call, or no room, the writes go on as they would.
    if (length <= 0 || ::fallocate(FFd, FALLOC_FL_KEEP_SIZE, FReservedTo, length) != 0) {
        FReserving = false;
        return;
    }
    FReservedTo += length;
}

void TOutBuffer::GiveBackReserve()
{
    // The room past the end goes back, unless the file grew past where this buffer wrote.
    struct stat st {};
    if (FReservedTo > FAt && ::fstat(FFd, &st) == 0 && st.st_size == FAt)
        ::ftruncate(FFd, FAt);
    FReservedTo = FAt;
    FReserving = false;
}

void TOutBuffer::WriteAll(const char* data, std::size_t size)
{
    if (FReserving)
        Reserve(size);
    for (std::size_t done = 0; FError == 0 && done < size;) {
        const ssize_t n = ::write(FFd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            FError = n < 0 ? errno : EIO;
        } else {
            done += static_cast<std::size_t>(n);
            FAt += n;
        }
    }
}

void TOutBuffer::WriteOut()
{
    WriteAll(FData, FUsed);
    FUsed = 0;
}

void TOutBuffer::AppendBlock(std::string_view text)
{
    if (FFd < 0 || text.size() < DirectWrite) {
        Append(text);
        return;
    }
    WriteOut();
    WriteAll(text.data(), text.size());
}

bool TOutBuffer::Finish()
{
    if (FInto) {
        FInto->resize(FUsed);
        FData = FInto->data();
        FCapacity = FUsed;
        return true;
    }
    if (FFd < 0)
        return FError == 0;
    WriteOut();
    if (FReservedTo > FAt)
        GiveBackReserve();
    FFd = -1;
    if (FError != 0)
        errno = FError;
    return FError == 0;
}

const std::string& TOutBuffer::Text() const
{
    FInto->resize(FUsed);
    FData = FInto->data();
    FCapacity = FUsed;
    return *FInto;
}

std::size_t OrderedThreads(std::size_t threads)
{
    const std::size_t cores = UsableCores();
    return threads == 0 ? cores : std::min(threads, cores);
}

std::size_t OrderedSlots(std::size_t threads)
{
    return 2 * OrderedThreads(threads) + 2;
}

void FormatRangesInOrder(std::size_t slots, const std::function<bool(std::size_t)>& fill,
                         const std::function<void(std::size_t, TOutBuffer&)>& part,
                         const std::function<void(std::string_view)>& take, std::size_t threads)
{
    // Each text on cache lines of its own: formatting moves its end on every value.
    struct alignas(128) TText {
        TOutBuffer Bytes;
    };
    std::vector<TText> slotTexts(std::max<std::size_t>(slots, 1));
    const auto texts = [&](std::size_t slot) -> TOutBuffer& { return slotTexts[slot].Bytes; };
    const std::size_t cores = OrderedThreads(threads);
    if (slots < 2 || cores <= 1) {
        while (fill(0)) {
            texts(0).Clear();
            part(0, texts(0));
            take(texts(0).Bytes());
        }
        return;
    }
    // Ranges below filled are filled, below claimed formatted or being formatted (formatted
    // marks those done), below written written; filling and writing are done by one thread at
    // a time.
    std::vector<char> formatted(slots, 0);
    std::size_t filled = 0, claimed = 0, written = 0;
    bool filling = false, writing = false, end = false;
    std::exception_ptr failure;
    std::mutex lock;
    std::condition_variable changed;
    const auto fail = [&] {
        if (!failure)
            failure = std::current_exception();
        end = true;
    };
    std::vector<std::jthread> workers;
    // Steps until the work is done (or failed), on workers and this thread alike. A thread that
    // makes a step possible goes on looking for one itself, so no step is left undone while
    // all wait; the others are woken one at a time, only where a step became possible for
    // them too (a crowd woken on every change costs more than it gives).
    std::function<void(bool)> work = [&](bool startsWorkers) {
        std::unique_lock hold(lock);
        // Runs step unlocked; a failure stops everyone.
        const auto unlocked = [&](const auto& step) {
            hold.unlock();
            try {
                step();
            } catch (...) {
                hold.lock();
                fail();
                changed.notify_all();
                return false;
            }
            hold.lock();
            return true;
        };
        for (;;) {
            if (failure || (end && written == filled)) {
                changed.notify_all();
                return;
            }
            if (!writing && written < filled && formatted[written % slots]) {
                const std::size_t slot = written % slots;
                writing = true;
                if (unlocked([&] { take(texts(slot).Bytes()); })) {
                    formatted[slot] = 0;
                    ++written;
                    changed.notify_one();  // room for one more range
                }
                writing = false;
                continue;
            }
            // Finding ranges keeps a lead of two over formatting them.
            if (!filling && !end && filled < written + slots && filled - claimed < 2) {
                const std::size_t slot = filled % slots;
                bool more = false;
                filling = true;
                const bool done = unlocked([&] { more = fill(slot); });
                filling = false;
                if (!done)
                    continue;
                if (more) {
                    ++filled;
                    changed.notify_one();
                } else {
                    end = true;
                }
                // A second range: now it is worth having helpers.
                if (startsWorkers && filled == 2 && workers.empty()) {
                    hold.unlock();
                    for (std::size_t i = 1; i < std::min(cores, slots - 1); ++i) {
                        try {
                            workers.emplace_back([&] { work(false); });
                        } catch (const std::system_error&) {
                            break;  // no thread to be had: fewer helpers
                        }
                    }
                    hold.lock();
                }
                continue;
            }
            if (claimed < filled) {
                const std::size_t slot = claimed++ % slots;
                if (unlocked([&] {
                        texts(slot).Clear();
                        part(slot, texts(slot));
                    }))
                    formatted[slot] = 1;
                continue;
            }
            changed.wait(hold);
        }
    };
    try {
        work(true);
    } catch (...) {
        // Only a lock can fail here; the workers stop at their next step.
        const std::lock_guard hold(lock);
        fail();
        changed.notify_all();
    }
    workers.clear();  // joins

    if (failure)
        std::rethrow_exception(failure);
}

void FormatInOrder(std::size_t count,
                   const std::function<void(std::size_t, std::size_t, TOutBuffer&)>& part,
                   const std::function<void(std::string_view)>& take)
{
    // A range: a few hundred kilobytes of text, small enough to stay in the cache.
    constexpr std::size_t RangeItems = 2048;
    const std::size_t slots = OrderedSlots();
    std::vector<std::size_t> begins(slots);
    std::size_t next = 0;
    FormatRangesInOrder(
        slots,
        [&](std::size_t slot) {
            if (next >= count)
                return false;
            begins[slot] = next;
            next = std::min(count, next + RangeItems);
            return true;
        },
        [&](std::size_t slot, TOutBuffer& text) {
            const std::size_t begin = begins[slot];
            part(begin, std::min(count, begin + RangeItems), text);
        },
        take);
}
