// spinbrake-snapshot: renders the plug-in's editor, headless, into a PNG file.
//
// The editor is built on a real processor exactly as a host would open it, so the
// picture shows the knobs and the button as the parameters set them.

#include "DurationOption.h"
#include "ExitCodes.h"
#include "FileReplacement.h"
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
    // The editor's own size limits bound `--width`, so the snapshot can only be drawn at widths
    // the editor accepts.
    constexpr int defaultWidth = Editor::initialWidth, minWidth = Editor::minimumWidth, maxWidth = Editor::maximumWidth;

    /** A duration given on the command line, for the parameter it sets. */
    struct Duration
    {
        const char* parameterId;
        juce::String asTyped;   // e.g. "--stop-time 1.5", for messages
        float seconds;
    };

    /** What the command line asks for. */
    struct Options
    {
        int width = defaultWidth;
        bool stopped = false;
        std::vector<Duration> durations;   // those given; the others keep their defaults
    };

    /** Every option, once: the parser and --help are both made from these declarations. */
    void declareOptions (CommandLineReader& reader, Options& options)
    {
        const auto widths = juce::String (minWidth) + " to " + juce::String (maxWidth);

        // A value callback returns an empty string on success and the message to refuse with
        // otherwise.
        reader.addValue ("--width", "W", ("width in pixels, " + widths + " (default " + juce::String (defaultWidth) + "); the height follows").toStdString(),
                         [&options, widths] (const std::string& typed) {
            const auto text = printable (typed);
            const auto width = wholeNumber (text);

            if (! width || *width < minWidth || *width > maxWidth)
                return "--width " + text + ": the width must be a whole number from " + widths;

            options.width = *width;
            return juce::String();
        });

        // clang-format off
        for (const auto& [name, id, help] : { std::tuple<const char*, const char*, juce::String>
                                               { "--stop-time", params::stopTime, "the Stop Speed knob's value, " + describeRange (params::stopTimeRange) },
                                               { "--start-time", params::startTime, "the Start Speed knob's value, " + describeRange (params::startTimeRange) } })
        // clang-format on
        {
            // The binding `id` is copied by init-capture, since structured bindings cannot be
            // captured by name before C++20.
            reader.addValue (name, "S", help.toStdString(), [&options, option = juce::String (name), id = id] (const std::string& typed) {
                const auto text = printable (typed);

                if (auto why = whyNotATime (option, text, false); why.isNotEmpty())
                    return why;

                // `parseTime` is dereferenced on the assumption that any text `whyNotATime`
                // accepts parses. Durations are only collected here and applied later, once a
                // processor exists, in the order they were typed.
                options.durations.push_back ({ id, option + " " + text, (float) parseTime (text)->seconds });
                return juce::String();
            });
        }

        // The flag writes straight into `options.stopped` when it is seen.
        reader.addFlag ("--stopped", options.stopped, "show Start / Stop engaged");
    }

    // Returns the exit code so that callers can print and exit in one `return fail (...)`.
    int fail (int exitCode, const juce::String& message)
    {
        std::cerr << "spinbrake-snapshot: error: " << message << std::endl;
        return exitCode;
    }
}

int main (int argc, char** argv)
{
    guardStandardStreams();

    Options options;
    CommandLineReader reader ("spinbrake-snapshot", { "OUTPUT.png [OPTIONS]" },
                              "Draws the SPINbrake editor, without a window, into a PNG image.\n"
                              "A duration S is seconds or [[hh:]mm:]ss[.frac]; one between the parameter's\n"
                              "steps is rounded to the nearest, with a note.",
                              "The image is written aside and put in place when complete.\n"
                              "Exit codes: 0 done, 2 bad command line, 4 cannot write the image.");
    // Declaring must come before `parse`, because parsing runs the callbacks that fill `options`.
    declareOptions (reader, options);

    const auto outcome = reader.parse (std::vector<std::string> (argv + 1, argv + argc));

    if (outcome.helpAsked)
    {
        std::cout << reader.help();
        return exitOk;
    }

    if (outcome.refusal.isNotEmpty())
        return fail (exitUsage, outcome.refusal);

    const auto& files = reader.files;

    if (files.empty())
        return fail (exitUsage, "missing the OUTPUT.png file (try --help)");

    if (files.size() > 1)
        return fail (exitUsage, "too many files: '" + printable (files[1]) + "' (give one OUTPUT.png)");

    // The framework is set up only once the command line is accepted, and before the processor and
    // editor that need it are built.
    juce::ScopedJuceInitialiser_GUI framework;
    const auto& path = files[0];
    const auto named = "'" + printable (path) + "'";

    if (path.empty())
        return fail (exitUsage, "the OUTPUT.png file name is empty");

    // Only PNG is written; any other name would be a file that lies about its contents.
    if (! juce::String (printable (path)).endsWithIgnoreCase (".png"))
        return fail (exitUsage, "cannot write " + named + ": the snapshot is a PNG image (give it a .png name)");

    // The name is resolved against the working directory, the same way as in the line printed on
    // success.
    if (juce::File::getCurrentWorkingDirectory().getChildFile (printable (path)).isDirectory())
        return fail (exitCannotWrite, "cannot write " + named + ": it is a directory");

    SPINbrakeAudioProcessor processor;

    // A transport value of 1 draws Start / Stop engaged.
    if (options.stopped)
        params::setValue (processor.parameters, params::transport, 1.0f);

    for (const auto& duration : options.durations)
    {
        juce::StringArray notes;

        // A refused duration ends the run with the usage exit code. Values between the parameter's
        // steps are rounded and come back as notes.
        if (auto refused = setDuration (processor.parameters, duration.parameterId, duration.seconds, duration.asTyped, notes))
            return fail (exitUsage, *refused);

        for (const auto& note : notes)
            std::cerr << "spinbrake-snapshot: note: " << note << std::endl;
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    // The height keeps the ratio of the maximum size, so half the maximum width gives half the
    // maximum height.
    editor->setSize (options.width, juce::roundToInt (options.width * (double) Editor::maximumHeight / Editor::maximumWidth));
    // Drawn at scale 1, so the image is exactly the editor's size in pixels.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    // This message is preset because a failed encode sets none. The `PendingFile` steps replace it
    // with their own reason when they fail.
    juce::String error ("the image could not be encoded");
    juce::MemoryOutputStream png;
    auto pending = PendingFile::create (path, error);
    // The steps short-circuit in order: create the pending file, encode, write, commit. Nothing is
    // committed unless everything was written, so an existing file is only replaced by a complete
    // image.
    const auto written = pending != nullptr && juce::PNGImageFormat().writeImageToStream (image, png)
                      && pending->write (png.getMemoryBlock(), error) && pending->commit (error);

    if (! written)
        return fail (exitCannotWrite, "cannot write " + named + ": " + error);

    // The full path and the pixel size are printed only after the image has been put in place.
    std::cout << juce::File::getCurrentWorkingDirectory().getChildFile (printable (path)).getFullPathName()
              << " (" << image.getWidth() << " x " << image.getHeight() << ")" << std::endl;
    return exitOk;
}
