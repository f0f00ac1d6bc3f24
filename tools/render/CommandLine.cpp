#include "CommandLine.h"

#include "DemoSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace spinbrake::render
{
    namespace
    {
        Problem usageProblem (const juce::String& message)
        {
            return { exitUsage, message };
        }

        /** A decimal number of seconds: digits with an optional sign, point and exponent.
            "nan", "inf" and hexadecimal floats, which strtod would accept, are refused. */
        std::optional<double> parseSeconds (const juce::String& text)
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

        std::optional<int> parseInteger (const juce::String& text)
        {
            if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
                return {};

            return text.getIntValue();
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
    }

    ParsedCommandLine parseCommandLine (const juce::StringArray& arguments)
    {
        ParsedCommandLine result;
        auto& options = result.options;
        juce::StringArray positional;
        bool optionsEnded = false;

        const auto fail = [&result] (Problem problem)
        {
            result.problem = std::move (problem);
            return result;
        };

        for (int i = 0; i < arguments.size(); ++i)
        {
            auto argument = arguments[i];

            if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
            {
                positional.add (argument);
                continue;
            }

            if (argument == "--")
            {
                optionsEnded = true;
                continue;
            }

            // "--name=value" is accepted as well as "--name value".
            juce::String inlineValue;
            bool hasInlineValue = false;

            if (argument.startsWith ("--") && argument.containsChar ('='))
            {
                inlineValue = argument.fromFirstOccurrenceOf ("=", false, false);
                argument = argument.upToFirstOccurrenceOf ("=", false, false);
                hasInlineValue = true;
            }

            const auto takesValue = [&argument] (std::initializer_list<const char*> names)
            {
                return std::any_of (names.begin(), names.end(), [&argument] (const char* n) { return argument == n; });
            };

            if (takesValue ({ "--help", "-h", "--version", "--demo", "--quiet", "-q" }))
            {
                if (hasInlineValue)
                    return fail (usageProblem (argument + " takes no value"));

                if (argument == "--help" || argument == "-h")  options.showHelp = true;
                else if (argument == "--version")              options.showVersion = true;
                else if (argument == "--demo")                 options.demo = true;
                else                                           options.quiet = true;

                continue;
            }

            if (! takesValue ({ "--stop-time", "--start-time", "--stop-at", "--start-at", "--block-size",
                                "--bits", "--channels", "--plot" }))
                return fail (usageProblem ("unknown option '" + argument + "' (try --help)"));

            juce::String value;

            if (hasInlineValue)
                value = inlineValue;
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            else
                return fail (usageProblem (argument + " needs a value"));

            const auto asTyped = argument + " " + value;

            if (argument == "--plot")
            {
                if (value.isEmpty())
                    return fail (usageProblem ("--plot needs a file name"));

                options.plotPath = value;
                continue;
            }

            if (argument == "--block-size" || argument == "--bits" || argument == "--channels")
            {
                const auto number = parseInteger (value);

                if (argument == "--block-size")
                {
                    if (! number || *number < 1 || *number > 65536)
                        return fail (usageProblem (asTyped + ": the block size must be a whole number from 1 to 65536"));

                    options.blockSize = *number;
                }
                else if (argument == "--bits")
                {
                    if (! number || (*number != 16 && *number != 24 && *number != 32))
                        return fail (usageProblem (asTyped + ": the bit depth must be 16, 24 or 32"));

                    options.bits = *number;
                }
                else
                {
                    if (! number || (*number != 1 && *number != 2))
                        return fail (usageProblem (asTyped + ": the output has 1 or 2 channels"));

                    options.channels = *number;
                }

                continue;
            }

            // The remaining options are times in seconds.
            const auto seconds = parseSeconds (value);

            if (! seconds)
                return fail (usageProblem (asTyped + ": not a number of seconds"));

            if (*seconds < 0.0)
                return fail (usageProblem (asTyped + ": a time cannot be negative"));

            if (argument == "--stop-time")
            {
                options.stopTime = (float) *seconds;
                options.stopTimeText = value;
            }
            else if (argument == "--start-time")
            {
                options.startTime = (float) *seconds;
                options.startTimeText = value;
            }
            else
                options.toggles.push_back ({ *seconds, argument == "--stop-at", asTyped });
        }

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
                options.toggles.push_back ({ demo::stopAtSeconds, true, "--stop-at " + juce::String (demo::stopAtSeconds, 1) });
                options.toggles.push_back ({ demo::startAtSeconds, false, "--start-at " + juce::String (demo::startAtSeconds, 1) });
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

        if (auto problem = sortAndCheckToggles (options.toggles))
            return fail (*problem);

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
            "mono or stereo) and writes the result. Times are in seconds.\n"
            "\n"
            "  --stop-at T       engage Start / Stop at T: the audio slows to a halt\n"
            "  --start-at T      release it at T: the audio spins back up\n"
            "                    (any number of each, alternating, starting with --stop-at)\n"
            "  --stop-time S     how long a stop takes, 0.08 to 4.0 (default 0.75)\n"
            "  --start-time S    how long a restart takes, 0.04 to 2.0 (default 0.3)\n"
            "  --bits 16|24|32   output bit depth (default: the input's; 32 is floating point, WAV only)\n"
            "  --channels 1|2    output channels (default: as the input)\n"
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
            "4 cannot write the output, 128+N interrupted by signal N.\n");
    }
}
