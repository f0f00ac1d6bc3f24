#include "DurationOption.h"

#include <cmath>

namespace spinbrake::tools
{
    juce::String plainNumber (double value, int maxDecimals)
    {
        auto text = juce::String (value, maxDecimals);
        return text.containsChar ('.') ? text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".") : text;
    }

    juce::String describeRange (const parameters::DurationRange& range)
    {
        return plainNumber (range.shortest) + " to " + plainNumber (range.longest) + " s in " + plainNumber (range.interval)
             + " s steps (default " + plainNumber (range.defaultValue) + ")";
    }

    std::optional<juce::String> setDuration (juce::AudioProcessorValueTreeState& state, const juce::String& id,
                                             float seconds, const juce::String& asTyped, juce::StringArray& notes)
    {
        const auto range = state.getParameterRange (id);

        if (! (seconds >= range.start && seconds <= range.end))
            return asTyped + ": out of range (" + plainNumber (range.start) + " to " + plainNumber (range.end) + " s)";

        // Leave a value that is already set alone: the parameter holds it as the float
        // nearest to it (the default stop time as 0.74999994), and a round trip through
        // the normalised range could move that by a rounding step.
        if (state.getRawParameterValue (id)->load() == seconds)
            return {};

        parameters::setValue (state, id, seconds);
        const auto actual = state.getRawParameterValue (id)->load();

        if (std::abs (actual - seconds) > 0.0005f)
            notes.add (asTyped + " is rounded to " + plainNumber (actual) + " s, the nearest of its "
                       + plainNumber (range.interval) + " s steps");

        return {};
    }
}
