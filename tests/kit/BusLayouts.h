#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/*  The bus layouts a host may ask for, and whether the plug-in must accept each: the
    processor's own test asks them directly, the host tests through a loaded plug-in. */
namespace bus_layouts
{
    struct Case
    {
        const char* name;
        std::vector<juce::AudioChannelSet> ins, outs;
        bool accepted;

        juce::AudioProcessor::BusesLayout layout() const
        {
            juce::AudioProcessor::BusesLayout result;
            result.inputBuses.addArray (ins.data(), (int) ins.size());
            result.outputBuses.addArray (outs.data(), (int) outs.size());
            return result;
        }
    };

    /** Stereo in and out is the only layout accepted. A disabled bus is left out where
        asked: a VST3 host switches a bus off by deactivating it, which the format does
        not let a plug-in refuse. */
    inline std::vector<Case> cases (bool withDisabledBuses)
    {
        using Set = juce::AudioChannelSet;
        // clang-format off
        std::vector<Case> result {
            { "stereo / stereo", { Set::stereo() },        { Set::stereo() },        true  },
            { "mono / mono",     { Set::mono() },          { Set::mono() },          false },
            { "mono / stereo",   { Set::mono() },          { Set::stereo() },        false },
            { "stereo / mono",   { Set::stereo() },        { Set::mono() },          false },
            { "5.1 / 5.1",       { Set::create5point1() }, { Set::create5point1() }, false },
            { "stereo / 5.1",    { Set::stereo() },        { Set::create5point1() }, false },
            { "stereo / 7.1",    { Set::stereo() },        { Set::create7point1() }, false },
            { "no input bus",    {},                       { Set::stereo() },        false },
            { "no output bus",   { Set::stereo() },        {},                       false },
            { "no buses",        {},                       {},                       false },
        };
        // clang-format on

        if (withDisabledBuses)
        {
            // clang-format off
            result.push_back ({ "disabled input",  { Set::disabled() }, { Set::stereo() },   false });
            result.push_back ({ "disabled output", { Set::stereo() },   { Set::disabled() }, false });
            // clang-format on
        }

        return result;
    }
}
