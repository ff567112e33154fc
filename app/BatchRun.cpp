/*
 * Spreads numbered inputs over a pool of threads and hands them back in input order on the calling
 * thread. Workers draw numbers from an atomic counter, run work without the lock and record the
 * outcome under the mutex, while the caller waits for input 0, then 1, and so on. The progress
 * line is separate and remembers whether it has drawn anything to erase.
 */
#include "BatchRun.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

TProgressLine::TProgressLine(std::FILE* err) : FErr(err), FShown(::isatty(::fileno(err)) == 1) {}

void TProgressLine::Clear()
{
    if (FShown && FWritten)
        std::fputs("\r\033[K", FErr);
    FWritten = false;
}

void TProgressLine::Show(const std::string& text)
{
    if (!FShown)
        return;
    std::fputs("\r\033[K", FErr);
    std::fputs(text.c_str(), FErr);
    std::fflush(FErr);
    FWritten = true;
}

void RunBatch(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work,
              const std::function<void(std::size_t)>& done)
{
    // With 8 threads asked for 3 inputs, 3 start; with no inputs the inner max keeps the bounds
    // valid and one thread starts and ends at once.
    threads = unsigned(std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(count, 1)));
    // Per input: 0 waiting, 1 done, 2 failed.
    std::vector<std::uint8_t> state(count, 0);
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next++) < count;) {
            std::exception_ptr error;
            try {
                work(i);
            } catch (...) {
                error = std::current_exception();
                // Moves the counter to the end, so no thread draws another input; work already
                // running still finishes.
                next = count;
            }
            const std::lock_guard lock(mutex);
            state[i] = error ? 2 : 1;
            if (error && !failure)
                failure = error;
            ready.notify_one();
        }
    };
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(worker);
    try {
        for (std::size_t i = 0; i < count; ++i) {
            std::unique_lock lock(mutex);
            // A failure elsewhere also wakes this wait. If input i is finished it is still handed
            // on; if it is waiting or failed, the loop ends.
            ready.wait(lock, [&] { return state[i] != 0 || failure; });
            if (state[i] != 1)
                break;
            // Lets the workers record their outcomes while done runs.
            lock.unlock();
            done(i);
        }
    } catch (...) {
        next = count;
        pool.clear();  // joins
        throw;
    }
    pool.clear();
    // Read without the lock, as the threads have been joined by now.
    if (failure)
        std::rethrow_exception(failure);
}
