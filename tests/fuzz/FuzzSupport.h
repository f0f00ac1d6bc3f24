#pragma once

#include <cstdio>
#include <cstdlib>

/*  Shared by the fuzz targets: a broken invariant must stop the fuzzer with a message
    it can keep next to the crashing input. */
namespace fuzz_support
{
    [[noreturn]] inline void fail (const char* what)
    {
        std::fprintf (stderr, "INVARIANT BROKEN: %s\n", what);
        std::fflush (stderr);
        std::abort();
    }

    inline void require (bool condition, const char* what)
    {
        if (! condition)
            fail (what);
    }
}
