#pragma once

namespace spinbrake::tools
{
    /** Exit codes of every command-line tool, so that a script can tell a bad command
        line from a bad file. An interrupted program exits with 128 + the signal number,
        as shells report it. */
    enum ExitCode : int
    {
        // clang-format off
        exitOk          = 0,
        exitFailed      = 1,  // anything unexpected (out of memory, ...)
        exitUsage       = 2,  // the command line does not make sense
        exitCannotRead  = 3,  // the input is missing, unreadable or not usable audio
        exitCannotWrite = 4   // an output cannot be written
        // clang-format on
    };
}
