#include "BusLayouts.h"
#include "ProcessorRig.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using spinbrake::StopStartEngine;

using namespace rigs;
using signals::noise;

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
    // clang-format off
    struct Expected { const char* id; const char* name; float start, end, interval, skew, defaultValue; bool isBool; };
    const Expected expected[] = {
        { "stopTime",  "Stop Speed",   0.08f, 4.0f, 0.01f, 0.45f, 0.75f, false },
        { "startTime", "Start Speed",  0.04f, 2.0f, 0.01f, 0.45f, 0.3f,  false },
        { "transport", "Start / Stop", 0.0f,  1.0f, 1.0f,  1.0f,  0.0f,  true  },
    };
    // clang-format on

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
    auto* stop = p.parameters.getParameter (params::stopTime);
    auto* start = p.parameters.getParameter (params::startTime);
    EXPECT_NEAR (stop->convertFrom0to1 (0.5f), 0.92f, 0.01f);
    EXPECT_NEAR (start->convertFrom0to1 (0.5f), 0.46f, 0.01f);
}

TEST (Processor, AcceptsOnlyStereoInWithStereoOut)
{
    SPINbrakeAudioProcessor p;

    for (const auto& c : bus_layouts::cases (true))
        EXPECT_EQ (p.checkBusesLayoutSupported (c.layout()), c.accepted) << c.name;
}

//==============================================================================
TEST (Processor, PreparedWithTransportOnStartsAStopAtTheFirstBlock)
{
    // A project saved while stopped reopens with a stop over the live input.
    SPINbrakeAudioProcessor source;
    setParameter (source.parameters, params::transport, 1.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    ProcessorRig rig;
    rig.processor.setStateInformation (state.getData(), (int) state.getSize());
    const auto out = rig.run (64, noise, 64);
    EXPECT_EQ (rig.processor.getEngineSnapshot().state, StopStartEngine::stopping);
    EXPECT_EQ (out[0], noise (0, 0));

    // reset() and releaseResources() return the engine to idle; the next block starts
    // a new stop.
    for (auto clear : { &SPINbrakeAudioProcessor::reset, &SPINbrakeAudioProcessor::releaseResources })
    {
        (rig.processor.*clear)();
        EXPECT_EQ (rig.processor.getEngineSnapshot().state, StopStartEngine::idle);
        EXPECT_EQ (rig.processor.getEngineSnapshot().writeIndex, 0);
        rig.run (64, noise, 64);
        EXPECT_EQ (rig.processor.getEngineSnapshot().state, StopStartEngine::stopping);
    }
}

//==============================================================================
namespace
{
    // The buses only ever accept stereo; a host that forces a mono layout anyway
    // gives a mono-prepared engine. This subclass stands in for such a host.
    struct MonoTolerantProcessor : SPINbrakeAudioProcessor
    {
        bool isBusesLayoutSupported (const BusesLayout& l) const override
        {
            return l.getMainInputChannelSet() == l.getMainOutputChannelSet() && ! l.getMainOutputChannelSet().isDisabled();
        }
    };
}

TEST (Processor, AForcedMonoLayoutPreparesAMonoEngine)
{
    MonoTolerantProcessor p;
    p.setPlayConfigDetails (1, 1, 44100.0, 256);
    p.prepareToPlay (44100.0, 256);
    EXPECT_EQ (p.getEngineSnapshot().numChannels, 1);

    setParameter (p.parameters, params::stopTime, 0.08f);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (int block = 0; block < 30; ++block)
    {
        if (block == 4) setParameter (p.parameters, params::transport, 1.0f);
        for (int k = 0; k < 256; ++k)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, k, noise (ch, block * 256 + k));

        p.processBlock (buffer, midi);

        for (int k = 0; k < 256; ++k)
            ASSERT_EQ (buffer.getSample (1, k), noise (1, block * 256 + k));
        if (block == 29)
        {
            EXPECT_EQ (buffer.getSample (0, 255), 0.0f);
        }
    }
}

TEST (Processor, OutOfRangeOrNanDurationsAreHeldToTheirRange)
{
    // A host can store anything in a parameter's value; the processor must not pass it
    // on to the engine as it is.
    // A duration beyond the range is held to the range's end, one below it to its
    // start, and one that is not a number falls back to the default, for stops and
    // restarts alike, so that every ramp lasts what its duration says and never
    // leaves a non-finite read position behind.
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // clang-format off
    struct Case { float stored; float stopLastsAsIf, startLastsAsIf; };
    const Case cases[] = {
        { notANumber, 0.75f, 0.3f }, { -notANumber, 0.75f, 0.3f },
        { infinity, 4.0f, 2.0f },    { 1000.0f, 4.0f, 2.0f },
        { -infinity, 0.08f, 0.04f }, { -3.0f, 0.08f, 0.04f }, { 0.0f, 0.08f, 0.04f }, { 0.001f, 0.08f, 0.04f },
    };
    // clang-format on

    // How long a ramp runs, counted on the processor: samples until the state changes.
    const auto rampLength = [] (ProcessorRig& rig, StopStartEngine::State running) {
        int length = 0;
        do
        {
            rig.run (1, noise, 1);
            ++length;
        }
        while (rig.processor.getEngineSnapshot().state == running && length < 400000);
        return length;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        ProcessorRig expected (8000.0), actual (8000.0);
        expected.setStopTime (c.stopLastsAsIf);
        expected.setStartTime (c.startLastsAsIf);

        for (auto* rig : { &expected, &actual })
        {
            rig->run (512, noise);
            rig->setTransport (true);
        }

        actual.processor.parameters.getRawParameterValue (params::stopTime)->store (c.stored);
        actual.processor.parameters.getRawParameterValue (params::startTime)->store (c.stored);

        EXPECT_EQ (rampLength (actual, StopStartEngine::stopping), rampLength (expected, StopStartEngine::stopping));
        EXPECT_EQ (actual.processor.getEngineSnapshot().state, StopStartEngine::stopped);

        for (auto* rig : { &expected, &actual })
            rig->setTransport (false);

        EXPECT_EQ (rampLength (actual, StopStartEngine::starting), rampLength (expected, StopStartEngine::starting));
        EXPECT_EQ (actual.processor.getEngineSnapshot().state, StopStartEngine::idle);
        EXPECT_TRUE (std::isfinite (actual.processor.getEngineSnapshot().readPosition));
    }
}

TEST (Processor, AStopAndARestartNeverProduceDenormals)
{
    // Inputs that are tiny (normal, close to the denormal range) or denormal already:
    // the ramps multiply them by gains approaching zero. Every sample the plug-in
    // renders must be a normal number or exact zero, and a completed stop exact zero:
    // the processor flushes denormals to zero while the engine runs.
    const float smallest = std::numeric_limits<float>::min();
    const float denormal = std::numeric_limits<float>::denorm_min() * 1000.0f;

    struct Case
    {
        const char* name;
        float amplitude;
    };
    const Case cases[] = { { "near the denormal range", smallest * 4.0f }, { "denormal input", denormal }, { "ordinary level", 0.5f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorRig runner (1000.0, 32);
        runner.setStopTime (0.2f);
        runner.setStartTime (0.1f);
        const auto signal = [&] (int ch, long long k) { return c.amplitude * (float) std::sin (0.05 * (double) k + ch); };
        runner.run (500, signal, 32);

        runner.setTransport (true);
        const auto stop = runner.run (400, signal, 32);
        for (size_t i = 0; i < stop.size(); ++i)
            ASSERT_NE (std::fpclassify (stop[i]), FP_SUBNORMAL) << "stop sample " << i / 2;

        // The stop takes 200 samples here: everything after it is exact silence.
        for (size_t i = 2 * 210; i < stop.size(); ++i)
            ASSERT_EQ (stop[i], 0.0f) << "stopped sample " << i / 2;

        runner.setTransport (false);
        const auto start = runner.run (90, signal, 30);
        for (size_t i = 0; i < start.size(); ++i)
            ASSERT_NE (std::fpclassify (start[i]), FP_SUBNORMAL) << "start sample " << i / 2;
    }
}
