#pragma once

#include "InputSource.h"
#include "Problem.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace spinbrake::render
{
    /** The name of an input in messages: "'song.wav'", or "standard input" for "-". */
    juce::String describeInput (const std::string& path);

    /** A problem reading `path`, with exitCannotRead. */
    Problem cannotRead (const std::string& path, const juce::String& why);

    /** Opens the input named on the command line and checks it, before any audio moves:
        "-" is standard input; a named pipe, a device or any other file that is not a
        regular one is copied to its end into an unnamed temporary file first (the
        readers need to seek), polling `shouldStop` while it waits. FLAC goes to libFLAC;
        WAV and AIFF have their headers checked and go to libsndfile; lossy formats and
        anything else are refused, saying what they are. Returns nullptr and sets
        `problem` (or `interrupted`) otherwise. */
    std::unique_ptr<InputSource> openInput (const std::string& path, const std::function<bool()>& shouldStop,
                                            std::optional<Problem>& problem, bool& interrupted);
}
