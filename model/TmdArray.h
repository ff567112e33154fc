#pragma once
// A fixed-length array of plain records, filled by bulk reads: sized without zero-filling.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <type_traits>

namespace tmd_detail {
// Large blocks come from their own mapping, so that fresh pages can be backed by huge pages.
void* AllocateBlock(std::size_t bytes);
void FreeBlock(void* block, std::size_t bytes) noexcept;
}  // namespace tmd_detail

template <class T> class TTmdArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    TTmdArray() = default;
    ~TTmdArray() { Release(); }
    TTmdArray(const TTmdArray&) = delete;
    TTmdArray& operator=(const TTmdArray&) = delete;

    // Discards the contents and makes room for count elements, left uninitialised.
    // The caller has checked the count; an allocation failure raises EOutOfMemory.
    void SetLength(std::int32_t count)
    {
        Release();
        if (count <= 0)
            return;
        FData =
            static_cast<T*>(tmd_detail::AllocateBlock(sizeof(T) * static_cast<std::size_t>(count)));
        FCount = count;
    }

    std::int32_t Length() const { return FCount; }
    T* Data() { return FData; }
    const T* Data() const { return FData; }
    std::span<const T> View() const { return {FData, static_cast<std::size_t>(FCount)}; }
    std::span<T> View() { return {FData, static_cast<std::size_t>(FCount)}; }

private:
    void Release() noexcept
    {
        if (FData)
            tmd_detail::FreeBlock(FData, sizeof(T) * static_cast<std::size_t>(FCount));
        FData = nullptr;
        FCount = 0;
    }

    T* FData = nullptr;
    std::int32_t FCount = 0;
};
