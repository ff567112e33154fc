#include "OrderedOutput.h"

#include "Cores.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A block of a file's output: big enough for few writes, small enough to stay in the cache.
constexpr std::size_t BlockSize = 1 << 20;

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

void TOutBuffer::WriteOut()
{
    for (std::size_t done = 0; FError == 0 && done < FUsed;) {
        const ssize_t n = ::write(FFd, FData + done, FUsed - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            FError = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    FUsed = 0;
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

void FormatInOrder(std::size_t count,
                   const std::function<void(std::size_t, std::size_t, TOutBuffer&)>& part,
                   const std::function<void(std::string_view)>& take)
{
    // A range: a few hundred kilobytes of text, small enough to stay in the cache.
    constexpr std::size_t RangeItems = 2048;
    const std::size_t ranges = (count + RangeItems - 1) / RangeItems;
    const std::size_t threads = std::min<std::size_t>(UsableCores(), ranges);
    const auto bounds = [&](std::size_t r) {
        return std::pair(r * RangeItems, std::min(count, (r + 1) * RangeItems));
    };
    const auto alone = [&] {
        TOutBuffer text;
        for (std::size_t r = 0; r < ranges; ++r) {
            text.Clear();
            const auto [begin, end] = bounds(r);
            part(begin, end, text);
            take(text.Bytes());
        }
    };
    if (threads <= 1) {
        alone();
        return;
    }
    // Range r is formatted into slot r % window once range r - window has been taken.
    const std::size_t window = threads + 2;
    std::vector<TOutBuffer> slots(window);
    std::vector<char> ready(window, 0);
    std::size_t next = 0, taken = 0;
    std::exception_ptr failure;
    std::mutex lock;
    std::condition_variable changed;
    // Formats range r into its slot; the first failure of any range is kept.
    const auto format = [&](std::size_t r) {
        TOutBuffer& text = slots[r % window];
        text.Clear();
        try {
            const auto [begin, end] = bounds(r);
            part(begin, end, text);
        } catch (...) {
            const std::lock_guard hold(lock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    const auto work = [&] {
        for (;;) {
            std::size_t r;
            {
                std::unique_lock hold(lock);
                changed.wait(hold, [&] { return next >= ranges || next < taken + window; });
                if (next >= ranges)
                    return;
                r = next++;
            }
            format(r);
            const std::lock_guard hold(lock);
            ready[r % window] = 1;
            changed.notify_all();
        }
    };
    std::vector<std::jthread> workers;
    for (std::size_t i = 1; i < threads; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    if (workers.empty()) {
        alone();  // no thread to be had
        return;
    }
    try {
        for (std::size_t r = 0; r < ranges; ++r) {
            bool mine = false;
            {
                const std::lock_guard hold(lock);
                if (next == r) {
                    next = r + 1;
                    mine = true;
                }
            }
            // A range no worker has taken yet is formatted here: on a busy machine, whose
            // workers wait for a core, this thread goes on by itself.
            if (mine)
                format(r);
            bool failed;
            {
                std::unique_lock hold(lock);
                changed.wait(hold, [&] { return mine || ready[r % window] != 0; });
                failed = failure != nullptr;
            }
            if (!failed)
                take(slots[r % window].Bytes());
            const std::lock_guard hold(lock);
            ready[r % window] = 0;
            ++taken;
            changed.notify_all();
        }
    } catch (...) {
        {
            const std::lock_guard hold(lock);
            next = ranges;  // the workers stop after the range they are on
            changed.notify_all();
        }
        workers.clear();
        throw;
    }
    workers.clear();  // joins
    if (failure)
        std::rethrow_exception(failure);
}
