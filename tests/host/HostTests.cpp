#include "HostedPlugins.h"
#include "BusLayouts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

/*  The built plug-in binaries, loaded through the framework's VST3 and LV2 hosting as
    a host application loads them: what the host sees (name, buses, parameters), how
    the audio comes out, how a saved state comes back, and the editor's life cycle. */

using namespace hosted;

//==============================================================================
class HostedPlugin : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        if (GetParam() == Format::lv2)
        {
            SKIP_IF_THE_LV2_BUILD_IS_SHADOWED();
        }
    }
};

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& formatInfo) { return std::string (nameOf (formatInfo.param)); });

TEST_P (HostedPlugin, ScansAsOneStereoEffectNamedSPINbrake)
{
    auto format = makeFormat (GetParam());
    const auto found = scan (GetParam(), *format);
    ASSERT_EQ (found.size(), 1);

    const auto& description = *found[0];
    EXPECT_EQ (description.name, SPINBRAKE_PLUGIN_NAME);
    EXPECT_EQ (description.manufacturerName, SPINBRAKE_MANUFACTURER);
    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ (description.version, SPINBRAKE_VERSION);   // an LV2 scan reports no version
    }
    EXPECT_FALSE (description.isInstrument);
    // The channel counts a scan reports differ between framework versions (a JUCE 8
    // VST3 scan leaves them at 0): the instance is asked below.

    auto hosted = load (GetParam());
    ASSERT_NE (hosted.instance, nullptr);
    auto& instance = *hosted.instance;
    EXPECT_EQ (instance.getName(), SPINBRAKE_PLUGIN_NAME);
    EXPECT_FALSE (instance.acceptsMidi());
    EXPECT_FALSE (instance.producesMidi());
    EXPECT_EQ (instance.getLatencySamples(), 0);
    EXPECT_EQ (instance.getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance.getTotalNumOutputChannels(), 2);
    if (GetParam() == Format::vst3)
    {
        EXPECT_DOUBLE_EQ (instance.getTailLengthSeconds(), 8.0);
    }
}

TEST_P (HostedPlugin, AcceptsOnlyStereoInAndStereoOut)
{
    auto hosted = load (GetParam());
    ASSERT_NE (hosted.instance, nullptr);

    for (const auto& c : bus_layouts::cases (false))
        EXPECT_EQ (hosted.instance->checkBusesLayoutSupported (c.layout()), c.accepted) << c.name;

    // Whatever was asked, the instance is still stereo in and out.
    EXPECT_EQ (hosted.instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (hosted.instance->getMainBusNumOutputChannels(), 2);
}

TEST_P (HostedPlugin, ListsTheThreeParametersWithTheirRangesAndDefaults)
{
    auto hosted = load (GetParam());
    ASSERT_NE (hosted.instance, nullptr);
    auto& instance = *hosted.instance;
    const auto& parameters = instance.getParameters();

    // Ours, plus the bypass switch that each wrapper adds of its own.
    ASSERT_EQ (parameters.size(), 4);
    ASSERT_NE (instance.getBypassParameter(), nullptr);

    if (GetParam() == Format::vst3)
    {
        // A VST3 host lists them in the plug-in's order, the wrapper's bypass last. (An
        // LV2 host reads them from the plug-in's RDF description, which has no order:
        // the framework's LV2 host sorts them by URI.)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (parameters[i]->getName (100), host_scenario::parameterNames[i]);
        EXPECT_EQ (parameters[3], instance.getBypassParameter());
    }

    // clang-format off
    struct Expected { const char* name; float start, end, defaultValue; };
    const Expected expected[] = {
        { spinbrake::parameters::stopTimeName,   0.08f, 4.0f, 0.75f },
        { spinbrake::parameters::startTimeName,  0.04f, 2.0f, 0.3f  },
    };
    // clang-format on

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.name);
        auto* p = parameterNamed (instance, e.name);
        ASSERT_NE (p, nullptr);
        EXPECT_NE (p, instance.getBypassParameter());
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isBoolean());
        EXPECT_NEAR (p->getText (0.0f, 100).getFloatValue(), e.start, 1e-4f);
        EXPECT_NEAR (p->getText (1.0f, 100).getFloatValue(), e.end, 1e-4f);
        EXPECT_NEAR (p->getText (p->getDefaultValue(), 100).getFloatValue(), e.defaultValue, 1e-4f);
        EXPECT_NEAR (valueAsHostShowsIt (*p), e.defaultValue, 1e-4f);
    }

    // The skew that gives short durations more travel is the plug-in's own, and a VST3
    // host's normalised values carry it: mid-travel is under a second.
    if (GetParam() == Format::vst3)
    {
        EXPECT_NEAR (parameterNamed (instance, spinbrake::parameters::stopTimeName)->getText (0.5f, 100).getFloatValue(), 0.92f, 0.011f);
        EXPECT_NEAR (parameterNamed (instance, spinbrake::parameters::startTimeName)->getText (0.5f, 100).getFloatValue(), 0.46f, 0.011f);
    }

    auto* transport = parameterNamed (instance, spinbrake::parameters::transportName);
    ASSERT_NE (transport, nullptr);
    EXPECT_NE (transport, instance.getBypassParameter());
    EXPECT_TRUE (transport->isAutomatable());
    EXPECT_EQ (transport->getNumSteps(), 2);
    EXPECT_EQ (transport->getDefaultValue(), 0.0f);
    EXPECT_EQ (transport->getValue(), 0.0f);
    EXPECT_EQ (transport->getText (0.0f, 100), "Off");
    EXPECT_EQ (transport->getText (1.0f, 100), "On");
}

TEST_P (HostedPlugin, StopsAndRestartsExactlyAsTheSharedCodeDoes)
{
    const auto& expected = referenceOutput();
    ASSERT_FALSE (expected.empty());

    auto hosted = load (GetParam());
    ASSERT_NE (hosted.instance, nullptr);
    const auto actual = playScenario (*hosted.instance);
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t i = 0; i < actual.size(); ++i)
        ASSERT_EQ (actual[i], expected[i]) << "sample " << i / 2 << ", channel " << i % 2;

    // And the scenario really stops and restarts: stretches of exact silence, and
    // stretches where the input comes back untouched.
    long long clock = 0;
    int silentBlocks = 0, inputBlocks = 0;
    for (const auto& block : host_scenario::blocks())
    {
        for (int k = 0; k < block.numSamples; ++k)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto y = actual[(size_t) ((clock + k) * 2 + ch)];
                if (block.expect == host_scenario::Block::silence)
                {
                    ASSERT_EQ (y, 0.0f) << "sample " << clock + k;
                }
                else if (block.expect == host_scenario::Block::input)
                {
                    ASSERT_EQ (y, host_scenario::input (ch, clock + k)) << "sample " << clock + k;
                }
            }

        silentBlocks += block.expect == host_scenario::Block::silence ? 1 : 0;
        inputBlocks += block.expect == host_scenario::Block::input ? 1 : 0;
        clock += block.numSamples;
    }

    EXPECT_GT (silentBlocks, 0);
    EXPECT_GT (inputBlocks, 0);
}

TEST_P (HostedPlugin, SavedStateComesBackInANewInstance)
{
    const Values saved { 0.2f, 0.12f, 1.0f };
    juce::MemoryBlock state;

    {
        auto hosted = load (GetParam());
        ASSERT_NE (hosted.instance, nullptr);
        setValues (*hosted.instance, saved);
        runBriefly (*hosted.instance);
        hosted.instance->getStateInformation (state);
    }

    auto restored = load (GetParam());
    ASSERT_NE (restored.instance, nullptr);
    expectValues (valuesShownBy (*restored.instance), { 0.75f, 0.3f, 0.0f }, "a new instance");
    restored.instance->setStateInformation (state.getData(), (int) state.getSize());
    runBriefly (*restored.instance);
    expectValues (valuesShownBy (*restored.instance), saved, "after restoring");

    // The audio follows: the restored transport starts a 0.2 s stop at once.
    restored.instance->prepareToPlay (host_scenario::sampleRate, 256);
    EXPECT_TRUE (isExactSilence (runFor (*restored.instance, 0.3)));
    restored.instance->releaseResources();

    // Foreign or damaged data changes nothing.
    const char garbage[] = "not a state";
    restored.instance->setStateInformation (garbage, (int) sizeof (garbage));
    auto truncated = state;
    truncated.setSize (state.getSize() / 2);
    restored.instance->setStateInformation (truncated.getData(), (int) truncated.getSize());
    runBriefly (*restored.instance);
    expectValues (valuesShownBy (*restored.instance), saved, "after foreign data");
}

TEST_P (HostedPlugin, IsFreedCleanlyWhileItsParametersKeepChanging)
{
    // A host frees a plug-in from its own thread while the plug-in's message thread
    // is still running the timer that copies changed parameter values into the saved
    // state; freeing must wait for that thread rather than race it (the thread
    // sanitiser run checks the ordering) and must never hang. Each round lives long
    // enough for the timer to fire several times.
    for (int round = 0; round < 8; ++round)
    {
        auto hosted = load (GetParam());
        ASSERT_NE (hosted.instance, nullptr);
        auto& instance = *hosted.instance;
        auto* stopTime = parameterNamed (instance, spinbrake::parameters::stopTimeName);
        ASSERT_NE (stopTime, nullptr);

        instance.prepareToPlay (host_scenario::sampleRate, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        const auto until = juce::Time::getMillisecondCounter() + 60u + 7u * (juce::uint32) round;

        for (int block = 0; juce::Time::getMillisecondCounter() < until; ++block)
        {
            setFromHost (*stopTime, block % 2 == 0 ? 1.5f : 0.5f);
            buffer.clear();
            instance.processBlock (buffer, midi);
            juce::Thread::sleep (1);
        }

        instance.releaseResources();
        hosted.instance.reset();
    }
}

TEST (HostedState, CarriesTheSameSettingsAcrossFormats)
{
    SKIP_IF_THE_LV2_BUILD_IS_SHADOWED();

    auto vst3 = load (Format::vst3);
    auto lv2 = load (Format::lv2);
    ASSERT_NE (vst3.instance, nullptr);
    ASSERT_NE (lv2.instance, nullptr);

    const Values fromVST3 { 1.6f, 0.5f, 1.0f }, fromLV2 { 0.33f, 1.25f, 1.0f };
    // Set through the host's parameters; an LV2 plug-in receives them with the audio.
    for (auto* hosted : { &vst3, &lv2 })
    {
        setValues (*hosted->instance, hosted == &vst3 ? fromVST3 : fromLV2);
        runBriefly (*hosted->instance);
    }

    juce::MemoryBlock vst3State, lv2State;
    vst3.instance->getStateInformation (vst3State);
    lv2.instance->getStateInformation (lv2State);

    // Inside each wrapper's own container is the processor's state, the same format in both.
    const auto vst3Processor = wrapped_state::fromVST3 (vst3State);
    const auto lv2Processor = wrapped_state::fromLV2 (lv2State);
    expectValues (valuesIn (vst3Processor), fromVST3, "the VST3 state");
    expectValues (valuesIn (lv2Processor), fromLV2, "the LV2 state");

    // The VST3's settings into a new LV2 instance, and the LV2's into a new VST3 one.
    auto newLV2 = load (Format::lv2);
    auto newVST3 = load (Format::vst3);
    ASSERT_NE (newLV2.instance, nullptr);
    ASSERT_NE (newVST3.instance, nullptr);

    juce::MemoryBlock emptyLV2, emptyVST3;
    newLV2.instance->getStateInformation (emptyLV2);
    newVST3.instance->getStateInformation (emptyVST3);

    const auto toLV2 = wrapped_state::intoLV2 (emptyLV2, vst3Processor);
    const auto toVST3 = wrapped_state::intoVST3 (emptyVST3, lv2Processor);
    ASSERT_GT (toLV2.getSize(), 0u);
    ASSERT_GT (toVST3.getSize(), 0u);

    newLV2.instance->setStateInformation (toLV2.getData(), (int) toLV2.getSize());
    newVST3.instance->setStateInformation (toVST3.getData(), (int) toVST3.getSize());
    runBriefly (*newLV2.instance);
    runBriefly (*newVST3.instance);
    expectValues (valuesShownBy (*newLV2.instance), fromVST3, "LV2 instance given the VST3's state");
    expectValues (valuesShownBy (*newVST3.instance), fromLV2, "VST3 instance given the LV2's state");

    // And back again: the LV2 instance's state, carried into a VST3, is still the VST3's.
    juce::MemoryBlock roundTrip;
    newLV2.instance->getStateInformation (roundTrip);
    auto backToVST3 = load (Format::vst3);
    ASSERT_NE (backToVST3.instance, nullptr);
    const auto back = wrapped_state::intoVST3 (emptyVST3, wrapped_state::fromLV2 (roundTrip));
    backToVST3.instance->setStateInformation (back.getData(), (int) back.getSize());
    runBriefly (*backToVST3.instance);
    expectValues (valuesShownBy (*backToVST3.instance), fromVST3, "VST3 state through LV2 and back");
}

TEST (HostedEditor, VST3EditorOpensAndClosesRepeatedlyWhileAudioRuns)
{
    auto hosted = load (Format::vst3);
    ASSERT_NE (hosted.instance, nullptr);
    auto& instance = *hosted.instance;
    ASSERT_TRUE (instance.hasEditor());

    instance.prepareToPlay (host_scenario::sampleRate, 256);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (long long clock = 0; ! stop.load(); clock += 256)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 256; ++k)
                    buffer.setSample (ch, k, host_scenario::input (ch, clock + k));
            instance.processBlock (buffer, midi);
            ++blocks;
        }
    });

    auto* transport = parameterNamed (instance, spinbrake::parameters::transportName);
    auto* stopSpeed = parameterNamed (instance, spinbrake::parameters::stopTimeName);

    for (int round = 0; round < 6; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "round " << round;
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);

        // Automation moves while the window is open, and the message loop runs.
        transport->setValueNotifyingHost (round % 2 == 0 ? 1.0f : 0.0f);
        stopSpeed->setValueNotifyingHost ((float) round / 6.0f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (round % 2 == 0 ? 50 : 5);
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    stop = true;
    audio.join();
    instance.releaseResources();
    EXPECT_GT (blocks.load(), 0);

    // The editor's images stay in the framework's image cache for a few seconds. If
    // the host unloads the plug-in before the cache has emptied, the plug-in's copy of
    // the framework destroys the cache's running timer outside its own message thread
    // and asserts (7.0.5, in builds that keep assertions). Give the cache that time,
    // as a host that keeps the plug-in loaded a moment longer would.
    const auto until = juce::Time::getMillisecondCounter() + 8000;
    while (juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
}
