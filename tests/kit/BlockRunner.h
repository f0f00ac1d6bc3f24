#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace rigs
{
    /** Runs a signal through a rig block by block, with any number of channels in its
        buffers. The rig (Rig) renders one buffer in place with processBlock. */
    template <typename Rig>
    struct BlockRunner
    {
        explicit BlockRunner (int numChannels) : channels (numChannels) {}

        /** Runs `numSamples` samples of a signal through the rig in blocks of
            `blockSize`, returning the outputs interleaved, all channels of a frame together. */
        std::vector<float> run (int numSamples, const std::function<float (int, int)>& signal, int blockSize = 512)
        {
            std::vector<float> out;
            out.reserve ((size_t) numSamples * (size_t) channels);
            juce::AudioBuffer<float> buffer (channels, blockSize);

            for (int start = 0; start < numSamples; start += blockSize)
            {
                const auto n = juce::jmin (blockSize, numSamples - start);
                buffer.setSize (channels, n, false, false, true);

                for (int ch = 0; ch < channels; ++ch)
                    for (int k = 0; k < n; ++k)
                        buffer.setSample (ch, k, signal (ch, sampleClock + k));

                static_cast<Rig&> (*this).processBlock (buffer);
                sampleClock += n;

                for (int k = 0; k < n; ++k)
                    for (int ch = 0; ch < channels; ++ch)
                        out.push_back (buffer.getSample (ch, k));
            }

            return out;
        }

        /** The first channel of a stereo run's interleaved output. */
        static std::vector<float> left (const std::vector<float>& interleaved)
        {
            std::vector<float> l;
            for (size_t i = 0; i < interleaved.size(); i += 2)
                l.push_back (interleaved[i]);
            return l;
        }

        int channels;
        int sampleClock = 0;
    };
}
