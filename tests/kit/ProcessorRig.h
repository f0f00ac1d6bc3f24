#pragma once

#include "BlockRunner.h"
#include "ParameterLayout.h"
#include "PluginProcessor.h"

namespace rigs
{
    namespace params = spinbrake::parameters;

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
        return { parameterValue (p.parameters, params::stopTime), parameterValue (p.parameters, params::startTime),
                 parameterValue (p.parameters, params::transport) };
    }

    inline void setValues (SPINbrakeAudioProcessor& p, Values v)
    {
        setParameter (p.parameters, params::stopTime, v.stopTime);
        setParameter (p.parameters, params::startTime, v.startTime);
        setParameter (p.parameters, params::transport, v.transport);
    }

    /** A processor with stereo buses, prepared, plus helpers to run it block by block
        with any number of channels in its buffers: for what the processor adds to the
        engine (parameters read into settings, saved state, buses, denormals). */
    struct ProcessorRig : BlockRunner<ProcessorRig>
    {
        explicit ProcessorRig (double sampleRate = 44100.0, int blockSize = 512, int numChannels = 2)
            : BlockRunner (numChannels)
        {
            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
        }

        void setTransport (bool on) { setParameter (processor.parameters, params::transport, on ? 1.0f : 0.0f); }
        void setStopTime (float seconds) { setParameter (processor.parameters, params::stopTime, seconds); }
        void setStartTime (float seconds) { setParameter (processor.parameters, params::startTime, seconds); }

        void processBlock (juce::AudioBuffer<float>& buffer)
        {
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
        }

        SPINbrakeAudioProcessor processor;
    };
}
