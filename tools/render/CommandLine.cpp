/*
 * Builds spinbrake-render's command line from declarations: each option's reader checks its typed
 * value and stores it into an Options, and the same reader produces --help. parseCommandLine runs
 * the reader, then checks the number of files against --demo. It then orders and checks the stop
 * and start moments, unless any of them is given in samples or the demo supplies its own. Every
 * refusal becomes a Problem with exitUsage; help and version return with no problem and skip the
 * remaining checks.
 */
#include "CommandLine.h"

#include "DemoSignal.h"
#include "DurationOption.h"
#include "OptionParsing.h"
#include "AudioFormats.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <tuple>

namespace spinbrake::render
{
    using tools::printable;

    namespace
    {
        Problem usageProblem (const juce::String& message)
        {
            return { exitUsage, message };
        }

        /** Every option, once: its name, what it holds, its help, how its value is read
            and its default. The parser and --help are both made from these declarations. */
        void declareOptions (tools::CommandLineReader& reader, Options& options)
        {
            // clang-format off
            for (const auto& [name, engage, help] : { std::tuple<const char*, bool, const char*>
                                                      { "--stop-at", true, "engage Start / Stop at T: the audio slows to a halt" },
                                                      { "--start-at", false, "release it at T: the audio spins back up\n"
                                                                             "(any number of each, alternating, starting with --stop-at)" } })
            // clang-format on
            {
                // Both options add to the same toggles list, with engage true for --stop-at and
                // false for --start-at. The asTyped text, e.g. "--stop-at 1:30", names the moment
                // in later messages. They are repeatable, so every occurrence is kept in the order
                // given.
                reader.addValue (name, "T", help, [&options, option = juce::String (name), engage = engage] (const std::string& typed) {
                    const auto text = printable (typed);

                    if (auto why = tools::whyNotATime (option, text, true); why.isNotEmpty())
                        return why;

                    // parseTime is reached only when whyNotATime had no objection, and the
                    // dereference below depends on that.
                    const auto time = tools::parseTime (text);
                    // A samples value, when present, marks a moment typed as a count of samples,
                    // which parseCommandLine leaves unordered here.
                    options.toggles.push_back ({ time->seconds, engage, option + " " + text, time->samples });
                    return juce::String();
                }, true);
            }

            // clang-format off
            for (const auto& [name, range, seconds, typed, help] : { std::tuple<const char*, const parameters::DurationRange&, std::optional<float>&, juce::String&, const char*>
                                                                     { "--stop-time", parameters::stopTimeRange, options.stopTime, options.stopTimeText, "how long a stop takes, " },
                                                                     { "--start-time", parameters::startTimeRange, options.startTime, options.startTimeText, "how long a restart takes, " } })
            // clang-format on
            {
                reader.addValue (name, "S", (help + tools::describeRange (range)).toStdString(),
                                 [&seconds = seconds, &typed = typed, option = juce::String (name)] (const std::string& value) {
                    // The typed text is stored before it is checked, so stopTimeText or
                    // startTimeText holds it even when the value is refused.
                    typed = printable (value);

                    if (auto why = tools::whyNotATime (option, typed, false); why.isNotEmpty())
                        return why;

                    // This overwrites any earlier value, so the last --stop-time or --start-time
                    // given counts.
                    seconds = (float) tools::parseTime (typed)->seconds;
                    return juce::String();
                });
            }

            // A whole number; which ones a setting takes, the plan or `valid` says.
            const auto wholeNumberFor = [] (const juce::String& option, auto& into, std::function<bool (int)> valid, juce::String rule) {
                // option, rule and valid are captured by value but into by reference, so the
                // Options it writes must outlive the reader.
                return [&into, option, valid, rule] (const std::string& value) {
                    const auto text = printable (value);
                    const auto number = tools::wholeNumber (text);

                    // A value that is not plain decimal digits or does not fit an int gets the
                    // same message as one out of range, e.g. "--channels 3: the output has 1 or 2
                    // channels".
                    if (! number || ! valid (*number))
                        return option + " " + text + ": " + rule;

                    into = *number;
                    return juce::String();
                };
            };

            // The set lists each depth any format writes once, in ascending order; with this table
            // the --bits hint is "16|24|32".
            std::set<int> depths;
            for (const auto& format : audioFormats())
                depths.insert (format.bits.begin(), format.bits.end());

            juce::StringArray depthNames;
            for (const auto depth : depths)
                depthNames.add (juce::String (depth));

            reader.addValue ("--bits", depthNames.joinIntoString ("|").toStdString(), "output bit depth (default: the input's; 32 is floating point, WAV only)",
                             wholeNumberFor ("--bits", options.bits, [] (int) { return true; }, "the bit depth must be a whole number"));

            reader.addValue ("--channels", "1|2", "output channels (default: as the input)",
                             wholeNumberFor ("--channels", options.channels, [] (int n) { return n == 1 || n == 2; }, "the output has 1 or 2 channels"));

            reader.addFlag ("--no-dither", options.noDither,
                            "integer output is rounded to the nearest step; at 16 bits,\n"
                            "where the effect changed the audio, TPDF dither is added\n"
                            "(as sox does); untouched audio and silence stay exact.\n"
                            "This turns the dither off");

            reader.addValue ("--plot", "FILE.png", "also draw the waveforms, read speed and gain over time", [&options] (const std::string& path) {
                // The path is stored before the check, so an empty name is both stored and
                // refused.
                options.plotPath = path;
                return path.empty() ? juce::String ("--plot needs a file name") : juce::String();
            });

            // Both bounds feed the help text and the refusal, so the two always agree.
            constexpr int smallestBlock = 1, largestBlock = 65536;
            const auto blockSizes = juce::String (smallestBlock) + " to " + juce::String (largestBlock);

            reader.addValue ("--block-size", "N", ("processing block size, " + blockSizes + " (default " + juce::String (options.blockSize) + ")").toStdString(),
                             wholeNumberFor ("--block-size", options.blockSize, [] (int n) { return n >= smallestBlock && n <= largestBlock; },
                                             "the block size must be a whole number from " + blockSizes));

            reader.addFlag ("--demo", options.demo, ("render the built-in demo groove (stop at " + tools::plainNumber (demo::stopAtSeconds) + " s, restart at " + tools::plainNumber (demo::startAtSeconds) + " s)").toStdString());
            reader.addFlag ("-q,--quiet", options.quiet, "print nothing but errors and warnings");
            reader.addFlag ("--version", options.showVersion, "show the version");
        }

        // Its value readers write into `options`, which must stay alive for as long as the reader
        // parses.
        std::unique_ptr<tools::CommandLineReader> makeReader (Options& options)
        {
            auto reader = std::make_unique<tools::CommandLineReader> (
                "spinbrake-render", juce::StringArray { "[OPTIONS] INPUT OUTPUT", "--demo [OPTIONS] OUTPUT" },
                ("Runs the SPINbrake tape-stop effect over an audio file (" + listOfNames() + ",\n"
                                                                                              "mono or stereo) and writes the result. A time T is seconds, [[hh:]mm:]ss[.frac]\n"
                                                                                              "or, for a moment, NNNs: a count of samples (72000s is 1.5 s at 48 kHz).\n"
                                                                                              "A duration S is seconds or [[hh:]mm:]ss[.frac]; one between the parameter's\n"
                                                                                              "steps is rounded to the nearest, with a note.")
                    .toStdString(),
                ("The output format follows its extension: " + listOfExtensions() + ". INPUT - reads\n"
                                                                                    "standard input, OUTPUT - writes WAV to standard output (pipes work both ways).\n"
                                                                                    "Each moment is rounded to the nearest sample and must fall on a sample of the\n"
                                                                                    "input. A stop or restart still running at the end of the input is played to its\n"
                                                                                    "end (at most 8 s more). The output appears only when complete.\n"
                                                                                    "\n"
                                                                                    "Exit codes: 0 done, 2 bad command line, 3 cannot read the input,\n"
                                                                                    "4 cannot write the output, 128+N interrupted by signal N.")
                    .toStdString());
            declareOptions (*reader, options);
            return reader;
        }
    }

    /** Orders the toggles by time and checks that they alternate, starting with an
        engage: Start / Stop is released when the render begins, so a release needs
        an earlier engage, and an engage while engaged (or the reverse) does nothing
        a user could have meant. */
    std::optional<Problem> sortAndCheckToggles (std::vector<Toggle>& toggles)
    {
        // The sort is stable, so toggles at the same moment keep their typed order and the message
        // below names them as given.
        std::stable_sort (toggles.begin(), toggles.end(),
                          [] (const Toggle& a, const Toggle& b) { return a.seconds < b.seconds; });

        if (toggles.empty())
            return usageProblem ("nothing to do: give at least one --stop-at (the moment the stop begins)");

        for (size_t i = 0; i < toggles.size(); ++i)
        {
            const auto& toggle = toggles[i];

            // After sorting, equal moments sit next to each other, so comparing neighbours finds
            // every duplicate, e.g. --stop-at 2 and --start-at 2.
            if (i > 0 && toggles[i - 1].seconds == toggle.seconds)
                return usageProblem (toggles[i - 1].asTyped + " and " + toggle.asTyped + " are at the same moment");

            // Even positions must engage and odd ones release: stop, start, stop and so on.
            const auto shouldEngage = (i % 2) == 0;

            if (toggle.engage == shouldEngage)
                continue;

            // A mismatch at the first position means the earliest moment is a --start-at.
            if (i == 0)
            {
                // Typed after a --stop-at but earlier in time, or with no --stop-at at all.
                const auto firstEngage = std::find_if (toggles.begin(), toggles.end(), [] (const Toggle& t) { return t.engage; });

                if (firstEngage == toggles.end())
                    return usageProblem (toggle.asTyped + ": the stop must be engaged (--stop-at) before it can be released");

                return usageProblem (toggle.asTyped + " is earlier than " + firstEngage->asTyped
                                     + ": Start / Stop is off when the input begins, so the first moment must be a --stop-at");
            }

            // Later on, a mismatch means two of a kind in a row. For example, stops at 1 and 3
            // with a start at 5 sort to stop 1, stop 3, start 5, and the check fails at stop 3,
            // which follows stop 1 without a --start-at.
            return usageProblem (toggle.asTyped + " follows " + toggles[i - 1].asTyped + " without a "
                                 + (toggle.engage ? "--start-at" : "--stop-at") + " between them");
        }

        // An empty optional means the toggles are sorted and alternate correctly.
        return {};
    }

    ParsedCommandLine parseCommandLine (const std::vector<std::string>& arguments)
    {
        ParsedCommandLine result;
        auto& options = result.options;

        // Stores the problem on the result and returns a copy of it, so each check can end the
        // parse in one line.
        const auto fail = [&result] (const juce::String& message) {
            result.problem = usageProblem (message);
            return result;
        };

        auto reader = makeReader (options);
        const auto outcome = reader->parse (arguments);

        // Help is checked first, so it is shown even when a refusal is also set.
        if (outcome.helpAsked)
        {
            options.showHelp = true;
            return result;
        }

        if (outcome.refusal.isNotEmpty())
            return fail (outcome.refusal);

        // --version skips the file checks, so it needs no INPUT or OUTPUT.
        if (options.showVersion)
            return result;

        const auto& files = reader->files;

        if (options.demo)
        {
            // With --demo the only file is the OUTPUT, so both none and two or more are refused.
            if (files.size() != 1)
                return fail (files.empty() ? "--demo needs an OUTPUT file (try --help)"
                                           : "--demo takes one file, the OUTPUT (try --help)");

            options.outputPath = files[0];
        }
        else
        {
            if (files.empty())
                return fail ("missing INPUT and OUTPUT files (try --help)");

            if (files.size() == 1)
                return fail ("missing OUTPUT file (try --help)");

            if (files.size() > 2)
                return fail ("too many files: '" + printable (files[2]) + "' (give one INPUT and one OUTPUT)");

            options.inputPath = files[0];
            options.outputPath = files[1];
        }

        // An empty argument ('') still counts as a file above, so an empty name is caught only
        // here.
        if (options.outputPath.empty())
            return fail ("the OUTPUT file name is empty");

        if (! options.demo && options.inputPath.empty())
            return fail ("the INPUT file name is empty");

        // Moments given in samples are ordered once the input's rate is known; the
        // demo without moments of its own plays its own.
        const auto inSamples = std::any_of (options.toggles.begin(), options.toggles.end(), [] (const Toggle& t) { return t.samples.has_value(); });
        // --demo with no moments of its own uses the demo's, so there is nothing to sort or check.
        const auto demoDefaults = options.demo && options.toggles.empty();

        // A single moment in samples postpones the check for all of them, including those given in
        // seconds.
        if (! inSamples && ! demoDefaults)
            result.problem = sortAndCheckToggles (options.toggles);

        return result;
    }

    juce::String usageText()
    {
        // The defaults supply the values --help shows, such as the block size; the Options object
        // is discarded afterwards.
        Options defaults;
        return makeReader (defaults)->help();
    }
}
