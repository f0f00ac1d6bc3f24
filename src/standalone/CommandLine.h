#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace spinbrake::standalone
{
    /** What the command line asks for before any window or audio device is touched. */
    struct StartDecision
    {
        std::optional<int> exitCode;   // set: print `message` (stdout for 0, stderr otherwise) and exit
        juce::String message;
    };

    /** `--help` and `--version` answer with or without a display; anything else needs
        one (the program is a window), and an unknown option is refused. Messages name
        the program as `programName`. */
    StartDecision decide (const juce::StringArray& arguments, bool hasDisplay, const juce::String& programName);

    /** The text of `--help`. */
    juce::String helpText (const juce::String& programName);
}   // namespace spinbrake::standalone
