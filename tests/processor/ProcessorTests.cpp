#include "BusLayouts.h"
#include "EngineRig.h"

#include <gtest/gtest.h>

using namespace testing_helpers;

//==============================================================================
TEST (Processor, ReportsItsIdentityAndCapabilities)
{
    SPINbrakeAudioProcessor p;
    EXPECT_EQ (p.getName(), JucePlugin_Name);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 8.0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getBypassParameter(), nullptr);

    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabledByDefault());
}

TEST (Processor, HasOneUnnamedProgramThatNothingChanges)
{
    SPINbrakeAudioProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);

    for (auto index : { -1, 0, 1, 7, 1000 })
    {
        p.setCurrentProgram (index);
        p.changeProgramName (index, "Renamed");
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_TRUE (p.getProgramName (index).isEmpty()) << index;
    }
}

TEST (Processor, DeclaresTheThreeParametersInOrder)
{
    struct Expected { const char* id; const char* name; float start, end, interval, skew, defaultValue; bool isBool; };
    const Expected expected[] = {
        { "stopTime",  "Stop Speed",   0.08f, 4.0f, 0.01f, 0.45f, 0.75f, false },
        { "startTime", "Start Speed",  0.04f, 2.0f, 0.01f, 0.45f, 0.3f,  false },
        { "transport", "Start / Stop", 0.0f,  1.0f, 1.0f,  1.0f,  0.0f,  true  },
    };

    SPINbrakeAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (expected[i].id);
        auto* hosted = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), expected[i].id);
        EXPECT_EQ (hosted->getVersionHint(), 1);
        EXPECT_EQ (hosted->getName (100), expected[i].name);
        EXPECT_TRUE (hosted->getLabel().isEmpty());
        EXPECT_TRUE (hosted->isAutomatable());
        EXPECT_FALSE (hosted->isMetaParameter());
        EXPECT_EQ (hosted->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (hosted->isBoolean(), expected[i].isBool);

        const auto& range = hosted->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected[i].start);
        EXPECT_FLOAT_EQ (range.end, expected[i].end);
        EXPECT_FLOAT_EQ (range.interval, expected[i].interval);
        EXPECT_FLOAT_EQ (range.skew, expected[i].skew);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (hosted->getDefaultValue()), expected[i].defaultValue);
        EXPECT_FLOAT_EQ (hosted->convertFrom0to1 (hosted->getValue()), expected[i].defaultValue);
    }

    // The skew gives the short durations more travel: mid-travel is under a second.
    auto* stop = p.parameters.getParameter (ids::stopTime);
    auto* start = p.parameters.getParameter (ids::startTime);
    EXPECT_NEAR (stop->convertFrom0to1 (0.5f), 0.92f, 0.01f);
    EXPECT_NEAR (start->convertFrom0to1 (0.5f), 0.46f, 0.01f);
}

TEST (Processor, AcceptsOnlyStereoInWithStereoOut)
{
    SPINbrakeAudioProcessor p;

    for (const auto& c : bus_layouts::cases (true))
        EXPECT_EQ (p.checkBusesLayoutSupported (c.layout()), c.accepted) << c.name;
}
