// spinbrake-snapshot: renders the plug-in's editor, headless, into a PNG file.
//
//   spinbrake-snapshot OUTPUT.png [--width W] [--stop-time S] [--start-time S] [--stopped]
//
// The editor is built on a real processor exactly as a host would open it, so the
// picture shows the knobs and the button as the parameters set them.

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <iostream>

namespace
{
    int fail (const juce::String& message)
    {
        std::cerr << "spinbrake-snapshot: error: " << message << std::endl;
        return 1;
    }

    void setParameter (SPINbrakeAudioProcessor& p, const juce::String& id, float value)
    {
        auto* parameter = p.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty() || args[0].startsWith ("-"))
        return fail ("usage: spinbrake-snapshot OUTPUT.png [--width W] [--stop-time S] [--start-time S] [--stopped]");

    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    int width = 642;
    SPINbrakeAudioProcessor processor;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& option = args[i];
        const auto hasValue = i + 1 < args.size();

        if (option == "--width" && hasValue)           width = args[++i].getIntValue();
        else if (option == "--stop-time" && hasValue)  setParameter (processor, "stopTime", args[++i].getFloatValue());
        else if (option == "--start-time" && hasValue) setParameter (processor, "startTime", args[++i].getFloatValue());
        else if (option == "--stopped")                setParameter (processor, "transport", 1.0f);
        else return fail ("unknown or incomplete option '" + option + "'");
    }

    if (width < 428 || width > 1070)
        return fail ("--width must lie between 428 and 1070");

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setSize (width, juce::roundToInt (width * 1470.0 / 1070.0));
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    juce::TemporaryFile temporary (output);
    {
        auto stream = temporary.getFile().createOutputStream();
        juce::PNGImageFormat png;
        if (stream == nullptr || ! png.writeImageToStream (image, *stream))
            return fail ("cannot write '" + output.getFullPathName() + "'");
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return fail ("cannot write '" + output.getFullPathName() + "'");

    std::cout << output.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")" << std::endl;
    return 0;
}
