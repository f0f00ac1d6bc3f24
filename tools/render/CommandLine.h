#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace spinbrake::render
{
    /** Exit codes, so that a script can tell a bad command line from a bad file.
        An interrupted render exits with 128 + the signal number, as shells report it. */
    enum ExitCode : int
    {
        exitOk          = 0,
        exitFailed      = 1,  // anything unexpected (out of memory, ...)
        exitUsage       = 2,  // the command line does not make sense
        exitCannotRead  = 3,  // the input is missing, unreadable or not usable audio
        exitCannotWrite = 4   // the output or the plot cannot be written
    };

    /** What went wrong, as one line for the user (without the program-name prefix). */
    struct Problem
    {
        int exitCode = exitFailed;
        juce::String message;
    };

    /** A moment at which Start / Stop changes: engaged (the stop begins) or
        released (the restart begins). */
    struct Toggle
    {
        double seconds = 0.0;
        bool engage = true;
        juce::String asTyped;   // e.g. "--stop-at 2.5", for messages
    };

    struct Options
    {
        juce::String inputPath, outputPath, plotPath;   // as typed; empty when not given
        bool demo = false;
        bool quiet = false;
        bool showHelp = false;
        bool showVersion = false;
        std::optional<float> stopTime, startTime;       // seconds; unset keeps the parameter's default
        juce::String stopTimeText, startTimeText;       // as typed, for messages
        std::vector<Toggle> toggles;                    // in order of time
        int blockSize = 512;
        int bits = 24;
        int channels = 0;                               // 0: as many as the input has
    };

    struct ParsedCommandLine
    {
        Options options;
        std::optional<Problem> problem;
    };

    /** Reads the arguments (without the program name). Only what can be judged from
        the command line itself is checked here: syntax, numbers, and whether the
        toggle moments alternate. Parameter ranges, file formats and moments beyond
        the end of the input are checked by the render job. */
    ParsedCommandLine parseCommandLine (const juce::StringArray& arguments);

    /** The --help text. */
    juce::String usageText();
}
