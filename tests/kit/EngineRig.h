#pragma once

#include "BlockRunner.h"
#include "Parameters.h"
#include "StopStartEngine.h"

namespace rigs
{
    /** The engine on its own, prepared for stereo, run block by block with the settings
        a processor hands it (the parameters' defaults until changed). */
    struct EngineRig : BlockRunner<EngineRig>
    {
        explicit EngineRig (double sampleRate = 44100.0, int numChannels = 2)
            : BlockRunner (numChannels)
        {
            engine.prepare (sampleRate, 2);
        }

        // clang-format off
        void setTransport (bool on)       { settings.transportOn = on; }
        void setStopTime (float seconds)  { settings.stopTimeSeconds = seconds; }
        void setStartTime (float seconds) { settings.startTimeSeconds = seconds; }

        void processBlock (juce::AudioBuffer<float>& buffer)     { engine.process (buffer, settings); }
        spinbrake::StopStartEngine::Snapshot snapshot() const noexcept { return engine.getSnapshot(); }
        // clang-format on

        spinbrake::StopStartEngine engine;
        spinbrake::StopStartEngine::BlockSettings settings { spinbrake::parameters::stopTimeRange.defaultValue,
                                                             spinbrake::parameters::startTimeRange.defaultValue, false };
    };
}
