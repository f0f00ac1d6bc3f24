#pragma once

#include "PluginProcessor.h"

#include <cstdio>
#include <cstdlib>

/*  Shared by the fuzz targets: the framework must run (the parameter state uses a
    timer and an async updater), and a broken invariant must stop the fuzzer with a
    message it can keep next to the crashing input. */
namespace fuzz_support
{
    inline void startFramework()
    {
        // Kept for the whole process, as in a host.
        static juce::ScopedJuceInitialiser_GUI* framework = new juce::ScopedJuceInitialiser_GUI();
        (void) framework;
    }

    [[noreturn]] inline void fail (const char* what)
    {
        std::fprintf (stderr, "INVARIANT BROKEN: %s\n", what);
        std::fflush (stderr);
        std::abort();
    }

    inline void require (bool condition, const char* what)
    {
        if (! condition)
            fail (what);
    }

    /** Every parameter finite and inside its range, as the engine reads it and as the
        host sees it. */
    inline void requireSaneParameters (SPINbrakeAudioProcessor& processor)
    {
        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            require (ranged != nullptr, "a parameter is not ranged");

            const auto normalised = ranged->getValue();
            const auto raw = processor.parameters.getRawParameterValue (ranged->getParameterID())->load();
            const auto& range = ranged->getNormalisableRange();

            require (normalised >= 0.0f && normalised <= 1.0f, "a normalised value is outside 0..1 or not a number");
            require (raw >= range.start && raw <= range.end, "a parameter value is outside its range or not a number");
        }
    }
}
