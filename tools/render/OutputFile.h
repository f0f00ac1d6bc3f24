#pragma once

#include "AtomicWrite.h"
#include "Problem.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace spinbrake::render
{
    using tools::FileSink;
    using tools::PendingFile;
    using tools::systemErrorText;

    /** Where a finished output goes, and how it gets there only once it is complete.

        A file is staged in a pending file beside it and renamed into place. A stream
        (standard output, a named pipe, a device) cannot be replaced in one step and
        need not be seekable, which the audio writers' final header patch wants: it is
        staged in an anonymous temporary file and copied out in one go once complete,
        so a failed or interrupted render sends nothing, and the headers carry the true
        length. */
    class OutputDestination
    {
    public:
        virtual ~OutputDestination() = default;

        /** A regular file (existing or not). */
        static std::unique_ptr<OutputDestination> toFile (const juce::File& target, juce::String& error);

        /** An open stream descriptor, which the destination takes over and closes. */
        static std::unique_ptr<OutputDestination> toStream (int descriptor, juce::String& error);

        /** A stream that receives the staged bytes, from their start. */
        virtual std::unique_ptr<FileSink> openStage (juce::String& error) = 0;

        /** Moves the staged bytes into place. A stream may wait for its reader: it gives
            up, with an empty `error`, once `shouldStop` returns true. */
        virtual bool commit (const std::function<bool()>& shouldStop, juce::String& error) = 0;

        /** Whether a commit that failed had already sent part of the bytes. */
        virtual bool sentAnything() const { return false; }
    };

    /** Streams audio through one of the framework's formats into a sink and checks, at
        the end, that every byte reached it. */
    class AudioFileOutput
    {
    public:
        /** Creates the writer on the sink, or returns nullptr and sets `error`. */
        static std::unique_ptr<AudioFileOutput> open (std::unique_ptr<FileSink> sink, juce::AudioFormat& format,
                                                      double sampleRate, int numChannels, int bitsPerSample,
                                                      juce::String& error);

        ~AudioFileOutput();

        /** Writes `numSamples` frames from one pointer per channel. */
        bool write (const float* const* channels, int numSamples, juce::String& error);

        /** Finishes the file (headers, final flush to disk) and closes it. */
        bool finish (juce::String& error);

    private:
        AudioFileOutput() = default;
        juce::String describeFailure() const;
        bool writeIntegers (const float* const* channels, int numSamples, juce::String& error);

        std::unique_ptr<FileSink> stream;
        std::unique_ptr<juce::AudioFormatWriter> writer;
        int numChannels = 0;
        std::vector<int> integers[2];

        JUCE_DECLARE_NON_COPYABLE (AudioFileOutput)
    };

    /** A path as typed, against the working directory. */
    juce::File resolvePath (const juce::String& path);

    /** "cannot write 'PATH': WHY" (or "standard output"), exit code for a failed write. */
    Problem cannotWrite (const juce::String& path, const juce::String& why);

    /** The audio output as the command line names it: a regular file, created or
        replaced once complete, or a stream (standard output, a named pipe, a device),
        and the format its name asks for. */
    struct OutputTarget
    {
        juce::String path;   // as typed
        juce::File file;     // resolved against the working directory
        juce::String name;   // for messages: the file's name, or "standard output"
        bool isStream = false;
        juce::AudioFormat* format = nullptr;              // one of `formats`
        std::unique_ptr<OutputDestination> destination;   // a stream's, opened at once; a file's comes later
    };

    /** Resolves the output before any work is done: refuses a directory, a name
        without a known extension and a bit depth its format cannot hold, and opens a
        stream at once, so that a terminal or a pipe that no program reads is refused
        before the input is read. */
    std::optional<Problem> resolveOutput (const juce::String& path, juce::AudioFormatManager& formats,
                                          std::optional<int> bits, OutputTarget& target);

    /** The plot's file, juce::File() when `path` is empty: a PNG, never a stream. */
    std::optional<Problem> resolvePlot (const juce::String& path, juce::File& plot);

    /** That the output file and the plot can be created or replaced, and that neither
        would overwrite the input (juce::File() for none) or the other. */
    std::optional<Problem> checkDestinations (const juce::File& input, const OutputTarget& output,
                                              const juce::String& plotPath, const juce::File& plot);
}
