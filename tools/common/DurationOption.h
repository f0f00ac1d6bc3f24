#pragma once

#include "ParameterLayout.h"

#include <optional>

namespace spinbrake::tools
{
    /** A time as typed: seconds, or a count of samples ("72000s"). */
    struct TimeValue
    {
        double seconds = 0.0;
        std::optional<juce::int64> samples;   // too many to count is the largest int64
    };

    /** A time exactly as the tools document it, after sox: seconds ("2.5"),
        [[hh:]mm:]ss[.frac] ("1:02.5", with minutes and seconds below 60 after a colon),
        or a count of samples ("72000s"), which needs the input's rate to become
        seconds. Digits only, a fraction after a point; a leading '-' is read, so that a
        negative time can be refused as such. Anything else is not a time. */
    std::optional<TimeValue> parseTime (const juce::String& text);

    /** Why `text`, given to `option`, is not a time the option takes, as one line
        ("--stop-at abc: not a time (...)"); empty when it is one. Durations take no
        sample counts: a ramp's length does not depend on the input's rate. */
    juce::String whyNotATime (const juce::String& option, const juce::String& text, bool samplesAllowed);

    /** A number as a person writes it: "4", "0.08", "1.25" (at most `maxDecimals`). */
    juce::String plainNumber (double value, int maxDecimals = 3);

    /** A duration parameter's range for help texts, from the parameter itself:
        "0.08 to 4 s in 0.01 s steps (default 0.75)". */
    juce::String describeRange (const parameters::DurationRange& range);

    /** Sets a duration parameter (--stop-time, --start-time) as the tools take it:
        a value outside the range is refused (the returned text says why, after
        `asTyped`), a value between steps is rounded to the nearest, which the plug-in
        would do too, with a line added to `notes`. */
    std::optional<juce::String> setDuration (juce::AudioProcessorValueTreeState& state, const juce::String& id,
                                             float seconds, const juce::String& asTyped, juce::StringArray& notes);
}
