#pragma once

#include <juce_core/juce_core.h>

namespace spinbrake::standalone
{
    /** What the Standalone's status line reports about its audio. */
    struct AudioStatus
    {
        bool deviceOpen = false;
        juce::String deviceType;   // "ALSA", "JACK"
        juce::String deviceName;
        double sampleRate = 0.0;
        int bufferSize = 0;
        bool inputMuted = false;
    };

    /** The status line: what is wrong and how to put it right, or what is playing. */
    juce::String describe (const AudioStatus&);
}   // namespace spinbrake::standalone
