#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

namespace
{
    // The parameter state uses a timer and an async updater, and the editor needs the
    // graphics subsystem: the framework must be running for the whole test run.
    class JuceEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override    { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { initialiser.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    };
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
