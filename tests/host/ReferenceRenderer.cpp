#include "HostScenario.h"
#include "PluginProcessor.h"

#include <cstdio>
#include <cstdlib>

/*  spinbrake-reference-renderer OUTPUT-FILE [HOST-BLOCK-SIZE]

    Plays the host scenario (or, given a host block size, the timed scenario for that
    size, each change on its exact sample) through the processor built from the
    plug-in's sources and writes the output as interleaved 32-bit floats: what the
    plug-in binaries, loaded in a host, must reproduce exactly. Parameters are set the way the format wrappers
    set them: from the normalised value that the host derives from the parameter's
    text (or, for the on/off switch, sends as it is). */
int main (int argc, char** argv)
{
    const auto hostBlockSize = argc == 3 ? std::atoi (argv[2]) : 0;
    if (argc < 2 || argc > 3 || (argc == 3 && hostBlockSize <= 0))
    {
        std::fprintf (stderr, "usage: %s OUTPUT-FILE [HOST-BLOCK-SIZE]\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    SPINbrakeAudioProcessor processor;
    const auto& all = processor.getParameters();
    const std::vector<juce::AudioProcessorParameter*> parameters { all[0], all[1], all[2] };
    const auto output = hostBlockSize > 0 ? host_scenario::playSampleExact (processor, parameters, hostBlockSize)
                                          : host_scenario::play (processor, parameters);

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
