#pragma once

#include "PluginProcessor.h"

#include <functional>
#include <vector>

namespace testing_helpers
{
    /** Sets a parameter in its own units, as a host's automation would. */
    inline void setParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id, float value)
    {
        auto* parameter = state.getParameter (id);
        jassert (parameter != nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    inline float parameterValue (juce::AudioProcessorValueTreeState& state, const juce::String& id)
    {
        return state.getRawParameterValue (id)->load();
    }

    /** A processor with stereo buses, prepared, plus helpers to run it block by block. */
    struct EngineRig
    {
        explicit EngineRig (double sampleRate = 44100.0, int blockSize = 512)
        {
            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
        }

        void setTransport (bool on)       { setParameter (processor.parameters, "transport", on ? 1.0f : 0.0f); }
        void setStopTime (float seconds)  { setParameter (processor.parameters, "stopTime", seconds); }
        void setStartTime (float seconds) { setParameter (processor.parameters, "startTime", seconds); }

        /** Runs `numSamples` samples of a stereo signal through the processor in blocks
            of `blockSize`, returning the left and right outputs. */
        std::vector<float> run (int numSamples, const std::function<float (int, int)>& signal, int blockSize = 512)
        {
            std::vector<float> out;
            out.reserve ((size_t) numSamples * 2);
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;

            for (int start = 0; start < numSamples; start += blockSize)
            {
                const auto n = juce::jmin (blockSize, numSamples - start);
                buffer.setSize (2, n, false, false, true);

                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < n; ++k)
                        buffer.setSample (ch, k, signal (ch, sampleClock + k));

                processor.processBlock (buffer, midi);
                sampleClock += n;

                for (int k = 0; k < n; ++k)
                {
                    out.push_back (buffer.getSample (0, k));
                    out.push_back (buffer.getSample (1, k));
                }
            }

            return out;
        }

        /** Left channel of a run's interleaved output. */
        static std::vector<float> left (const std::vector<float>& interleaved)
        {
            std::vector<float> l;
            for (size_t i = 0; i < interleaved.size(); i += 2)
                l.push_back (interleaved[i]);
            return l;
        }

        SPINbrakeAudioProcessor processor;
        int sampleClock = 0;
    };
}
