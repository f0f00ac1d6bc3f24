#include "HostScenario.h"
#include "PluginProcessor.h"

#include <cstdio>

/*  Plays the host scenario through the processor built from the plug-in's sources and
    writes the output as interleaved 32-bit floats: what the plug-in binaries, loaded
    in a host, must reproduce exactly. Parameters are set the way the format wrappers
    set them: from the normalised value that the host derives from the parameter's
    text (or, for the on/off switch, sends as it is). */
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT-FILE\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    SPINbrakeAudioProcessor processor;
    const auto& all = processor.getParameters();
    const auto output = host_scenario::play (processor, { all[0], all[1], all[2] });

    juce::MemoryOutputStream out;
    for (auto sample : output)
        out.writeFloat (sample);

    if (! juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).replaceWithData (out.getData(), out.getDataSize()))
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }

    return 0;
}
