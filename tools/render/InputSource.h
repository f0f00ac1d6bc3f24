#pragma once

#include "Problem.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace spinbrake::render
{
    /** Where the audio comes from: a file, a stream (standard input, a named pipe), or
        the synthesised demo. Reads always fill both channels of a stereo buffer (a mono
        source goes to both), because the processor runs on a stereo bus. */
    class InputSource
    {
    public:
        virtual ~InputSource() = default;

        /** Reads `numSamples` frames from `position`, in order; false, with `whyFailed`
            set, if the source ends early or its data cannot be decoded. A source never
            stands in silence for audio it could not read. */
        virtual bool read (juce::AudioBuffer<float>& stereo, juce::int64 position, int numSamples) = 0;

        double sampleRate = 0.0;
        int numChannels = 0;
        juce::int64 length = 0;
        int bits = 0;   // of the stored samples
        bool floatingPoint = false;
        juce::String whyFailed;   // e.g. "the file ends after 2.000 of its 10.000 s (cut short?)"
    };

    /** The name of an input or output in messages: "'song.wav'", or "standard input"
        and "standard output" for "-". */
    juce::String describeInput (const juce::String& path);
    juce::String describeOutput (const juce::String& path);

    /** A problem reading `path`, with exitCannotRead. */
    Problem cannotRead (const juce::String& path, const juce::String& why);

    /** Opens the input named on the command line: "-" is standard input; a named pipe,
        a device or any other file that is not a regular one is copied to its end into an
        unnamed temporary file first (audio readers need to seek), polling `shouldStop`
        while it waits. Returns
        nullptr and sets `problem` (or `interrupted`) otherwise. */
    std::unique_ptr<InputSource> openInput (const juce::String& path, const std::function<bool()>& shouldStop,
                                            std::optional<Problem>& problem, bool& interrupted);

    std::unique_ptr<InputSource> openDemo();

    /** A WAV file sent through a pipe cannot have its sizes filled in afterwards: the
        programs that write one leave the RIFF and data sizes at 0 or at their largest
        value. Sets them in the file's first bytes, `head`, to what actually arrived
        (`totalSize` bytes), so that all of it is read and nothing beyond it. Leaves
        anything that is not such a WAV file alone. */
    void fixStreamedWavSizes (std::vector<char>& head, juce::int64 totalSize);

    /** The same for a file open as `fd`, rewritten in place. */
    void fixStreamedWavSizes (int fd, juce::int64 totalSize);
}
