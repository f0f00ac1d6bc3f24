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
    processor.setRateAndBufferSizeDetails (host_scenario::sampleRate, host_scenario::maximumBlockSize);
    processor.prepareToPlay (host_scenario::sampleRate, host_scenario::maximumBlockSize);

    juce::MemoryOutputStream out;
    juce::AudioBuffer<float> buffer (host_scenario::numChannels, host_scenario::maximumBlockSize);
    juce::MidiBuffer midi;
    long long clock = 0;

    for (const auto& block : host_scenario::blocks())
    {
        for (const auto& change : block.changes)
        {
            auto* parameter = processor.getParameters()[change.parameter];
            parameter->setValueNotifyingHost (host_scenario::isSwitch (parameter->getName (100))
                                                  ? change.value
                                                  : parameter->getValueForText (juce::String (change.value)));
        }

        buffer.setSize (host_scenario::numChannels, block.numSamples, false, false, true);

        for (int ch = 0; ch < host_scenario::numChannels; ++ch)
            for (int k = 0; k < block.numSamples; ++k)
                buffer.setSample (ch, k, host_scenario::input (ch, clock + k));

        processor.processBlock (buffer, midi);

        for (int k = 0; k < block.numSamples; ++k)
            for (int ch = 0; ch < host_scenario::numChannels; ++ch)
                out.writeFloat (buffer.getSample (ch, k));

        clock += block.numSamples;
    }

    processor.releaseResources();

    if (! juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).replaceWithData (out.getData(), out.getDataSize()))
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }

    return 0;
}
