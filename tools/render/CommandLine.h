#pragma once

#include "Problem.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace spinbrake::render
{
    /** A moment at which Start / Stop changes: engaged (the stop begins) or
        released (the restart begins). */
    struct Toggle
    {
        double seconds = 0.0;
        bool engage = true;
        juce::String asTyped;                 // e.g. "--stop-at 2.5", for messages
        std::optional<juce::int64> samples;   // given as a sample count: exact at any rate
    };

    /** What the command line asks for. The values here are the defaults, which --help
        shows; those that follow the input (bits, channels) or the plug-in's parameters
        (the times) are unset, and the demo's own moments and stop time are the job's. */
    struct Options
    {
        std::string inputPath, outputPath, plotPath;   // as typed (the system's bytes); empty when not given; "-" for standard input or output
        bool demo = false;
        bool quiet = false;
        bool noDither = false;   // no TPDF dither where the effect changed 16-bit audio
        bool showHelp = false;
        bool showVersion = false;
        std::optional<float> stopTime, startTime;   // seconds; unset keeps the parameter's default
        juce::String stopTimeText, startTimeText;   // as typed, for messages
        std::vector<Toggle> toggles;                // in order of time
        int blockSize = 512;
        std::optional<int> bits;   // unset: as close to the input's format as the output's allows; checked against the format by the plan
        int channels = 0;          // 0: as many as the input has
    };

    struct ParsedCommandLine
    {
        Options options;
        std::optional<Problem> problem;
    };

    /** Reads the arguments (without the program name). Only what can be judged from
        the command line itself is checked here: syntax, numbers, and whether the
        toggle moments alternate. Parameter ranges, bit depths, file formats and moments
        beyond the end of the input are checked by the render's plan. A bad command line
        is a problem with exitUsage. */
    ParsedCommandLine parseCommandLine (const std::vector<std::string>& arguments);

    /** Orders the toggles by time and checks that they alternate, starting with an
        engage; a usage problem otherwise. */
    std::optional<Problem> sortAndCheckToggles (std::vector<Toggle>& toggles);

    /** The --help text, from the same declarations the parser reads; its first lines
        are the usage lines help2man turns into a manual page's synopsis. */
    juce::String usageText();
}
