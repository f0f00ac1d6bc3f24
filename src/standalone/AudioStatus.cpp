/*
 * Turns an AudioStatus into the Standalone's status line: a hint when no device is open, otherwise
 * the device, rate and buffer size, plus a muted-input warning.
 */
#include "AudioStatus.h"

namespace spinbrake::standalone
{
    juce::String describe (const AudioStatus& status)
    {
        if (! status.deviceOpen)
            return "No audio device is open: choose one in Options > Audio Settings.";

        juce::String text;
        // The rate is rounded to whole hertz, so 44100.0 shows as "44100 Hz".
        text << status.deviceType << ": " << status.deviceName << ", "
             << juce::String (juce::roundToInt (status.sampleRate)) << " Hz, " << status.bufferSize << " samples";

        if (status.inputMuted)
            text << ". Input muted against feedback: with headphones on, unmute it in Options > Audio Settings.";

        return text;
    }
}   // namespace spinbrake::standalone
