/*
 * Tests the built CLAP through clap_test_host::Instance against the VST3 loaded through the
 * framework. The first test compares descriptor, features, ports and the three parameters. The
 * second round-trips saved state and carries it through wrapped_state to and from the VST3. The
 * third plays the timed scenario as value events inside host blocks of 64, 100 and 512 samples and
 * requires output identical to referenceOutput. Every helper maps the scenario's parameter order
 * to CLAP ids by name, so parameterNamed must find all three names.
 */
#include "ClapHost.h"
#include "HostedPlugins.h"

#if SPINBRAKE_WITH_REALTIME_GUARD
#include "RealtimeGuard.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>

/*  The built CLAP, in a small CLAP host of our own: what a CLAP host sees of it (the
    same plug-in as the VST3), its saved state (interchangeable with the VST3's), and
    parameter changes that take effect on the exact sample the host puts them on. */

using namespace hosted;

namespace
{
    std::unique_ptr<clap_test_host::Instance> loadClap()
    {
        // The load error is only a non-fatal failure and nullptr is still returned, so every
        // caller must ASSERT_NE on the result before using it.
        std::string error;
        auto instance = clap_test_host::Instance::load (host_environment::paths().clap.toStdString(), error);
        if (instance == nullptr)
            ADD_FAILURE() << error;
        return instance;
    }

    /** The three parameters' CLAP ids, in the order the scenarios number them. */
    std::vector<clap_id> ourParameterIds (const clap_test_host::Instance& clap)
    {
        std::vector<clap_id> ids;
        // Index i of the result follows host_scenario's enum (stopTime 0, startTime 1, transport
        // 2), which callers use to pick ids.
        for (auto* name : host_scenario::parameterNames)
            ids.push_back (clap.parameterNamed (name).id);
        return ids;
    }

    struct ClapValues
    {
        double stopTime, startTime, transport;
    };

    ClapValues valuesOf (const clap_test_host::Instance& clap)
    {
        const auto ids = ourParameterIds (clap);
        return { clap.value (ids[0]), clap.value (ids[1]), clap.value (ids[2]) };
    }

    void setClapValues (clap_test_host::Instance& clap, Values v)
    {
        const auto ids = ourParameterIds (clap);
        // All three changes go at offset 0 through flush, which applies them while not processing,
        // so this works on an instance that was never activated.
        clap.flush ({ { 0, ids[0], v.stopTime }, { 0, ids[1], v.startTime }, { 0, ids[2], v.transport } });
    }

    void expectClapValues (ClapValues actual, Values expected, const char* what)
    {
        // Durations get a tolerance because Values holds floats while CLAP reports doubles: 0.08f
        // widened to double is 0.0799999982..., not 0.08.
        EXPECT_NEAR (actual.stopTime, expected.stopTime, 1e-4) << what;
        EXPECT_NEAR (actual.startTime, expected.startTime, 1e-4) << what;
        // Transport is compared exactly since 0 and 1 are exact in both float and double.
        EXPECT_EQ (actual.transport, (double) expected.transport) << what;
    }

    /** Plays the timed scenario through the CLAP in blocks of `hostBlockSize`, each
        change as a value event at its offset inside the block it falls in. */
    std::vector<float> playTimedScenario (clap_test_host::Instance& clap, int hostBlockSize)
    {
        // The scenario is built for this block size, so its change samples fall at the intended
        // offsets of these blocks.
        const auto scenario = host_scenario::timedScenario (hostBlockSize);
        const auto ids = ourParameterIds (clap);
        EXPECT_TRUE (clap.activate (host_scenario::sampleRate, (std::uint32_t) host_scenario::maximumBlockSize));

        std::vector<float> out, left ((size_t) hostBlockSize), right ((size_t) hostBlockSize);
        std::vector<clap_test_host::ValueEvent> events;
        auto next = scenario.changes.begin();

        // Clock advances by whole blocks; scenario.length is a whole number of host blocks, so no
        // final block is partial.
        for (long long clock = 0; clock < scenario.length; clock += hostBlockSize)
        {
            events.clear();
            // Changes are taken in sample order, and each one before clock + B goes into this
            // block at offset sample - clock, from 0 to B-1; with B = 100, a change at sample 350
            // lands in the block at 300 with offset 50. The events stay sorted by offset, as
            // process requires.
            for (; next != scenario.changes.end() && next->sample < clock + hostBlockSize; ++next)
                events.push_back ({ (std::uint32_t) (next->sample - clock), ids[(size_t) next->parameter], next->value });

            for (int k = 0; k < hostBlockSize; ++k)
            {
                // Input is indexed by absolute sample, the same signal the reference output was
                // rendered from.
                left[(size_t) k] = host_scenario::input (0, clock + k);
                right[(size_t) k] = host_scenario::input (1, clock + k);
            }

            // Processing is in place, so left and right hold the output afterwards.
            EXPECT_EQ (clap.process (left, right, events), CLAP_PROCESS_CONTINUE);

            for (int k = 0; k < hostBlockSize; ++k)
            {
                // Interleaved left then right for each sample, the layout referenceOutput is
                // compared in.
                out.push_back (left[(size_t) k]);
                out.push_back (right[(size_t) k]);
            }
        }

        clap.deactivate();
        return out;
    }
}

//==============================================================================
TEST (ClapPlugin, DescribesTheSameEffectAsTheVST3)
{
    auto clap = loadClap();
    ASSERT_NE (clap, nullptr);

    const auto& d = clap->descriptor();
    EXPECT_STREQ (d.id, SPINBRAKE_CLAP_ID);
    EXPECT_STREQ (d.name, SPINBRAKE_PLUGIN_NAME);
    EXPECT_STREQ (d.vendor, SPINBRAKE_MANUFACTURER);
    EXPECT_STREQ (d.version, SPINBRAKE_VERSION);
    const auto features = clap->features();
    // The list must include audio-effect and stereo and must not claim instrument.
    for (auto* wanted : { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO })
        EXPECT_NE (std::find (features.begin(), features.end(), wanted), features.end()) << wanted;
    EXPECT_EQ (std::find (features.begin(), features.end(), CLAP_PLUGIN_FEATURE_INSTRUMENT), features.end());

    EXPECT_EQ (clap->numInputChannels(), 2u);
    EXPECT_EQ (clap->numOutputChannels(), 2u);

    // The parameters as the VST3 lists them: the same names, ranges, defaults and texts.
    auto vst3 = load (Format::vst3);
    ASSERT_NE (vst3.instance, nullptr);
    const auto parameters = clap->parameters();
    ASSERT_EQ (parameters.size(), 3u);

    for (int i = 0; i < 3; ++i)
    {
        const auto& info = parameters[(size_t) i];
        SCOPED_TRACE (info.name);
        EXPECT_STREQ (info.name, host_scenario::parameterNames[i]);

        // The VST3 parameter is found by the CLAP's name, so a renamed parameter fails here
        // instead of being compared with the wrong one.
        auto* theirs = parameterNamed (*vst3.instance, info.name);
        ASSERT_NE (theirs, nullptr);
        EXPECT_TRUE ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0);
        // Only transport may be stepped; both durations must be continuous.
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, i == host_scenario::transport);

        // The VST3 takes normalised 0..1 values while CLAP takes its own units, so texts are
        // compared at the two ends and at the default.
        EXPECT_EQ (clap->text (info.id, info.min_value), theirs->getText (0.0f, 100).toStdString());
        EXPECT_EQ (clap->text (info.id, info.max_value), theirs->getText (1.0f, 100).toStdString());
        EXPECT_EQ (clap->text (info.id, info.default_value), theirs->getText (theirs->getDefaultValue(), 100).toStdString());
        EXPECT_EQ (clap->value (info.id), info.default_value);
    }

    // A CLAP host sees each parameter in its own units.
    const Values ranges[] = { { 0.08f, 0.04f, 0.0f }, { 4.0f, 2.0f, 1.0f }, { 0.75f, 0.3f, 0.0f } };
    // The rows give minimum, maximum and default: Stop Speed 0.08 to 4.0 with default 0.75, Start
    // 0.04 to 2.0 with default 0.3, transport 0 to 1 with default 0.
    expectClapValues ({ parameters[0].min_value, parameters[1].min_value, parameters[2].min_value }, ranges[0], "minimum");
    expectClapValues ({ parameters[0].max_value, parameters[1].max_value, parameters[2].max_value }, ranges[1], "maximum");
    expectClapValues ({ parameters[0].default_value, parameters[1].default_value, parameters[2].default_value }, ranges[2], "default");
}

TEST (ClapPlugin, SavedStateComesBackAndMovesToAndFromTheVST3)
{
    // Each saved value differs from its default, so a restore that does nothing is caught.
    const Values saved { 0.2f, 0.12f, 1.0f };
    std::vector<std::uint8_t> state;
    {
        auto clap = loadClap();
        ASSERT_NE (clap, nullptr);
        setClapValues (*clap, saved);
        state = clap->saveState();
    }
    ASSERT_FALSE (state.empty());

    auto restored = loadClap();
    ASSERT_NE (restored, nullptr);
    expectClapValues (valuesOf (*restored), { 0.75f, 0.3f, 0.0f }, "a new instance");
    EXPECT_TRUE (restored->loadState (state));
    expectClapValues (valuesOf (*restored), saved, "after restoring");

    // Foreign or damaged data changes nothing.
    restored->loadState ({ 'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e' });
    // Half of a valid state stands for truncated data; both return values are ignored and only the
    // unchanged values are checked.
    restored->loadState (std::vector<std::uint8_t> (state.begin(), state.begin() + (long) state.size() / 2));
    expectClapValues (valuesOf (*restored), saved, "after foreign data");

    // A project moved from the CLAP to the VST3 keeps its settings...
    const juce::MemoryBlock processorState (state.data(), state.size());
    auto vst3 = load (Format::vst3);
    ASSERT_NE (vst3.instance, nullptr);
    juce::MemoryBlock emptyVST3;
    vst3.instance->getStateInformation (emptyVST3);
    // The CLAP's bytes, taken as the processor state, are wrapped into the state of a fresh VST3,
    // the form a VST3 host would hand it.
    const auto toVST3 = wrapped_state::intoVST3 (emptyVST3, processorState);
    vst3.instance->setStateInformation (toVST3.getData(), (int) toVST3.getSize());
    runBriefly (*vst3.instance);
    expectValues (valuesShownBy (*vst3.instance), saved, "VST3 given the CLAP's state");

    // ...and one moved back from the VST3 keeps the VST3's.
    const Values fromVST3 { 1.6f, 0.5f, 0.0f };
    // These values differ from both the defaults and the saved ones, so the CLAP can only show
    // them if it reads the VST3's state.
    setValues (*vst3.instance, fromVST3);
    runBriefly (*vst3.instance);
    juce::MemoryBlock vst3State;
    vst3.instance->getStateInformation (vst3State);
    // Only the processor state is taken from the VST3's, and it must not be empty before a CLAP is
    // given it.
    const auto fromItsState = wrapped_state::fromVST3 (vst3State);
    ASSERT_GT (fromItsState.getSize(), 0u);

    auto moved = loadClap();
    ASSERT_NE (moved, nullptr);
    const auto* bytes = static_cast<const std::uint8_t*> (fromItsState.getData());
    EXPECT_TRUE (moved->loadState ({ bytes, bytes + fromItsState.getSize() }));
    expectClapValues (valuesOf (*moved), fromVST3, "CLAP given the VST3's state");
}

//==============================================================================
class ClapSampleAccuracy : public ::testing::TestWithParam<int>
{};

// Tests are named Blocks64, Blocks100 and Blocks512 after their block size.
INSTANTIATE_TEST_SUITE_P (HostBlockSizes, ClapSampleAccuracy, ::testing::Values (64, 100, 512),
                          [] (const auto& size) { return "Blocks" + std::to_string (size.param); });

TEST_P (ClapSampleAccuracy, ChangesTakeEffectOnTheSampleTheyLandOn)
{
    const auto hostBlockSize = GetParam();

    // The scenario puts changes where a block-exact host would move them.
    const auto scenario = host_scenario::timedScenario (hostBlockSize);
    std::vector<long long> offsets;
    for (const auto& change : scenario.changes)
        offsets.push_back (change.sample % hostBlockSize);
    // For B = 100 the transport changes at 300, 4250 and 6299 give offsets 0, 50 and 99.
    for (long long wanted : { 0LL, (long long) hostBlockSize / 2, (long long) hostBlockSize - 1 })
        EXPECT_NE (std::find (offsets.begin(), offsets.end(), wanted), offsets.end()) << "offset " << wanted;

    const auto& expected = referenceOutput (hostBlockSize);
    // Twice the length, because the reference is interleaved stereo.
    ASSERT_EQ ((long long) expected.size(), scenario.length * 2);

    auto clap = loadClap();
    ASSERT_NE (clap, nullptr);
    const auto actual = playTimedScenario (*clap, hostBlockSize);
    ASSERT_EQ (actual.size(), expected.size());

    // Exact float equality; the first mismatch stops the test and reports sample i / 2 and channel
    // i % 2.
    for (size_t i = 0; i < actual.size(); ++i)
        ASSERT_EQ (actual[i], expected[i]) << "sample " << i / 2 << ", channel " << i % 2;
}

#if SPINBRAKE_WITH_REALTIME_GUARD
TEST (ClapRealtime, ProcessAllocatesAndFreesNothingWithEventsInTheBlock)
{
    auto clap = loadClap();
    ASSERT_NE (clap, nullptr);
    const auto ids = ourParameterIds (*clap);
    ASSERT_TRUE (clap->activate (host_scenario::sampleRate, 256));

    std::vector<float> left (256), right (256);
    std::vector<clap_test_host::ValueEvent> events;
    events.reserve (8);
    realtime_guard::Counts withEvents, withoutEvents;

    // The wrapper writes a one-time notice (that it leaves the host's bypass to the
    // plug-in) on the very first block it processes, which allocates once; every
    // block after it is held to the rule.
    clap->process (left, right, events);

    // Through stops, restarts and reversals, with Start / Stop and Stop Speed changes
    // inside blocks, and blocks with no event at all.
    for (int block = 0; block < 400; ++block)
    {
        events.clear();
        // Every fifth block toggles transport: blocks 0, 10, 20 send 1, blocks 5, 15 send 0, at
        // offset block * 37 % 256, so block 10 gets 114.
        if (block % 5 == 0)
            events.push_back ({ (std::uint32_t) (block * 37 % 256), ids[host_scenario::transport], (block / 5) % 2 == 0 ? 1.0 : 0.0 });
        // Blocks 3, 10, 17 and so on set Stop Speed on the last sample, 0.08 in even blocks and
        // 0.3 in odd ones; block 10 gets both events.
        if (block % 7 == 3)
            events.push_back ({ 255, ids[host_scenario::stopTime], block % 2 == 0 ? 0.08 : 0.3 });
        // Process needs events ordered by offset.
        std::sort (events.begin(), events.end(), [] (auto& a, auto& b) { return a.sampleOffset < b.sampleOffset; });

        for (size_t k = 0; k < left.size(); ++k)
            left[k] = right[k] = host_scenario::input (0, block * 256 + (long long) k);

        // The guard is made after events and input are filled, so only the process call that
        // follows is counted.
        realtime_guard::Scope guard;
        clap->process (left, right, events);
        const auto counts = guard.counts();
        auto& sum = events.empty() ? withoutEvents : withEvents;
        sum.allocations += counts.allocations;
        sum.deallocations += counts.deallocations;
        sum.locks += counts.locks;
    }

    clap->deactivate();
    // Blocks without events may show nothing at all; blocks with events may take locks, which are
    // recorded as a property instead of failing the test.
    EXPECT_EQ (withoutEvents.total(), 0u) << withoutEvents.describe();
    EXPECT_EQ (withEvents.allocations + withEvents.deallocations, 0u) << withEvents.describe();
    RecordProperty ("LocksInBlocksWithEvents", (int) withEvents.locks);
}
#endif
