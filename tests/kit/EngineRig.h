#pragma once

#include "Parameters.h"
#include "PluginProcessor.h"

#include <functional>
#include <vector>

namespace testing_helpers
{
    namespace ids = spinbrake::parameters;

    /** Sets a parameter in its own units, as a host's automation would. */
    inline void setParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id, float value)
    {
        spinbrake::parameters::setValue (state, id, value);
    }

    /** A parameter's value in its own units, as the engine reads it. */
    inline float parameterValue (juce::AudioProcessorValueTreeState& state, const juce::String& id)
    {
        return state.getRawParameterValue (id)->load();
    }

    /** The three values at once, in their own units. */
    struct Values
    {
        float stopTime, startTime, transport;
    };

    inline Values valuesOf (SPINbrakeAudioProcessor& p)
    {
        return { parameterValue (p.parameters, ids::stopTime), parameterValue (p.parameters, ids::startTime),
                 parameterValue (p.parameters, ids::transport) };
    }

    inline void setValues (SPINbrakeAudioProcessor& p, Values v)
    {
        setParameter (p.parameters, ids::stopTime, v.stopTime);
        setParameter (p.parameters, ids::startTime, v.startTime);
        setParameter (p.parameters, ids::transport, v.transport);
    }

    /** A processor with stereo buses, prepared, plus helpers to run it block by block
        with any number of channels in its buffers. */
    struct EngineRig
    {
        explicit EngineRig (double sampleRate = 44100.0, int blockSize = 512, int numChannels = 2)
            : channels (numChannels)
        {
            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
        }

        void setTransport (bool on)       { setParameter (processor.parameters, ids::transport, on ? 1.0f : 0.0f); }
        void setStopTime (float seconds)  { setParameter (processor.parameters, ids::stopTime, seconds); }
        void setStartTime (float seconds) { setParameter (processor.parameters, ids::startTime, seconds); }

        /** Runs `numSamples` samples of a signal through the processor in blocks of
            `blockSize`, returning the outputs interleaved, all channels of a frame together. */
        std::vector<float> run (int numSamples, const std::function<float (int, int)>& signal, int blockSize = 512)
        {
            std::vector<float> out;
            out.reserve ((size_t) numSamples * (size_t) channels);
            juce::AudioBuffer<float> buffer (channels, blockSize);
            juce::MidiBuffer midi;

            for (int start = 0; start < numSamples; start += blockSize)
            {
                const auto n = juce::jmin (blockSize, numSamples - start);
                buffer.setSize (channels, n, false, false, true);

                for (int ch = 0; ch < channels; ++ch)
                    for (int k = 0; k < n; ++k)
                        buffer.setSample (ch, k, signal (ch, sampleClock + k));

                processor.processBlock (buffer, midi);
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

        SPINbrakeAudioProcessor processor;
        int channels;
        int sampleClock = 0;
    };
}
