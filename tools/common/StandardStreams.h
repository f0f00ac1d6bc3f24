#pragma once

#include <string>

namespace spinbrake::tools
{
    /** Makes sure descriptors 0, 1 and 2 are open, opening /dev/null for any that is
        closed, and notes which descriptors the program was started with. Call it first
        in main, before anything opens a descriptor: otherwise the next file, socket or
        pipe opened (the framework opens several at start) takes a closed standard
        stream's number, and the program writes its audio into its own socket. */
    void guardStandardStreams();

    /** Whether `descriptor` was open when the program started (before any call to
        guardStandardStreams, whether it is open now). */
    bool wasOpenAtStart (int descriptor);

    /** The descriptor a file name stands for when it names one of the program's own
        streams: "-" (standard input or output, `dash`), /dev/stdin, /dev/stdout,
        /dev/stderr, /dev/fd/N or /proc/self/fd/N; -1 for any other name. */
    int descriptorNamedBy (const std::string& path, int dash);
}
