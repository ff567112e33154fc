#pragma once
// This test program replaces the global allocation functions so that a test can make one
// chosen allocation fail, as it would when memory runs out.
#include <cstddef>

// While it lives, the nth allocation (from 1) of at least minBytes made through operator
// new fails with std::bad_alloc. Smaller ones, and the toolkit's own malloc, go through.
class TFailingAllocation {
public:
    TFailingAllocation(std::size_t nth, std::size_t minBytes);
    ~TFailingAllocation();
    TFailingAllocation(const TFailingAllocation&) = delete;
    TFailingAllocation& operator=(const TFailingAllocation&) = delete;
    // Whether the chosen allocation has come (and failed).
    static bool Failed();
};
