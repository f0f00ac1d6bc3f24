// spinbrake-snapshot: renders the plug-in's editor, headless, into a PNG file.
//
// The editor is built on a real processor exactly as a host would open it, so the
// picture shows the knobs and the button as the parameters set them.

#include "AtomicWrite.h"
#include "DurationOption.h"
#include "ExitCodes.h"
#include "OptionParsing.h"
#include "ParameterLayout.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "StandardStreams.h"

#include <iostream>
#include <tuple>
#include <vector>

namespace
{
    using namespace spinbrake::tools;
    namespace params = spinbrake::parameters;

    using Editor = SPINbrakeAudioProcessorEditor;
    constexpr int defaultWidth = Editor::initialWidth, minWidth = Editor::minimumWidth, maxWidth = Editor::maximumWidth;

    /** A duration given on the command line, for the parameter it sets. */
    struct Duration
    {
        const char* parameterId;
        juce::String asTyped;   // e.g. "--stop-time 1.5", for messages
        juce::String value;
    };

    /** What the command line asks for. */
    struct Options
    {
        int width = defaultWidth;
        bool stopped = false;
        std::vector<Duration> durations;   // those given; the others keep their defaults
    };

    /** Every option, once: the parser and --help are both made from these declarations. */
    void declareOptions (CLI::App& app, Options& options, std::vector<std::string>& files)
    {
        app.formatter (std::make_shared<UsageFormatter> (juce::StringArray { "OUTPUT.png [OPTIONS]" }));
        app.description ("Draws the SPINbrake editor, without a window, into a PNG image.\n"
                         "A duration S is seconds or [[hh:]mm:]ss[.frac]; one between the parameter's\n"
                         "steps is rounded to the nearest, with a note.");
        app.footer ("The image is written to a temporary file and renamed into place when complete.\n"
                    "Exit codes: 0 done, 2 bad command line, 4 cannot write the image.");

        const auto widths = juce::String (minWidth) + " to " + juce::String (maxWidth);
        const auto whyNotAWidth = [widths] (const juce::String& text) {
            const auto width = wholeNumber (text);
            if (width && *width >= minWidth && *width <= maxWidth)
                return juce::String();

            return "--width " + text + ": the width must be a whole number from " + widths;
        };

        app.add_option ("--width", options.width, ("width in pixels, " + widths + " (default " + juce::String (defaultWidth) + "); the height follows").toStdString())
            ->type_name ("W")
            ->multi_option_policy (CLI::MultiOptionPolicy::TakeLast)
            ->check (refusing (whyNotAWidth));

        // clang-format off
        for (const auto& [name, id, help] : { std::tuple<const char*, const char*, juce::String>
                                               { "--stop-time", params::stopTime, "the Stop Speed knob's value, " + describeRange (params::stopTimeRange) },
                                               { "--start-time", params::startTime, "the Start Speed knob's value, " + describeRange (params::startTimeRange) } })
        // clang-format on
        {
            const auto option = juce::String (name);
            const auto store = [&options, option, id = id] (const std::string& text) {
                options.durations.push_back ({ id, option + " " + fromUtf8 (text), fromUtf8 (text) });
            };

            app.add_option_function<std::string> (name, store, help.toStdString())
                ->type_name ("S")
                ->multi_option_policy (CLI::MultiOptionPolicy::TakeLast)
                ->check (refusing ([option] (const juce::String& text) { return whyNotATime (option, text, false); }));
        }

        app.add_flag ("--stopped", options.stopped, "show Start / Stop engaged")->disable_flag_override();
        app.set_help_flag ("-h,--help", "show this help");

        // The file is explained by the usage line, not listed as an option.
        app.add_option ("files", files)->group ("");
    }

    int fail (int exitCode, const juce::String& message)
    {
        std::cerr << "spinbrake-snapshot: error: " << message << std::endl;
        return exitCode;
    }
}

int main (int argc, char** argv)
{
    guardStandardStreams();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (fromUtf8 (argv[i]));

    Options options;
    std::vector<std::string> files;
    CLI::App app { "", "spinbrake-snapshot" };
    declareOptions (app, options, files);

    const auto outcome = parseArguments (app, args);

    if (outcome.helpAsked)
    {
        std::cout << app.help();
        return exitOk;
    }

    if (outcome.refusal.isNotEmpty())
        return fail (exitUsage, outcome.refusal);

    if (files.empty())
        return fail (exitUsage, "missing the OUTPUT.png file (try --help)");

    if (files.size() > 1)
        return fail (exitUsage, "too many files: '" + fromUtf8 (files[1]) + "' (give one OUTPUT.png)");

    juce::ScopedJuceInitialiser_GUI framework;
    const auto path = fromUtf8 (files[0]);

    if (path.isEmpty())
        return fail (exitUsage, "the OUTPUT.png file name is empty");

    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (path);

    // Only PNG is written; any other name would be a file that lies about its contents.
    if (output.getFileExtension().toLowerCase() != ".png")
        return fail (exitUsage, "cannot write '" + path + "': the snapshot is a PNG image (give it a .png name)");

    if (output.isDirectory())
        return fail (exitCannotWrite, "cannot write '" + path + "': it is a directory");

    SPINbrakeAudioProcessor processor;

    if (options.stopped)
        params::setValue (processor.parameters, params::transport, 1.0f);

    for (const auto& duration : options.durations)
    {
        juce::StringArray notes;

        if (auto refused = setDuration (processor.parameters, duration.parameterId, (float) parseTime (duration.value)->seconds, duration.asTyped, notes))
            return fail (exitUsage, *refused);

        for (const auto& note : notes)
            std::cerr << "spinbrake-snapshot: note: " << note << std::endl;
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setSize (options.width, juce::roundToInt (options.width * (double) Editor::maximumHeight / Editor::maximumWidth));
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    juce::String error;
    const auto written = writeAtomically (output, [&image] (juce::OutputStream& stream) {
        juce::PNGImageFormat png;
        return png.writeImageToStream (image, stream);
    }, error);

    if (! written)
        return fail (exitCannotWrite, "cannot write '" + path + "': " + error);

    std::cout << output.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")" << std::endl;
    return exitOk;
}
