#pragma once

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <memory>

/*  The framework runs for the whole test run, on the main thread, as in a host: the
    parameter state uses a timer and an async updater, and editors need the graphics
    subsystem. */
class FrameworkEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};
