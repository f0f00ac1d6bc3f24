/*
 * Parses the time values typed on the command line and applies them to duration parameters.
 * parseTime accepts plain seconds, [[hh:]mm:]ss[.frac] and, with an "s" suffix, a whole count of
 * samples, and returns either seconds or samples in a TimeValue. whyNotATime turns that result
 * into the message a user sees, or an empty string when the text is acceptable. setDuration
 * range-checks a value, stores it in the state and adds a note when the parameter's step grid
 * moves it.
 */
#include "DurationOption.h"

#include <cmath>
#include <limits>

namespace spinbrake::tools
{
    namespace
    {
        bool isDigits (const juce::String& text)
        {
            return text.isNotEmpty() && text.containsOnly ("0123456789");
        }

        /** Seconds as "ss" or "ss.frac": digits, and digits after a point. */
        std::optional<double> parseSeconds (const juce::String& text)
        {
            const auto whole = text.upToFirstOccurrenceOf (".", false, false);
            const auto fraction = text.fromFirstOccurrenceOf (".", false, false);

            // Both sides of a point need digits, so "12." and ".5" are rejected, and so are signs
            // or exponents that getDoubleValue would otherwise accept.
            if (! isDigits (whole) || (text.containsChar ('.') && ! isDigits (fraction)))
                return {};

            return text.getDoubleValue();
        }
    }

    std::optional<TimeValue> parseTime (const juce::String& typed)
    {
        // The minus sign is removed before parsing and kept as a sign, so that "-5" still parses
        // and whyNotATime can reject it with its own message about negative times.
        const auto negative = typed.startsWithChar ('-');
        const auto text = negative ? typed.substring (1) : typed;
        const auto sign = negative ? -1.0 : 1.0;

        if (text.endsWithChar ('s'))
        {
            const auto count = text.dropLastCharacters (1);

            if (! isDigits (count))
                return {};

            // More than any input holds is past its end; it must not wrap around.
            const auto samples = count.length() > 18 ? std::numeric_limits<juce::int64>::max() : count.getLargeIntValue();
            return TimeValue { 0.0, negative ? -samples : samples };
        }

        juce::StringArray fields;
        // Empty fields are kept as tokens, so "1::2" or a trailing colon fail the digit check
        // below.
        fields.addTokens (text, ":", "");

        // At most three fields, for hours, minutes and seconds.
        if (text.isEmpty() || fields.size() > 3)
            return {};

        double seconds = 0.0;

        for (int i = 0; i < fields.size(); ++i)
        {
            const auto last = i == fields.size() - 1;
            // Only the last field may carry a fraction. The first field has no upper limit, so
            // "90:00" is 5400 s.
            const auto value = last ? parseSeconds (fields[i]) : isDigits (fields[i]) ? std::optional<double> (fields[i].getDoubleValue())
                                                                                      : std::nullopt;

            // After a colon, minutes and seconds count up to 59.
            if (! value || (i > 0 && *value >= 60.0))
                return {};

            // For example, "1:02:03.5" gives 1, then 1*60+2 = 62, then 62*60+3.5 = 3723.5 seconds.
            seconds = seconds * 60.0 + *value;
        }

        return TimeValue { sign * seconds, {} };
    }

    juce::String whyNotATime (const juce::String& option, const juce::String& text, bool samplesAllowed)
    {
        const auto parsed = parseTime (text);
        const auto typed = option + " " + (text.isEmpty() ? juce::String ("''") : text);

        // A sample count where samples are not allowed gets the same message as text that does not
        // parse.
        if (! parsed || (parsed->samples && ! samplesAllowed))
            return typed + (samplesAllowed ? ": not a time (seconds, [[hh:]mm:]ss[.frac] or NNNs for samples)" : ": not a time (seconds or [[hh:]mm:]ss[.frac])");

        if (text.startsWithChar ('-'))
            return typed + ": a time cannot be negative";

        return {};
    }

    juce::String plainNumber (double value, int maxDecimals)
    {
        auto text = juce::String (value, maxDecimals);
        // Trailing zeros are trimmed, and then a bare point: "2.500" becomes "2.5" and "2.000"
        // becomes "2".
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

        // The comparison is written negated so that a NaN, which fails both tests, is also
        // reported as out of range.
        if (! (seconds >= range.start && seconds <= range.end))
            return asTyped + ": out of range (" + plainNumber (range.start) + " to " + plainNumber (range.end) + " s)";

        // Leave a value that is already set alone: the parameter holds it as the float
        // nearest to it (the default stop time as 0.74999994), and a round trip through
        // the normalised range could move that by a rounding step.
        if (state.getRawParameterValue (id)->load() == seconds)
            return {};

        parameters::setValue (state, id, seconds);
        const auto actual = state.getRawParameterValue (id)->load();

        // Setting the value snaps it to the parameter's steps. A move larger than half a
        // millisecond is reported, and smaller float noise is ignored.
        if (std::abs (actual - seconds) > 0.0005f)
            notes.add (asTyped + " is rounded to " + plainNumber (actual) + " s, the nearest of its "
                       + plainNumber (range.interval) + " s steps");

        return {};
    }
}
