#pragma once

#include "AudioFormats.h"
#include "FileReplacement.h"
#include "Problem.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace spinbrake::render
{
    /** Where a finished output goes. A file is replaced as tools::PendingFile says. A
        stream (standard output, a device, a named pipe) cannot be replaced in one step
        and need not be seekable, which the writers' final header patch wants: the
        audio is staged in an unnamed temporary file and sent in one go once complete,
        so that a failed or interrupted render sends nothing and the headers carry the
        true length. A named pipe is opened only then, waiting for its reader as sox
        does. */
    class OutputDestination
    {
    public:
        virtual ~OutputDestination() = default;

        /** A stream onto the staged bytes, from their start. */
        virtual std::unique_ptr<tools::FileSink> openStage (juce::String& error) = 0;

        /** What can fail before anything is sent or replaced. */
        virtual bool prepare (juce::String& error) = 0;

        /** Sends the staged bytes, or puts them in place. A stream may wait for its
            reader: it gives up, with an empty `error`, once `shouldStop` says so. */
        virtual bool deliver (const std::function<bool()>& shouldStop, juce::String& error) = 0;

        /** Whether a delivery that failed had already sent part of the bytes. */
        virtual bool sentAnything() const { return false; }
    };

    /** The audio output as the command line names it. */
    struct OutputTarget
    {
        const AudioFormat* format = nullptr;
        juce::String name;   // for messages and the summary: the file's name, or "standard output"
        bool isStream = false;
        std::unique_ptr<OutputDestination> destination;
    };

    /** The name of an output in messages: "'out.wav'", or "standard output" for "-". */
    juce::String describeOutput (const std::string& path);

    /** "cannot write 'PATH': WHY" (or "standard output"), exit code for a failed write. */
    Problem cannotWrite (const std::string& path, const juce::String& why);

    /** Resolves the output before any audio moves: refuses a directory, a name without
        a known extension, a closed standard output and a terminal, and opens the
        destination, so that a file the user may not write is refused at once. */
    std::optional<Problem> resolveOutput (const std::string& path, OutputTarget& target);

    /** The plot's destination: a PNG file, never a stream; nullptr when `path` is empty. */
    std::optional<Problem> resolvePlot (const std::string& path, std::unique_ptr<tools::PendingFile>& plot);

    /** Why a file cannot be created at `path` (its directory is missing, or not one), or
        nothing. */
    std::optional<Problem> checkDirectoryOf (const std::string& path);
}
