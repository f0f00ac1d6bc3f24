#include "DurationOption.h"

#include <cmath>
#include <cstdlib>

namespace spinbrake::tools
{
    namespace
    {
        /** A decimal number: digits with an optional sign, point and exponent. "nan",
            "inf" and hexadecimal floats, which strtod would accept, are refused. */
        std::optional<double> parseDecimal (const juce::String& text)
        {
            if (text.isEmpty() || ! text.containsOnly ("0123456789.+-eE") || ! text.containsAnyOf ("0123456789"))
                return {};

            const auto utf8 = text.toStdString();
            char* end = nullptr;
            const auto value = std::strtod (utf8.c_str(), &end);

            if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
                return {};

            return value;
        }
    }

    std::optional<TimeValue> parseTime (const juce::String& text)
    {
        if (text.endsWith ("s"))
        {
            const auto count = text.dropLastCharacters (1);

            if (count.isEmpty() || count.length() > 15 || ! count.containsOnly ("0123456789"))
                return {};

            return TimeValue { 0.0, count.getLargeIntValue() };
        }

        juce::StringArray parts;
        parts.addTokens (text, ":", "");

        if (parts.size() > 3)
            return {};

        double seconds = 0.0;

        for (int i = 0; i < parts.size(); ++i)
        {
            const auto last = i == parts.size() - 1;

            // Hours and minutes are whole numbers; only the whole time may have a sign.
            if (! last && (parts[i].isEmpty() || ! parts[i].containsOnly (i == 0 ? "0123456789-" : "0123456789")))
                return {};

            const auto value = last ? parseDecimal (parts[i]) : std::optional<double> (std::abs (parts[i].getDoubleValue()));

            if (! value || (i > 0 && (*value < 0.0 || parts[i].startsWithChar ('+'))))
                return {};

            seconds = seconds * 60.0 + *value;
        }

        return TimeValue { parts[0].startsWithChar ('-') ? -std::abs (seconds) : seconds, {} };
    }

    juce::String whyNotATime (const juce::String& option, const juce::String& text, bool samplesAllowed)
    {
        const auto parsed = parseTime (text);

        if (! parsed || (parsed->samples && ! samplesAllowed))
            return option + " " + text + (samplesAllowed ? ": not a time (seconds, [[hh:]mm:]ss[.frac] or NNNs for samples)" : ": not a time (seconds or [[hh:]mm:]ss[.frac])");

        if (parsed->seconds < 0.0)
            return option + " " + text + ": a time cannot be negative";

        return {};
    }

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
