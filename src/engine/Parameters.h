#pragma once

#include <juce_core/juce_core.h>

/*  The three parameters: the one vocabulary the processor, the engine, the editor,
    the tools and the tests share. Every other file takes the IDs, names, ranges and
    defaults from here. Plain constants on the framework's core only, part of the
    engine's library; the layout that registers the parameters with a processor is
    in ParameterLayout.h. */
namespace spinbrake::parameters
{
    /** Parameter IDs, as hosts store them in projects. */
    inline constexpr const char* stopTime = "stopTime";
    inline constexpr const char* startTime = "startTime";
    inline constexpr const char* transport = "transport";

    /** The version hint every parameter was introduced with. */
    inline constexpr int versionHint = 1;

    /** The type of the parameter state's value tree, and so the root tag of a saved state. */
    inline constexpr const char* stateType = "PARAMETERS";

    /** The names hosts show. */
    inline constexpr const char* stopTimeName = "Stop Speed";
    inline constexpr const char* startTimeName = "Start Speed";
    inline constexpr const char* transportName = "Start / Stop";

    /** A ramp duration in seconds: its range, step and default. A skew of 0.45 gives
        the short durations more of a control's travel. */
    struct DurationRange
    {
        float shortest, longest, defaultValue;
        float interval = 0.01f;
        float skew = 0.45f;

        juce::NormalisableRange<float> normalisable() const
        {
            return { shortest, longest, interval, skew, false };
        }
    };

    inline constexpr DurationRange stopTimeRange { 0.08f, 4.0f, 0.75f };
    inline constexpr DurationRange startTimeRange { 0.04f, 2.0f, 0.3f };

    /** A host can push any float into a parameter's value, NaN included. A duration
        outside its range would break the ramp arithmetic (a NaN read position has no
        ring slot), so it is held to the range, and NaN falls back to the default. */
    inline float sanitisedDuration (float seconds, const DurationRange& range) noexcept
    {
        if (seconds != seconds)   // NaN
            return range.defaultValue;

        return seconds < range.shortest ? range.shortest : (seconds > range.longest ? range.longest : seconds);
    }

    /** Whether a transport value means on (stopped or stopping). */
    inline bool isOn (float transportValue) noexcept { return transportValue > 0.5f; }
}
