#include "RealtimeGuard.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <new>

/*  The replacements below forward to glibc's own entry points (__libc_malloc and
    friends), so they work before anything else is initialised and never recurse.
    The framework allocates with malloc as well as with new, so both are covered. */

extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
    // Plain thread-local counters: constant-initialised, so touching them never allocates.
    thread_local bool armed = false;
    thread_local realtime_guard::Counts threadCounts;

    // clang-format off
    inline void noteAllocation() noexcept    { if (armed) ++threadCounts.allocations; }
    inline void noteDeallocation() noexcept  { if (armed) ++threadCounts.deallocations; }
    inline void noteLock() noexcept          { if (armed) ++threadCounts.locks; }
    // clang-format on

    template <typename Function>
    Function nextSymbol (const char* name) noexcept
    {
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }

    struct RealLocks
    {
        int (*mutexLock) (pthread_mutex_t*) = nullptr;
        int (*mutexTryLock) (pthread_mutex_t*) = nullptr;
        int (*readLock) (pthread_rwlock_t*) = nullptr;
        int (*writeLock) (pthread_rwlock_t*) = nullptr;
    };

    RealLocks real;

    // Plain (unguarded) lazy lookup: a lock can be taken before static constructors
    // run. Two threads racing here store the same values.
    const RealLocks& realLocks() noexcept
    {
        if (real.mutexLock == nullptr)
        {
            RealLocks found;
            // clang-format off
            found.mutexTryLock = nextSymbol<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
            found.readLock     = nextSymbol<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
            found.writeLock    = nextSymbol<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
            found.mutexLock    = nextSymbol<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
            // clang-format on
            real = found;
        }

        return real;
    }

    [[maybe_unused]] const bool resolvedAtStartUp = realLocks().mutexLock != nullptr;
}

std::string realtime_guard::Counts::describe() const
{
    return std::to_string (allocations) + " allocation(s), " + std::to_string (deallocations)
         + " free(s), " + std::to_string (locks) + " lock(s)";
}

realtime_guard::Scope::Scope() noexcept
{
    threadCounts = {};
    armed = true;
}

realtime_guard::Scope::~Scope()
{
    armed = false;
}

realtime_guard::Counts realtime_guard::Scope::counts() const noexcept
{
    return threadCounts;
}

//==============================================================================
extern "C"
{
    void* malloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    void free (void* pointer) noexcept
    {
        if (pointer != nullptr)
            noteDeallocation();

        __libc_free (pointer);
    }

    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();

        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return 22;   // EINVAL

        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12;   // ENOMEM
    }

    //==============================================================================
    // Locks: forwarded to the next definition (glibc's), looked up at start-up so that
    // the lookup never happens on an audio thread.
    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        noteLock();
        return realLocks().mutexLock (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
    {
        noteLock();
        return realLocks().mutexTryLock (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock) noexcept
    {
        noteLock();
        return realLocks().readLock (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock) noexcept
    {
        noteLock();
        return realLocks().writeLock (lock);
    }
}

//==============================================================================
// operator new and delete, every form, so a standard library built to bypass malloc
// for them would still be seen.
void* operator new (std::size_t size)
{
    if (auto* p = malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

// clang-format off
void* operator new[] (std::size_t size)                                  { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept    { return malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept  { return malloc (size == 0 ? 1 : size); }
// clang-format on

void* operator new (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();

    if (auto* p = __libc_memalign ((std::size_t) alignment, size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

// clang-format off
void* operator new[] (std::size_t size, std::align_val_t alignment)     { return operator new (size, alignment); }

void operator delete (void* p) noexcept                                  { free (p); }
void operator delete[] (void* p) noexcept                                { free (p); }
void operator delete (void* p, std::size_t) noexcept                     { free (p); }
void operator delete[] (void* p, std::size_t) noexcept                   { free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept           { free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept         { free (p); }
void operator delete (void* p, std::align_val_t) noexcept                { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept              { free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept   { free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
// clang-format on
