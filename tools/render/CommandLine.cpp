#include "CommandLine.h"

#include "DemoSignal.h"
#include "DurationOption.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <utility>

namespace spinbrake::render
{
    namespace
    {
        Problem usageProblem (const juce::String& message)
        {
            return { exitUsage, message };
        }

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

        /** A time as sox writes it: seconds ("2.5"), [[hh:]mm:]ss[.frac] ("1:02.5"), or
            a count of samples ("72000s"), which needs the input's rate to become seconds. */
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

        std::optional<int> parseInteger (const juce::String& text)
        {
            if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
                return {};

            return text.getIntValue();
        }

    }

    /** Orders the toggles by time and checks that they alternate, starting with an
        engage: Start / Stop is released when the render begins, so a release needs
        an earlier engage, and an engage while engaged (or the reverse) does nothing
        a user could have meant. */
    std::optional<Problem> sortAndCheckToggles (std::vector<Toggle>& toggles)
    {
        std::stable_sort (toggles.begin(), toggles.end(),
                          [] (const Toggle& a, const Toggle& b) { return a.seconds < b.seconds; });

        if (toggles.empty())
            return usageProblem ("nothing to do: give at least one --stop-at (the moment the stop begins)");

        for (size_t i = 0; i < toggles.size(); ++i)
        {
            const auto& toggle = toggles[i];

            if (i > 0 && toggles[i - 1].seconds == toggle.seconds)
                return usageProblem (toggles[i - 1].asTyped + " and " + toggle.asTyped + " are at the same moment");

            const auto shouldEngage = (i % 2) == 0;

            if (toggle.engage == shouldEngage)
                continue;

            if (i == 0)
            {
                // Typed after a --stop-at but earlier in time, or with no --stop-at at all.
                const auto firstEngage = std::find_if (toggles.begin(), toggles.end(), [] (const Toggle& t) { return t.engage; });

                if (firstEngage == toggles.end())
                    return usageProblem (toggle.asTyped + ": the stop must be engaged (--stop-at) before it can be released");

                return usageProblem (toggle.asTyped + " is earlier than " + firstEngage->asTyped
                                     + ": Start / Stop is off when the input begins, so the first moment must be a --stop-at");
            }

            return usageProblem (toggle.asTyped + " follows " + toggles[i - 1].asTyped + " without a "
                                 + (toggle.engage ? "--start-at" : "--stop-at") + " between them");
        }

        return {};
    }

    ParsedCommandLine parseCommandLine (const juce::StringArray& arguments)
    {
        ParsedCommandLine result;
        auto& options = result.options;

        const auto fail = [&result] (Problem problem)
        {
            result.problem = std::move (problem);
            return result;
        };

        // The command line's shape (which options exist, which take a value, files
        // after "--") is the library's to read. The values are taken as text and
        // judged below, so that each refusal names the option as it was typed and
        // says what a valid value is.
        CLI::App app { "spinbrake-render" };
        app.set_help_flag();   // --help is an ordinary flag here: usageText() answers it
        app.allow_extras (false);

        bool help = false, version = false, demo = false, quiet = false, noDither = false;
        std::vector<std::string> files, stopAt, startAt;
        std::string stopTime, startTime, blockSize, bits, channels, plot;

        for (const auto& [names, flag] : { std::pair<const char*, bool*> { "-h,--help", &help }, { "--version", &version },
                                           { "--demo", &demo }, { "-q,--quiet", &quiet }, { "--no-dither", &noDither } })
            app.add_flag (names, *flag)->disable_flag_override();

        for (const auto& [name, values] : { std::pair<const char*, std::vector<std::string>*> { "--stop-at", &stopAt },
                                            { "--start-at", &startAt } })
            app.add_option (name, *values)->allow_extra_args (false);

        for (const auto& [name, value] : { std::pair<const char*, std::string*> { "--stop-time", &stopTime },
                                           { "--start-time", &startTime }, { "--block-size", &blockSize },
                                           { "--bits", &bits }, { "--channels", &channels }, { "--plot", &plot } })
            app.add_option (name, *value)->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);

        app.add_option ("files", files);

        std::vector<std::string> utf8 { "spinbrake-render" };
        for (const auto& argument : arguments)
            utf8.push_back (argument.toStdString());

        std::vector<const char*> argv;
        for (const auto& argument : utf8)
            argv.push_back (argument.c_str());

        try
        {
            app.parse ((int) argv.size(), argv.data());
        }
        catch (const CLI::ExtrasError&)
        {
            // The only extras possible are options: every other word is a file.
            // Values that look like options (negative numbers) and files after "--" are not it.
            const auto end = std::find (arguments.begin(), arguments.end(), juce::String ("--"));
            const auto unknown = std::find_if (arguments.begin(), end, [&app] (const juce::String& a)
            {
                const auto name = a.upToFirstOccurrenceOf ("=", false, false);
                return name.startsWith ("-") && name != "-" && ! parseTime (name).has_value()
                    && app.get_option_no_throw (name.toStdString()) == nullptr;
            });

            return fail (usageProblem ("unknown option '" + (unknown != arguments.end() ? unknown->upToFirstOccurrenceOf ("=", false, false)
                                                                                        : juce::String ("?")) + "' (try --help)"));
        }
        catch (const CLI::ParseError& e)
        {
            // "--stop-at: 1 required TEXT missing", or "quiet was given a disallowed flag override".
            const auto text = juce::String (e.what());

            if (text.contains ("flag override"))
                return fail (usageProblem ("--" + text.upToFirstOccurrenceOf (" ", false, false) + " takes no value"));

            const auto option = text.upToFirstOccurrenceOf (":", false, false);
            return fail (usageProblem (option + (option == "--plot" ? " needs a file name" : " needs a value")));
        }

        options.showHelp = help;
        options.showVersion = version;
        options.demo = demo;
        options.quiet = quiet;
        options.dither = ! noDither;

        if (help || version)
            return result;

        if (app.count ("--plot") > 0)
        {
            if (plot.empty())
                return fail (usageProblem ("--plot needs a file name"));

            options.plotPath = juce::String::fromUTF8 (plot.c_str());
        }

        const auto integer = [&app] (const char* name, const std::string& text, int min, int max, std::optional<int>& into)
        {
            if (app.count (name) == 0)
                return true;

            const auto number = parseInteger (juce::String::fromUTF8 (text.c_str()));

            if (! number || *number < min || *number > max)
                return false;

            into = *number;
            return true;
        };

        std::optional<int> number;

        if (! integer ("--block-size", blockSize, 1, 65536, number))
            return fail (usageProblem ("--block-size " + juce::String (blockSize) + ": the block size must be a whole number from 1 to 65536"));

        options.blockSize = number.value_or (options.blockSize);

        if (! integer ("--bits", bits, 16, 32, options.bits) || (options.bits && *options.bits % 8 != 0))
            return fail (usageProblem ("--bits " + juce::String (bits) + ": the bit depth must be 16, 24 or 32"));

        number.reset();

        if (! integer ("--channels", channels, 1, 2, number))
            return fail (usageProblem ("--channels " + juce::String (channels) + ": the output has 1 or 2 channels"));

        options.channels = number.value_or (0);

        // Times: seconds, [[hh:]mm:]ss[.frac], or a sample count for the moments.
        const auto time = [] (const juce::String& option, const std::string& text, bool samplesAllowed,
                              std::optional<Problem>& problem) -> TimeValue
        {
            const auto value = juce::String::fromUTF8 (text.c_str());
            const auto parsed = parseTime (value);

            if (! parsed || (parsed->samples && ! samplesAllowed))
                problem = usageProblem (option + " " + value + (samplesAllowed ? ": not a time (seconds, [[hh:]mm:]ss[.frac] or NNNs for samples)"
                                                                              : ": not a time (seconds or [[hh:]mm:]ss[.frac])"));
            else if (parsed->seconds < 0.0)
                problem = usageProblem (option + " " + value + ": a time cannot be negative");

            return parsed.value_or (TimeValue {});
        };

        std::optional<Problem> problem;

        for (const auto& [name, text, into, typed] : { std::tuple<const char*, std::string*, std::optional<float>*, juce::String*>
                                                       { "--stop-time", &stopTime, &options.stopTime, &options.stopTimeText },
                                                       { "--start-time", &startTime, &options.startTime, &options.startTimeText } })
        {
            if (app.count (name) == 0)
                continue;

            const auto value = time (name, *text, false, problem);

            if (problem)
                return fail (*problem);

            *into = (float) value.seconds;
            *typed = juce::String::fromUTF8 (text->c_str());
        }

        for (const auto& [name, texts, engage] : { std::tuple<const char*, std::vector<std::string>*, bool> { "--stop-at", &stopAt, true },
                                                   { "--start-at", &startAt, false } })
        {
            for (const auto& text : *texts)
            {
                const auto value = time (name, text, true, problem);

                if (problem)
                    return fail (*problem);

                options.toggles.push_back ({ value.seconds, engage, juce::String (name) + " " + juce::String::fromUTF8 (text.c_str()),
                                             value.samples });
            }
        }

        juce::StringArray positional;
        for (const auto& file : files)
            positional.add (juce::String::fromUTF8 (file.c_str()));

        if (options.showHelp || options.showVersion)
            return result;

        if (options.demo)
        {
            if (positional.size() != 1)
                return fail (usageProblem (positional.isEmpty() ? "--demo needs an OUTPUT file (try --help)"
                                                                : "--demo takes one file, the OUTPUT (try --help)"));

            options.outputPath = positional[0];

            if (options.toggles.empty())
            {
                options.toggles.push_back ({ demo::stopAtSeconds, true, "--stop-at " + juce::String (demo::stopAtSeconds, 1), {} });
                options.toggles.push_back ({ demo::startAtSeconds, false, "--start-at " + juce::String (demo::startAtSeconds, 1), {} });
            }

            if (! options.stopTime)
            {
                options.stopTime = demo::stopTimeSeconds;
                options.stopTimeText = juce::String (demo::stopTimeSeconds, 2);
            }
        }
        else
        {
            if (positional.isEmpty())
                return fail (usageProblem ("missing INPUT and OUTPUT files (try --help)"));

            if (positional.size() == 1)
                return fail (usageProblem ("missing OUTPUT file (try --help)"));

            if (positional.size() > 2)
                return fail (usageProblem ("too many files: '" + positional[2] + "' (give one INPUT and one OUTPUT)"));

            options.inputPath = positional[0];
            options.outputPath = positional[1];
        }

        if (options.outputPath.isEmpty())
            return fail (usageProblem ("the OUTPUT file name is empty"));

        if (! options.demo && options.inputPath.isEmpty())
            return fail (usageProblem ("the INPUT file name is empty"));

        // Moments given in samples are ordered once the input's rate is known.
        const auto inSamples = std::any_of (options.toggles.begin(), options.toggles.end(), [] (const Toggle& t) { return t.samples.has_value(); });

        if (auto order = inSamples ? std::optional<Problem>() : sortAndCheckToggles (options.toggles))
            return fail (*order);

        return result;
    }

    juce::String usageText()
    {
        return juce::String (
            "Usage:\n"
            "  spinbrake-render INPUT OUTPUT --stop-at T [--start-at T]... [options]\n"
            "  spinbrake-render --demo OUTPUT.wav [--plot FILE.png]\n"
            "\n"
            "Runs the SPINbrake tape-stop effect over an audio file (WAV, AIFF or FLAC,\n"
            "mono or stereo) and writes the result. A time T is seconds, [[hh:]mm:]ss[.frac]\n"
            "or, for a moment, NNNs: a count of samples (72000s is 1.5 s at 48 kHz).\n"
            "\n"
            "  --stop-at T       engage Start / Stop at T: the audio slows to a halt\n"
            "  --start-at T      release it at T: the audio spins back up\n"
            "                    (any number of each, alternating, starting with --stop-at)\n")
            + "  --stop-time S     how long a stop takes, " + tools::describeRange (parameters::stopTimeRange) + "\n"
            + "  --start-time S    how long a restart takes, " + tools::describeRange (parameters::startTimeRange) + "\n"
            + "                    (a time between steps is rounded, with a note)\n"
            "  --bits 16|24|32   output bit depth (default: the input's; 32 is floating point, WAV only)\n"
            "  --channels 1|2    output channels (default: as the input)\n"
            "  --no-dither       integer output is rounded to the nearest step; at 16 bits,\n"
            "                    where the effect changed the audio, TPDF dither is added\n"
            "                    (as sox does); untouched audio and silence stay exact.\n"
            "                    This turns the dither off\n"
            "  --plot FILE.png   also draw the waveforms, read speed and gain over time\n"
            "  --block-size N    processing block size, 1 to 65536 (default 512)\n"
            "  --demo            render the built-in demo groove (stop at 3 s, restart at 5 s)\n"
            "  -q, --quiet       print nothing but errors and warnings\n"
            "  -h, --help        show this help;  --version  show the version\n"
            "\n"
            "The output format follows its extension: .wav, .aiff/.aif or .flac. INPUT - reads\n"
            "standard input, OUTPUT - writes WAV to standard output (pipes work both ways).\n"
            "Each moment is rounded to the nearest sample and must fall on a sample of the\n"
            "input. A stop or restart still running at the end of the input is played to its\n"
            "end (at most 8 s more). The output appears only when complete.\n"
            "\n"
            "Exit codes: 0 done, 2 bad command line, 3 cannot read the input,\n"
            "4 cannot write the output, 128+N interrupted by signal N.\n";
    }
}
