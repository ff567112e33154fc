#pragma once
// An optional witness of the list reader: tools that report where a load failed install
// one for the duration of a load and learn which chunks were open at the failure. The
// reader behaves the same with or without one.
#include <cstdint>

class TTmdReadObserver {
public:
    virtual ~TTmdReadObserver() = default;
    // A chunk header was read at headerOffset; its payload reader runs next.
    virtual void ChunkStarted(std::uint32_t id, std::int32_t size, std::int64_t headerOffset) = 0;
    // The payload reader of the last started chunk returned.
    virtual void ChunkFinished() = 0;
};

namespace tmd_detail {
inline thread_local TTmdReadObserver* GReadObserver = nullptr;
}

// The observer of loads on this thread, or nullptr.
inline TTmdReadObserver* CurrentReadObserver()
{
    return tmd_detail::GReadObserver;
}

// Installs an observer for loads on this thread while it lives.
class TTmdReadObserverScope {
public:
    explicit TTmdReadObserverScope(TTmdReadObserver& observer);
    ~TTmdReadObserverScope();
    TTmdReadObserverScope(const TTmdReadObserverScope&) = delete;
    TTmdReadObserverScope& operator=(const TTmdReadObserverScope&) = delete;

private:
    TTmdReadObserver* FPrevious;
};
