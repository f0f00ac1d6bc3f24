#pragma once

#include <cstddef>
#include <string>

/*  Counts what the audio thread must never do while a block is processed: allocate,
    free or take a lock. The test binary that links RealtimeGuard.cpp replaces the
    allocation functions and the pthread locks for the whole process; only calls made
    on a thread inside a RealtimeGuard::Scope are counted, so the test's own
    bookkeeping between blocks is free to allocate. */
namespace realtime_guard
{
    struct Counts
    {
        std::size_t allocations = 0, deallocations = 0, locks = 0;

        std::size_t total() const noexcept { return allocations + deallocations + locks; }
        std::string describe() const;
    };

    /** While one exists on a thread, that thread's allocations, frees and locks count. */
    class Scope
    {
    public:
        Scope() noexcept;
        ~Scope();

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

        /** What this thread did since the scope opened. */
        Counts counts() const noexcept;
    };
}
