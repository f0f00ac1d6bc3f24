/*
 * Holds the plug-in and renderer paths in one process-wide instance, which main fills before tests
 * run.
 */
#pragma once

#include "FrameworkEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace host_environment
{
    struct Paths
    {
        juce::String vst3, lv2, clap, renderer;
    };

    inline Paths& paths()
    {
        static Paths p;
        return p;
    }
}
