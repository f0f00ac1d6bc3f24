#pragma once

#include "ExitCodes.h"

#include <juce_core/juce_core.h>

namespace spinbrake::render
{
    using tools::ExitCode;
    using tools::exitOk;
    using tools::exitFailed;
    using tools::exitUsage;
    using tools::exitCannotRead;
    using tools::exitCannotWrite;

    /** What went wrong, as one line for the user (without the program-name prefix),
        and the exit code that tells a script which kind of thing it was. */
    struct Problem
    {
        int exitCode = exitFailed;
        juce::String message;
    };
}
