#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <memory>

namespace host_environment
{
    struct Paths
    {
        juce::String vst3, lv2, renderer;
    };

    inline Paths& paths()
    {
        static Paths p;
        return p;
    }

    /** The framework runs for the whole test run, on the main thread, as in a host. */
    class Framework : public ::testing::Environment
    {
    public:
        void SetUp() override    { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { initialiser.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    };
}
