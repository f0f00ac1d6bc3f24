#pragma once

#include "InputSource.h"

#include <memory>

namespace spinbrake::render::demo
{
    /** The built-in demo: eight seconds of a synthesised groove (drums, a chord
        progression and a bass line) that is stopped at 3 s and restarted at 5 s. */
    // clang-format off
    constexpr double sampleRate     = 48000.0;
    constexpr double lengthSeconds  = 8.0;
    constexpr double stopAtSeconds  = 3.0;
    constexpr double startAtSeconds = 5.0;
    // clang-format on

    /** A little longer than the plug-in's default, so the slowdown is easy to follow. */
    constexpr float stopTimeSeconds = 1.0f;

    /** Shown in the plot's title and the summary in place of an input file name. */
    constexpr const char* inputName = "built-in demo groove";

    /** Synthesises the stereo demo signal at `sampleRate`. The result is the same on
        every call and every machine: the noise comes from a fixed-seed generator. */
    juce::AudioBuffer<float> synthesise();

    /** The demo signal as the render's input: 24-bit, as a studio would deliver it. */
    std::unique_ptr<InputSource> open();
}
