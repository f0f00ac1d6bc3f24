#include "HostEnvironment.h"
#include "HostScenario.h"
#include "BusLayouts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

/*  The built plug-in binaries, loaded through the framework's VST3 and LV2 hosting as
    a host application loads them: what the host sees (name, buses, parameters), how
    the audio comes out, how a saved state comes back, and the editor's life cycle. */

namespace
{
    enum class Format { vst3, lv2 };

    const char* nameOf (Format f) { return f == Format::vst3 ? "VST3" : "LV2"; }

    std::unique_ptr<juce::AudioPluginFormat> makeFormat (Format f)
    {
        if (f == Format::vst3)
            return std::make_unique<juce::VST3PluginFormat>();

        return std::make_unique<juce::LV2PluginFormat>();
    }

    /** Finds the plug-in's descriptions as a host's scan would, picked by what
        identifies it: the VST3 bundle under test, the LV2 URI. A machine has other
        plug-ins installed, and an LV2 scan reports those too. */
    juce::OwnedArray<juce::PluginDescription> scan (Format f, juce::AudioPluginFormat& format)
    {
        juce::OwnedArray<juce::PluginDescription> found;

        if (f == Format::vst3)
        {
            format.findAllTypesForFile (found, juce::File::getCurrentWorkingDirectory()
                                                   .getChildFile (host_environment::paths().vst3).getFullPathName());
            return found;
        }

        const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (host_environment::paths().lv2);

       #if JUCE_MAJOR_VERSION >= 8
        // JUCE 8 scans a bundle given by its path. (Given a URI, it would also try the
        // URI as a file name, which the framework asserts against.)
        format.findAllTypesForFile (found, bundle.getFullPathName());
       #else
        // JUCE 7 identifies LV2 plug-ins by URI only: it lists every plug-in in the
        // directories it searches (which must be absolute) and those of the system.
        for (const auto& identifier : format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false))
            if (identifier == SPINBRAKE_LV2_URI)
                format.findAllTypesForFile (found, identifier);
       #endif

        for (int i = found.size(); --i >= 0;)
            if (found[i]->fileOrIdentifier != SPINBRAKE_LV2_URI)
                found.remove (i);

        return found;
    }

    /** Other copies of the plug-in where every LV2 host looks (the system's folders;
        the user's is emptied for the tests). The framework's LV2 host loads those
        folders first, whatever it is asked to scan, and of two bundles with the same
        URI keeps the first: such a copy would be tested in place of the build. */
    juce::StringArray lv2CopiesShadowingTheBuild()
    {
        const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (host_environment::paths().lv2);
        const auto uri = juce::String ("<") + SPINBRAKE_LV2_URI + ">";
        juce::StringArray copies;
        const auto folders = juce::LV2PluginFormat().getDefaultLocationsToSearch();

        for (int i = 0; i < folders.getNumPaths(); ++i)
            for (const auto& candidate : folders[i].findChildFiles (juce::File::findDirectories, false, "*.lv2"))
                if (candidate.getLinkedTarget() != bundle.getLinkedTarget()
                    && candidate.getChildFile ("manifest.ttl").loadFileAsString().contains (uri))
                    copies.add (candidate.getFullPathName());

        return copies;
    }

    /** Skips the calling test when the LV2 build cannot be told apart from another copy. */
    #define SKIP_IF_THE_LV2_BUILD_IS_SHADOWED()                                                          \
        if (const auto copies = lv2CopiesShadowingTheBuild(); ! copies.isEmpty())                      \
            GTEST_SKIP() << "another SPINbrake.lv2 is installed where every LV2 host looks first ("   \
                         << copies.joinIntoString (", ") << "): it would be tested instead of the build"

    struct Hosted
    {
        std::unique_ptr<juce::AudioPluginFormat> format;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };

    Hosted load (Format f)
    {
        Hosted hosted;
        hosted.format = makeFormat (f);
        const auto found = scan (f, *hosted.format);

        if (found.size() != 1)
        {
            ADD_FAILURE() << nameOf (f) << ": the scan found " << found.size() << " plug-ins";
            return hosted;
        }

        juce::String error;
        hosted.instance = hosted.format->createInstanceFromDescription (*found[0], host_scenario::sampleRate,
                                                                        host_scenario::maximumBlockSize, error);
        if (hosted.instance == nullptr)
            ADD_FAILURE() << nameOf (f) << ": cannot instantiate: " << error;

        return hosted;
    }

    juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (100) == name)
                return p;

        return nullptr;
    }

    using host_scenario::setFromHost;

    float valueAsHostShowsIt (juce::AudioProcessorParameter& parameter)
    {
        return parameter.getText (parameter.getValue(), 100).getFloatValue();
    }

    /** Plays the shared scenario through a hosted instance. */
    std::vector<float> playScenario (juce::AudioPluginInstance& instance)
    {
        std::vector<juce::AudioProcessorParameter*> parameters;
        for (auto* name : host_scenario::parameterNames)
            parameters.push_back (parameterNamed (instance, name));

        return host_scenario::play (instance, parameters);
    }

    /** The same scenario through the processor built from the same sources, rendered by
        a helper program (the plug-in's shared code cannot be linked into a program with
        the hosting settings). Rendered once per run. */
    const std::vector<float>& referenceOutput()
    {
        static const std::vector<float> output = []
        {
            const auto file = juce::File::createTempFile ("spinbrake-reference");
            juce::ChildProcess renderer;
            std::vector<float> samples;

            if (! renderer.start (juce::StringArray { host_environment::paths().renderer, file.getFullPathName() }))
            {
                ADD_FAILURE() << "cannot start " << host_environment::paths().renderer;
                return samples;
            }

            const auto log = renderer.readAllProcessOutput();
            if (renderer.getExitCode() != 0)
                ADD_FAILURE() << "the reference renderer failed: " << log;

            juce::MemoryBlock data;
            file.loadFileAsData (data);
            file.deleteFile();
            juce::MemoryInputStream in (data, false);
            while (! in.isExhausted())
                samples.push_back (in.readFloat());
            return samples;
        }();

        return output;
    }

    //==============================================================================
    /** The processor's own state inside each wrapper's saved state. */
    namespace wrapped_state
    {
        constexpr const char* privateDataMarker = "JUCEPrivateData";

        juce::MemoryBlock fromVST3 (const juce::MemoryBlock& hostState)
        {
            juce::MemoryBlock component;
            auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
            if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
                return {};

            component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());

            // The wrapper appends its own data (the bypass state) after a zero-length
            // marker: [processor state][int64 0][private data][int64 size]["JUCEPrivateData"].
            const auto markerLength = std::strlen (privateDataMarker);
            const auto* bytes = static_cast<const char*> (component.getData());
            if (component.getSize() >= markerLength + 16
                && std::memcmp (bytes + component.getSize() - markerLength, privateDataMarker, markerLength) == 0)
            {
                juce::uint64 privateSize = 0;
                std::memcpy (&privateSize, bytes + component.getSize() - markerLength - 8, 8);
                component.setSize (component.getSize() - markerLength - 8 - (size_t) privateSize - 8);
            }

            return component;
        }

        juce::MemoryBlock intoVST3 (const juce::MemoryBlock& hostState, const juce::MemoryBlock& processorState)
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
            if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
                return {};

            auto* component = xml->getChildByName ("IComponent");
            component->deleteAllChildElements();
            component->addTextElement (processorState.toBase64Encoding());
            xml->removeChildElement (xml->getChildByName ("IEditController"), true);

            juce::MemoryBlock result;
            juce::AudioProcessor::copyXmlToBinary (*xml, result);
            return result;
        }

        // The LV2 wrapper keeps the processor state as a string property "...#StateString".
        juce::Range<int> lv2StateLiteral (const juce::String& turtle)
        {
            const auto property = turtle.indexOf ("StateString>");
            const auto open = turtle.indexOfChar (property, '"');
            const auto close = turtle.indexOfChar (open + 1, '"');
            if (property < 0 || open < 0 || close < 0)
                return {};
            return { open + 1, close };
        }

        juce::MemoryBlock fromLV2 (const juce::MemoryBlock& hostState)
        {
            const auto turtle = hostState.toString();
            const auto literal = lv2StateLiteral (turtle);
            juce::MemoryBlock state;
            if (! literal.isEmpty())
                state.fromBase64Encoding (turtle.substring (literal.getStart(), literal.getEnd()));
            return state;
        }

        juce::MemoryBlock intoLV2 (const juce::MemoryBlock& hostState, const juce::MemoryBlock& processorState)
        {
            const auto turtle = hostState.toString();
            const auto literal = lv2StateLiteral (turtle);
            if (literal.isEmpty())
                return {};

            const auto replaced = turtle.replaceSection (literal.getStart(), literal.getLength(), processorState.toBase64Encoding());
            return juce::MemoryBlock (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
        }
    }

    struct Values { float stopTime, startTime, transport; };

    Values valuesIn (const juce::MemoryBlock& processorState)
    {
        Values v { -1.0f, -1.0f, -1.0f };
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (processorState.getData(), (int) processorState.getSize()))
            for (auto* child : xml->getChildIterator())
            {
                const auto value = (float) child->getDoubleAttribute ("value", -1.0);
                const auto id = child->getStringAttribute ("id");
                if (id == "stopTime")  v.stopTime = value;
                if (id == "startTime") v.startTime = value;
                if (id == "transport") v.transport = value;
            }
        return v;
    }

    Values valuesShownBy (juce::AudioPluginInstance& instance)
    {
        return { valueAsHostShowsIt (*parameterNamed (instance, spinbrake::parameters::stopTimeName)),
                 valueAsHostShowsIt (*parameterNamed (instance, spinbrake::parameters::startTimeName)),
                 parameterNamed (instance, spinbrake::parameters::transportName)->getValue() };
    }

    void setValues (juce::AudioPluginInstance& instance, Values v)
    {
        setFromHost (*parameterNamed (instance, spinbrake::parameters::stopTimeName), v.stopTime);
        setFromHost (*parameterNamed (instance, spinbrake::parameters::startTimeName), v.startTime);
        setFromHost (*parameterNamed (instance, spinbrake::parameters::transportName), v.transport);
    }

    /** Runs a prepared instance for `seconds` of a steady signal; returns the last block. */
    juce::AudioBuffer<float> runFor (juce::AudioPluginInstance& instance, double seconds)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int done = 0; done < (int) (seconds * host_scenario::sampleRate); done += 256)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 256; ++k)
                    buffer.setSample (ch, k, host_scenario::input (ch, done + k));
            instance.processBlock (buffer, midi);
        }
        return buffer;
    }

    /** A few blocks of audio. An LV2 plug-in exchanges parameter values with its host
        only while it runs: a value set by the host reaches it, and a restored state's
        values reach the host, with the next block. */
    void runBriefly (juce::AudioPluginInstance& instance)
    {
        instance.prepareToPlay (host_scenario::sampleRate, 256);
        runFor (instance, 0.01);
        instance.releaseResources();
    }

    bool isExactSilence (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int k = 0; k < buffer.getNumSamples(); ++k)
                if (buffer.getSample (ch, k) != 0.0f)
                    return false;
        return true;
    }

    void expectValues (Values actual, Values expected, const char* what)
    {
        EXPECT_NEAR (actual.stopTime, expected.stopTime, 1e-4f) << what;
        EXPECT_NEAR (actual.startTime, expected.startTime, 1e-4f) << what;
        EXPECT_EQ (actual.transport, expected.transport) << what;
    }
}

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

    struct Expected { const char* name; float start, end, defaultValue; };
    const Expected expected[] = {
        { spinbrake::parameters::stopTimeName,   0.08f, 4.0f, 0.75f },
        { spinbrake::parameters::startTimeName,  0.04f, 2.0f, 0.3f  },
    };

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

    std::thread audio ([&]
    {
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
