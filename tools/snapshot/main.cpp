// spinbrake-snapshot: renders the plug-in's editor, headless, into a PNG file.
//
// The editor is built on a real processor exactly as a host would open it, so the
// picture shows the knobs and the button as the parameters set them.

#include "AtomicWrite.h"
#include "DurationOption.h"
#include "ExitCodes.h"
#include "Parameters.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "StandardStreams.h"

#include <iostream>

namespace
{
    using namespace spinbrake::tools;

    using Editor = SPINbrakeAudioProcessorEditor;
    constexpr int defaultWidth = Editor::initialWidth, minWidth = Editor::minimumWidth, maxWidth = Editor::maximumWidth;

    // clang-format off
    const juce::String usage = juce::String (
        "Usage: spinbrake-snapshot OUTPUT.png [--width W] [--stop-time S] [--start-time S] [--stopped]\n"
        "\n"
        "Draws the SPINbrake editor, without a window, into a PNG image.\n"
        "\n")
        + "  --width W         width in pixels, " + juce::String (minWidth) + " to " + juce::String (maxWidth)
        + " (default " + juce::String (defaultWidth) + "); the height follows\n"
        + "  --stop-time S     the Stop Speed knob's value, " + describeRange (spinbrake::parameters::stopTimeRange) + "\n"
        + "  --start-time S    the Start Speed knob's value, " + describeRange (spinbrake::parameters::startTimeRange) + "\n"
        "                    (S is seconds or [[hh:]mm:]ss[.frac]; a value between steps is rounded)\n"
        "  --stopped         show Start / Stop engaged\n"
        "  -h, --help        show this help\n"
        "\n"
        "The image is written to a temporary file and renamed into place when complete.\n"
        "Exit codes: 0 done, 2 bad command line, 4 cannot write the image.\n";
    // clang-format on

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
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage;
        return exitOk;
    }

    if (args.isEmpty() || args[0].startsWith ("-"))
        return fail (exitUsage, "the first argument is the OUTPUT.png file (try --help)");

    juce::ScopedJuceInitialiser_GUI framework;
    const auto& path = args[0];
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (path);

    // Only PNG is written; any other name would be a file that lies about its contents.
    if (output.getFileExtension().toLowerCase() != ".png")
        return fail (exitUsage, "cannot write '" + path + "': the snapshot is a PNG image (give it a .png name)");

    if (output.isDirectory())
        return fail (exitCannotWrite, "cannot write '" + path + "': it is a directory");

    int width = defaultWidth;
    SPINbrakeAudioProcessor processor;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& option = args[i];
        const auto hasValue = i + 1 < args.size();

        if (option == "--stopped")
        {
            spinbrake::parameters::setValue (processor.parameters, spinbrake::parameters::transport, 1.0f);
        }
        else if ((option == "--width" || option == "--stop-time" || option == "--start-time") && ! hasValue)
        {
            return fail (exitUsage, option + " needs a value");
        }
        else if (option == "--width")
        {
            const auto text = args[++i];
            width = text.containsOnly ("0123456789") && text.length() <= 5 ? text.getIntValue() : 0;

            if (width < minWidth || width > maxWidth)
                return fail (exitUsage, "--width " + text + ": the width must be a whole number from "
                                            + juce::String (minWidth) + " to " + juce::String (maxWidth));
        }
        else if (option == "--stop-time" || option == "--start-time")
        {
            const auto id = option == "--stop-time" ? spinbrake::parameters::stopTime : spinbrake::parameters::startTime;
            const auto text = args[++i];
            juce::StringArray notes;

            if (const auto why = whyNotATime (option, text, false); why.isNotEmpty())
                return fail (exitUsage, why);

            if (auto refused = setDuration (processor.parameters, id, (float) parseTime (text)->seconds, option + " " + text, notes))
                return fail (exitUsage, *refused);

            for (const auto& note : notes)
                std::cerr << "spinbrake-snapshot: note: " << note << std::endl;
        }
        else
        {
            return fail (exitUsage, "unknown option '" + option + "' (try --help)");
        }
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setSize (width, juce::roundToInt (width * (double) Editor::maximumHeight / Editor::maximumWidth));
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
