#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace spinbrake::render
{
    /** Where the audio comes from: a file or stream through one of the readers, or the
        synthesised demo. Reads always fill both channels of a stereo buffer (a mono
        source goes to both), because the processor runs on a stereo bus. */
    class InputSource
    {
    public:
        virtual ~InputSource() = default;

        /** Reads `numSamples` frames from `position`, in order; false, with `whyFailed`
            set, if the source ends early or its data cannot be decoded. A source never
            stands in silence for audio it could not read. */
        virtual bool read (juce::AudioBuffer<float>& stereo, juce::int64 position, int numSamples) = 0;

        juce::String formatName;   // "WAV", "AIFF", "FLAC"
        double sampleRate = 0.0;
        int numChannels = 0;
        juce::int64 length = 0;
        int bits = 0;   // of the stored samples
        bool floatingPoint = false;
        juce::StringArray warnings;   // what the user should know about the file itself
        juce::String whyFailed;       // e.g. "the file ends after 2.000 of its 10.000 s (cut short?)"
    };
}
