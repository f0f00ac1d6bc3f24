#include "CommandLine.h"

#include "DemoSignal.h"
#include "DurationOption.h"
#include "OptionParsing.h"

#include <algorithm>
#include <functional>

namespace spinbrake::render
{
    using tools::fromUtf8;
    using tools::refusing;
    using tools::wholeNumber;

    namespace
    {
        Problem usageProblem (const juce::String& message)
        {
            return { exitUsage, message };
        }

        /** An option that takes one of a few whole numbers, shown as "16|24|32" in
            --help; `rule` says which are valid, given them as "16, 24 or 32". */
        CLI::Option* oneOf (CLI::Option* option, std::vector<int> values, std::function<juce::String (const juce::String&)> rule)
        {
            juce::StringArray words;
            for (const auto value : values)
                words.add (juce::String (value));

            const auto name = juce::String (option->get_name());
            const auto list = words.joinIntoString (", ", 0, words.size() - 1) + " or " + words[words.size() - 1];
            option->type_name (words.joinIntoString ("|").toStdString());

            return option->check (refusing ([name, values, message = rule (list)] (const juce::String& text) {
                const auto number = wholeNumber (text);
                const auto valid = number && std::find (values.begin(), values.end(), *number) != values.end();
                return valid ? juce::String() : name + " " + text + ": " + message;
            }));
        }

        /** Every option, once: its name, what it holds, its help, its check and its
            default. The parser and --help are both made from these declarations. */
        void declareOptions (CLI::App& app, Options& options, std::vector<std::string>& files)
        {
            const auto single = [] (CLI::Option* option) { return option->multi_option_policy (CLI::MultiOptionPolicy::TakeLast); };

            // clang-format off
            for (const auto& [name, engage, help] : { std::tuple<const char*, bool, const char*>
                                                      { "--stop-at", true, "engage Start / Stop at T: the audio slows to a halt" },
                                                      { "--start-at", false, "release it at T: the audio spins back up\n"
                                                                             "(any number of each, alternating, starting with --stop-at)" } })
            // clang-format on
            {
                const auto option = juce::String (name);

                app.add_option_function<std::vector<std::string>> (name, [&options, option, engage = engage] (const std::vector<std::string>& texts) {
                    for (const auto& text : texts)
                    {
                        const auto time = tools::parseTime (fromUtf8 (text));
                        options.toggles.push_back ({ time->seconds, engage, option + " " + fromUtf8 (text), time->samples });
                    }
                }, help)
                    ->type_name ("T")
                    ->allow_extra_args (false)
                    ->check (refusing ([option] (const juce::String& text) { return tools::whyNotATime (option, text, true); }));
            }

            // clang-format off
            for (const auto& [name, range, seconds, typed, help] : { std::tuple<const char*, const parameters::DurationRange&, std::optional<float>&, juce::String&, const char*>
                                                                     { "--stop-time", parameters::stopTimeRange, options.stopTime, options.stopTimeText, "how long a stop takes, " },
                                                                     { "--start-time", parameters::startTimeRange, options.startTime, options.startTimeText, "how long a restart takes, " } })
            // clang-format on
            {
                const auto option = juce::String (name);

                single (app.add_option_function<std::string> (name, [&seconds = seconds, &typed = typed] (const std::string& text) {
                    typed = fromUtf8 (text);
                    seconds = (float) tools::parseTime (typed)->seconds;
                }, (help + tools::describeRange (range)).toStdString()))
                    ->type_name ("S")
                    ->check (refusing ([option] (const juce::String& text) { return tools::whyNotATime (option, text, false); }));
            }

            oneOf (single (app.add_option_function<int> ("--bits", [&options] (int bits) { options.bits = bits; },
                                                         "output bit depth (default: the input's; 32 is floating point, WAV only)")),
                   { 16, 24, 32 }, [] (const juce::String& list) { return "the bit depth must be " + list; });

            oneOf (single (app.add_option ("--channels", options.channels, "output channels (default: as the input)")),
                   { 1, 2 }, [] (const juce::String& list) { return "the output has " + list + " channels"; });

            app.add_flag_callback ("--no-dither", [&options] { options.dither = false; },
                                   "integer output is rounded to the nearest step; at 16 bits,\n"
                                   "where the effect changed the audio, TPDF dither is added\n"
                                   "(as sox does); untouched audio and silence stay exact.\n"
                                   "This turns the dither off")
                ->disable_flag_override();

            single (app.add_option_function<std::string> ("--plot", [&options] (const std::string& path) { options.plotPath = fromUtf8 (path); },
                                                          "also draw the waveforms, read speed and gain over time"))
                ->type_name ("FILE.png")
                ->check (refusing ([] (const juce::String& path) { return path.isEmpty() ? juce::String ("--plot needs a file name") : juce::String(); }));

            constexpr int smallestBlock = 1, largestBlock = 65536;
            const auto blockSizes = juce::String (smallestBlock) + " to " + juce::String (largestBlock);

            single (app.add_option ("--block-size", options.blockSize,
                                    ("processing block size, " + blockSizes + " (default " + juce::String (options.blockSize) + ")").toStdString()))
                ->type_name ("N")
                ->check (refusing ([blockSizes] (const juce::String& text) {
                const auto number = wholeNumber (text);
                return number && *number >= smallestBlock && *number <= largestBlock
                         ? juce::String()
                         : "--block-size " + text + ": the block size must be a whole number from " + blockSizes;
            }));

            app.add_flag ("--demo", options.demo, ("render the built-in demo groove (stop at " + tools::plainNumber (demo::stopAtSeconds) + " s, restart at " + tools::plainNumber (demo::startAtSeconds) + " s)").toStdString())->disable_flag_override();
            app.add_flag ("-q,--quiet", options.quiet, "print nothing but errors and warnings")->disable_flag_override();
            app.add_flag ("--version", options.showVersion, "show the version")->disable_flag_override();
            app.set_help_flag ("-h,--help", "show this help");

            // The files are explained by the usage lines, not listed as options.
            app.add_option ("files", files)->group ("");
        }

        void describeProgram (CLI::App& app)
        {
            app.formatter (std::make_shared<tools::UsageFormatter> (juce::StringArray { "[OPTIONS] INPUT OUTPUT", "--demo [OPTIONS] OUTPUT" }));
            app.description (
                "Runs the SPINbrake tape-stop effect over an audio file (WAV, AIFF or FLAC,\n"
                "mono or stereo) and writes the result. A time T is seconds, [[hh:]mm:]ss[.frac]\n"
                "or, for a moment, NNNs: a count of samples (72000s is 1.5 s at 48 kHz).\n"
                "A duration S is seconds or [[hh:]mm:]ss[.frac]; one between the parameter's\n"
                "steps is rounded to the nearest, with a note.");
            app.footer (
                "The output format follows its extension: .wav, .aiff/.aif or .flac. INPUT - reads\n"
                "standard input, OUTPUT - writes WAV to standard output (pipes work both ways).\n"
                "Each moment is rounded to the nearest sample and must fall on a sample of the\n"
                "input. A stop or restart still running at the end of the input is played to its\n"
                "end (at most 8 s more). The output appears only when complete.\n"
                "\n"
                "Exit codes: 0 done, 2 bad command line, 3 cannot read the input,\n"
                "4 cannot write the output, 128+N interrupted by signal N.");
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

        const auto fail = [&result] (const juce::String& message) {
            result.problem = usageProblem (message);
            return result;
        };

        CLI::App app { "", "spinbrake-render" };
        std::vector<std::string> files;
        declareOptions (app, options, files);

        const auto outcome = tools::parseArguments (app, arguments);

        if (outcome.helpAsked)
        {
            options.showHelp = true;
            return result;
        }

        if (outcome.refusal.isNotEmpty())
            return fail (outcome.refusal);

        if (options.showVersion)
            return result;

        juce::StringArray positional;
        for (const auto& file : files)
            positional.add (fromUtf8 (file));

        if (options.demo)
        {
            if (positional.size() != 1)
                return fail (positional.isEmpty() ? "--demo needs an OUTPUT file (try --help)"
                                                  : "--demo takes one file, the OUTPUT (try --help)");

            options.outputPath = positional[0];
        }
        else
        {
            if (positional.isEmpty())
                return fail ("missing INPUT and OUTPUT files (try --help)");

            if (positional.size() == 1)
                return fail ("missing OUTPUT file (try --help)");

            if (positional.size() > 2)
                return fail ("too many files: '" + positional[2] + "' (give one INPUT and one OUTPUT)");

            options.inputPath = positional[0];
            options.outputPath = positional[1];
        }

        if (options.outputPath.isEmpty())
            return fail ("the OUTPUT file name is empty");

        if (! options.demo && options.inputPath.isEmpty())
            return fail ("the INPUT file name is empty");

        // Moments given in samples are ordered once the input's rate is known; the
        // demo without moments of its own plays its own.
        const auto inSamples = std::any_of (options.toggles.begin(), options.toggles.end(), [] (const Toggle& t) { return t.samples.has_value(); });
        const auto demoDefaults = options.demo && options.toggles.empty();

        if (auto order = inSamples || demoDefaults ? std::optional<Problem>() : sortAndCheckToggles (options.toggles))
        {
            result.problem = std::move (order);
            return result;
        }

        return result;
    }

    juce::String usageText()
    {
        Options defaults;
        std::vector<std::string> files;
        CLI::App app { "", "spinbrake-render" };
        declareOptions (app, defaults, files);
        describeProgram (app);
        return app.help();
    }
}
