#pragma once

#include "FileReplacement.h"

#include <memory>
#include <vector>

struct sf_private_tag;

namespace spinbrake::render
{
    /** Encodes audio through libsndfile into a staged file, and checks at the end that
        every byte reached it. */
    class AudioWriter
    {
    public:
        /** `container` and `encoding` are libsndfile's major format and subtype. Returns
            nullptr and sets `error` if libsndfile refuses them. */
        static std::unique_ptr<AudioWriter> open (std::unique_ptr<tools::FileSink> sink, int container, int encoding,
                                                  double sampleRate, int numChannels, juce::String& error);

        ~AudioWriter();

        /** Writes `numSamples` frames from one pointer per channel. Integer encodings
            take samples already on their steps (the render rounds and dithers them),
            which go in exactly; what lies beyond full scale is clipped. */
        bool write (const float* const* channels, int numSamples, juce::String& error);

        /** Finishes the file (headers, final sync to the disk) and closes it. */
        bool finish (juce::String& error);

    private:
        AudioWriter() = default;
        juce::String describeFailure() const;
        void giveFloatWavItsExtendedFormat();

        std::unique_ptr<tools::FileSink> sink;
        sf_private_tag* file = nullptr;
        int container = 0, encoding = 0, numChannels = 0;
        std::vector<float> floats;
        std::vector<int> integers;

        JUCE_DECLARE_NON_COPYABLE (AudioWriter)
    };
}
