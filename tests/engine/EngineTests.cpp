#include "LockStep.h"
#include "ReferenceEngine.h"
#include "EngineRig.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using spinbrake::StopStartEngine;

using namespace rigs;

namespace
{
    constexpr double twoPi = 6.283185307179586;

    float dc (int, int) { return 1.0f; }

    using signals::noise;

    /** Index of the first sample at or after `from` that is exactly zero and stays zero
        up to `to`, or -1. */
    int firstSilentFrom (const std::vector<float>& x, int from, int to)
    {
        for (int i = from; i < to; ++i)
        {
            bool silent = true;
            for (int j = i; j < to && silent; ++j)
                silent = x[(size_t) j] == 0.0f;
            if (silent)
                return i;
        }
        return -1;
    }
}

//==============================================================================
TEST (Engine, PassesEverythingThroughUntilPrepared)
{
    StopStartEngine engine;
    StopStartEngine::BlockSettings settings { 0.75f, 0.3f, true };
    juce::AudioBuffer<float> buffer (2, 256);

    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 256; ++k)
                buffer.setSample (ch, k, noise (ch, block * 256 + k));

        engine.process (buffer, settings);

        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 256; ++k)
                ASSERT_EQ (buffer.getSample (ch, k), noise (ch, block * 256 + k));

        settings.transportOn = block % 2 != 0;
    }

    EXPECT_EQ (engine.getSnapshot().ringLength, 0);
}

TEST (Engine, RingLengthFollowsTheSampleRate)
{
    struct Case
    {
        double rate;
        int ringLength;
    };
    const Case cases[] = {
        { 44100.0, 352800 },
        { 48000.0, 384000 },
        { 96000.0, 768000 },
        { 192000.0, 1536000 },
        { 768000.0, 6144000 },
        { 22050.5, 176404 },
        { 1.0, 16 },
        { 1.5, 16 },
        { 0.0, 16 },
        { -48000.0, 16 },
        { std::numeric_limits<double>::quiet_NaN(), 16 },
    };

    for (const auto& c : cases)
    {
        StopStartEngine engine;
        engine.prepare (c.rate, 2);
        EXPECT_EQ (engine.getSnapshot().ringLength, c.ringLength) << c.rate;
        EXPECT_EQ (engine.getSnapshot().state, StopStartEngine::idle);
    }
}

TEST (Engine, RatesBeyondWhatCanBeRecordedPassAudioThrough)
{
    // 8 s at these rates does not fit the engine's ring (or a 32-bit index at all): the
    // engine stays unprepared and the audio passes through untouched.
    for (auto rate : { 3.0e6 + 80000.0, 4.0e9, 1.0e300, std::numeric_limits<double>::infinity() })
    {
        EngineRig rig (rate);
        EXPECT_EQ (rig.snapshot().ringLength, 0) << rate;

        rig.setTransport (true);
        const auto out = EngineRig::left (rig.run (64, noise, 64));
        for (int k = 0; k < 64; ++k)
            ASSERT_EQ (out[(size_t) k], noise (0, k));
    }

    // The highest supported rate still gets its full eight seconds.
    EngineRig rig (StopStartEngine::maxSampleRate);
    EXPECT_EQ (rig.snapshot().ringLength, (int) (StopStartEngine::maxSampleRate * 8));
}

TEST (Engine, DefaultStopAndStartLastTheirAccumulatedLengths)
{
    // Progress is accumulated in single precision: 33088 and 13232 samples at 44.1 kHz,
    // where exact arithmetic would give 33075 and 13230. (The processor hands the
    // engine the default stop time as its parameter holds it, 0.74999994, which
    // lasts the same 33088 samples as the 0.75 given here.)
    EngineRig rig;
    rig.run (1000, dc);
    rig.setTransport (true);
    const auto stop = EngineRig::left (rig.run (40000, dc));

    EXPECT_EQ (stop[0], 1.0f);
    EXPECT_GT (stop[33087], 0.0f);
    EXPECT_EQ (firstSilentFrom (stop, 0, 40000), 33088);
    EXPECT_EQ (rig.snapshot().state, StopStartEngine::stopped);
    EXPECT_EQ (rig.snapshot().rampProgress, 1.0f);

    rig.setTransport (false);
    const auto start = EngineRig::left (rig.run (13231, dc));
    EXPECT_EQ (start[0], 0.0f);
    EXPECT_EQ (rig.snapshot().state, StopStartEngine::starting);

    const auto handover = EngineRig::left (rig.run (1, dc, 1));
    EXPECT_EQ (rig.snapshot().state, StopStartEngine::idle);
    EXPECT_EQ (rig.snapshot().rampProgress, 0.0f);

    // On a constant input the replay is exact, so the output rises to 1 and stays.
    for (size_t i = 1; i < start.size(); ++i)
        ASSERT_GE (start[i], start[i - 1]) << i;
    EXPECT_EQ (handover[0], 1.0f);
    for (auto x : EngineRig::left (rig.run (1000, dc)))
        ASSERT_EQ (x, 1.0f);
}

TEST (Engine, ReplayFadesInOverTheFirstThreeMilliseconds)
{
    // At each sample of a stop the output is dry * (1 - U) plus a replay of older
    // samples, so nudging the input at sample k alone moves output k by exactly
    // delta * (1 - U). U reaches 1 at index 133 at 44.1 kHz, whatever the stop time.
    for (auto stopTime : { 0.08f, 0.75f, 4.0f })
    {
        SCOPED_TRACE (stopTime);
        auto outputWithNudgeAt = [stopTime] (int nudged) {
            EngineRig rig;
            rig.setStopTime (stopTime);
            rig.run (2048, noise);
            rig.setTransport (true);
            return EngineRig::left (rig.run (140, [nudged] (int ch, int k) {
                return noise (ch, k) + (k - 2048 == nudged ? 0.25f : 0.0f);
            }));
        };

        const auto plain = outputWithNudgeAt (-1);

        auto dryShare = [&] (int k) { return (outputWithNudgeAt (k)[(size_t) k] - plain[(size_t) k]) / 0.25f; };

        EXPECT_EQ (plain[0], noise (0, 2048));
        EXPECT_NEAR (dryShare (0), 1.0f, 1e-6f);
        EXPECT_NEAR (dryShare (66), 1.0f - 66.0f / 132.3f, 0.01f);
        EXPECT_GT (dryShare (132), 0.0f);
        EXPECT_EQ (dryShare (133), 0.0f);
        EXPECT_EQ (dryShare (139), 0.0f);
    }
}

TEST (Engine, StoppedIsExactSilenceWhileRecordingGoesOn)
{
    EngineRig rig (48000.0);
    rig.setStopTime (0.08f);
    rig.run (4800, noise);
    rig.setTransport (true);
    rig.run (4800, noise);   // the stop takes 3840 samples
    ASSERT_EQ (rig.snapshot().state, StopStartEngine::stopped);

    const auto writeBefore = rig.snapshot().writeIndex;
    const auto silent = rig.run (10000, noise);
    for (auto x : silent)
        ASSERT_EQ (x, 0.0f);
    EXPECT_EQ (rig.snapshot().writeIndex, writeBefore + 10000);
}

TEST (Engine, RestartFromStoppedReplaysTheLiveInputAndHandsOver)
{
    EngineRig rig;
    rig.setStopTime (0.1f);
    rig.setStartTime (0.2f);
    rig.run (4410, noise);
    rig.setTransport (true);
    rig.run (8820, noise);
    ASSERT_EQ (rig.snapshot().state, StopStartEngine::stopped);

    rig.setTransport (false);
    juce::AudioBuffer<float> one (2, 1);
    one.setSample (0, 0, 0.9f);
    one.setSample (1, 0, -0.9f);
    rig.processBlock (one);
    rig.sampleClock += 1;

    // Anchored two samples behind the live input, at gain zero.
    EXPECT_EQ (one.getSample (0, 0), 0.0f);
    EXPECT_EQ (one.getSample (1, 0), 0.0f);
    EXPECT_EQ (rig.snapshot().state, StopStartEngine::starting);

    const auto rest = rig.run (20000, noise);
    const int startLength = 8820;   // 0.2 s at 44.1 kHz, accumulated in single precision
    int firstExact = -1;
    for (int i = 0; i < 20000; ++i)
    {
        const bool exact = rest[(size_t) i * 2] == noise (0, rig.sampleClock - 20000 + i)
                        && rest[(size_t) i * 2 + 1] == noise (1, rig.sampleClock - 20000 + i);
        if (! exact) firstExact = -1;
        else if (firstExact < 0) firstExact = i;
    }
    EXPECT_NEAR (firstExact + 1, startLength, 4);
    EXPECT_EQ (rig.snapshot().state, StopStartEngine::idle);
}

TEST (Engine, ReversingInMidRampRestartsLevelAndSpeedFromZero)
{
    // Off in the middle of a stop: the start ramp takes over from where the read head
    // is, at level zero.
    {
        EngineRig rig;
        rig.run (4096, noise);
        rig.setTransport (true);
        rig.run (10000, noise);
        const auto before = rig.snapshot();
        ASSERT_EQ (before.state, StopStartEngine::stopping);

        rig.setTransport (false);
        const auto out = rig.run (1, noise, 1);
        const auto after = rig.snapshot();
        EXPECT_EQ (out[0], 0.0f);
        EXPECT_EQ (after.state, StopStartEngine::starting);
        EXPECT_EQ (after.readPosition, before.readPosition);   // speed starts at zero, head kept
    }

    // On in the middle of a start: a new stop anchored at the live input, whose first
    // sample is the dry input again.
    {
        EngineRig rig;
        rig.setStopTime (0.08f);
        rig.run (4096, noise);
        rig.setTransport (true);
        rig.run (8192, noise);
        rig.setTransport (false);
        rig.run (5000, noise);
        ASSERT_EQ (rig.snapshot().state, StopStartEngine::starting);

        rig.setTransport (true);
        const auto write = rig.snapshot().writeIndex;
        const auto out = rig.run (1, noise, 1);
        EXPECT_EQ (out[0], noise (0, rig.sampleClock - 1));
        EXPECT_EQ (out[1], noise (1, rig.sampleClock - 1));
        EXPECT_EQ (rig.snapshot().state, StopStartEngine::stopping);
        EXPECT_EQ (rig.snapshot().readPosition, (double) (write - 2) + 1.0);
    }
}

TEST (Engine, TransportIsReadOncePerBlockAndSurvivesEmptyBlocks)
{
    EngineRig rig;
    rig.run (1024, noise);

    juce::AudioBuffer<float> empty (2, 0);
    rig.setTransport (true);
    rig.setStopTime (2.0f);
    rig.processBlock (empty);
    EXPECT_EQ (rig.snapshot().state, StopStartEngine::idle);

    // The change made during the empty block is acted on at the next block with samples.
    rig.run (64, noise, 64);
    EXPECT_EQ (rig.snapshot().state, StopStartEngine::stopping);
    EXPECT_NEAR (rig.snapshot().rampProgress, 64.0f / (2.0f * 44100.0f), 1e-6f);

    // A new stop time changes the rate of the remaining ramp from the next block on.
    rig.setStopTime (0.5f);
    const auto before = rig.snapshot().rampProgress;
    rig.run (64, noise, 64);
    EXPECT_NEAR (rig.snapshot().rampProgress - before, 64.0f / (0.5f * 44100.0f), 1e-6f);

    // A change that is reverted within one block boundary is never seen: the stop goes
    // on where it was, neither restarted nor anchored anew at the write position.
    const auto running = rig.snapshot();
    rig.setTransport (false);
    rig.setTransport (true);
    rig.run (64, noise, 64);
    const auto after = rig.snapshot();
    EXPECT_EQ (after.state, StopStartEngine::stopping);
    EXPECT_NEAR (after.rampProgress - running.rampProgress, 64.0f / (0.5f * 44100.0f), 1e-6f);
    // Just short of 64 samples on from where it was (a new stop would have started
    // from two samples behind the write position, ahead of the running head).
    EXPECT_LT (running.readPosition, (double) running.writeIndex - 2.0);
    EXPECT_GT (after.readPosition, running.readPosition + 60.0);
    EXPECT_LT (after.readPosition, running.readPosition + 64.0);
}

TEST (Engine, LeavesChannelsBeyondItsOwnUntouched)
{
    // A buffer with more channels than the buses: the third keeps its contents in every
    // state, including while stopped.
    EngineRig rig;
    rig.setStopTime (0.08f);
    juce::AudioBuffer<float> buffer (3, 512);

    for (int block = 0; block < 40; ++block)
    {
        if (block == 5) rig.setTransport (true);
        if (block == 30) rig.setTransport (false);

        for (int k = 0; k < 512; ++k)
            for (int ch = 0; ch < 3; ++ch)
                buffer.setSample (ch, k, noise (ch, block * 512 + k));

        rig.processBlock (buffer);

        for (int k = 0; k < 512; ++k)
            ASSERT_EQ (buffer.getSample (2, k), noise (2, block * 512 + k)) << block;

        if (block == 20)
        {
            for (int k = 0; k < 512; ++k)
                ASSERT_EQ (buffer.getSample (1, k), 0.0f);
        }
    }
}

TEST (Engine, RampsAdvanceInBlocksWithoutChannels)
{
    EngineRig rig;
    rig.run (512, noise);
    rig.setTransport (true);
    juce::AudioBuffer<float> noChannels (0, 441);
    rig.processBlock (noChannels);

    const auto s = rig.snapshot();
    EXPECT_EQ (s.state, StopStartEngine::stopping);
    EXPECT_EQ (s.writeIndex, 512 + 441);
    EXPECT_GT (s.readPosition, 510.0 + 400.0);
    EXPECT_NEAR (s.rampProgress, 441.0f / 33075.0f, 1e-6f);
}

TEST (Engine, MatchesTheReferenceModelUnderVariedAutomation)
{
    struct Case
    {
        double rate;
        int blockSize;
        unsigned seed;
    };
    // The last two run blocks longer than the whole ring (a 100 Hz ring holds 800 samples).
    const Case cases[] = { { 44100.0, 512, 1 }, { 48000.0, 64, 2 }, { 96000.0, 1000, 3 }, { 22050.0, 7, 4 }, { 8.0, 3, 5 }, { 100.0, 2000, 6 }, { 1.0, 50, 7 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        std::mt19937 random (c.seed);
        LockStep twin (c.rate);
        const auto signal = [rate = c.rate] (int ch, long long k) {
            return 0.6f * (float) std::sin (twoPi * 220.0 * (double) k / rate + ch) + 0.3f * noise (ch, k);
        };

        bool on = false;
        float stopTime = 0.75f, startTime = 0.3f;
        const int totalBlocks = (int) (c.rate * 20.0 / c.blockSize) + 20;

        for (int block = 0; block < totalBlocks; ++block)
        {
            // Change something every now and then: transport, durations, block length.
            const auto roll = random() % 100;
            if (roll < 4) on = ! on;
            else if (roll < 6) stopTime = 0.08f + (float) (random() % 392) / 100.0f;
            else if (roll < 8) startTime = 0.04f + (float) (random() % 196) / 100.0f;
            twin.setTransport (on);
            twin.setStopTime (stopTime);
            twin.setStartTime (startTime);

            const auto n = roll < 10 ? (int) (random() % (unsigned) (c.blockSize + 1)) : c.blockSize;
            ASSERT_EQ (twin.block (n, signal), "") << "block " << block;
        }
    }
}

TEST (Engine, ARampCompletingAnywhereInABlockIsFollowedByTheModel)
{
    // Ramps are rendered in chunks of up to 128 samples counted from the start of each
    // block. Wherever in such a chunk a ramp completes, and wherever the block then
    // ends, every input sample must be recorded once: the transport edge that follows
    // at once anchors its read head on the write position, so a slip shows in the
    // audio as well as in the write index.
    enum class Ramp
    {
        stop,
        start
    };
    // clang-format off
    struct Case { const char* name; double rate; Ramp completing; int leadBlock; };
    const Case cases[] = {
        { "stop completes, restart, 8 kHz",  8000.0,  Ramp::stop,  7 },
        { "start completes, stop, 8 kHz",    8000.0,  Ramp::start, 512 },
        { "stop completes, restart, 44.1 kHz", 44100.0, Ramp::stop,  512 },
        { "start completes, stop, 44.1 kHz",   44100.0, Ramp::start, 61 },
    };
    // clang-format on

    // Where the completing block ends: on the completing sample, at the end of its
    // chunk, or well past the chunk.
    // clang-format off
    struct Ending { const char* name; int (*length) (int offset); };
    const Ending endings[] = {
        { "block ends on it",        [] (int offset) { return offset + 1; } },
        { "block ends with the chunk", [] (int) { return 128; } },
        { "block runs on",           [] (int offset) { return offset + 1 + 300; } },
    };
    // clang-format on

    const auto signal = [] (int ch, long long k) { return noise (ch, k); };

    for (const auto& c : cases)
        for (const auto& ending : endings)
            for (int offset = 0; offset < 128; ++offset)
            {
                SCOPED_TRACE (std::string (c.name) + ", " + ending.name + ", offset " + std::to_string (offset));
                LockStep twin (c.rate);
                twin.setStopTime (0.08f);
                twin.setStartTime (0.04f);

                const auto runFor = [&] (int numSamples, int blockSize) {
                    for (int done = 0; done < numSamples; done += blockSize)
                    {
                        const auto mismatch = twin.block (juce::jmin (blockSize, numSamples - done), signal);
                        if (! mismatch.empty())
                            return mismatch;
                    }
                    return std::string();
                };

                ASSERT_EQ (runFor (300, c.leadBlock), "");
                twin.setTransport (true);

                if (c.completing == Ramp::start)
                {
                    ASSERT_EQ (runFor (700, c.leadBlock), "");
                    twin.setTransport (false);
                }

                // Lead up to a block whose sample `offset` completes the ramp.
                ASSERT_EQ (twin.block (1, signal), "");
                ASSERT_EQ (runFor (twin.samplesUntilRampCompletes() - 1 - offset, c.leadBlock), "");
                ASSERT_EQ (twin.samplesUntilRampCompletes(), offset + 1);

                const auto length = ending.length (offset);
                ASSERT_EQ (twin.block (length, signal), "");
                ASSERT_EQ (twin.engine.getSnapshot().state,
                           c.completing == Ramp::stop ? StopStartEngine::stopped : StopStartEngine::idle);
                ASSERT_EQ (twin.engine.getSnapshot().writeIndex, twin.model.write)
                    << "samples recorded: " << twin.clock;

                twin.setTransport (c.completing == Ramp::start);
                ASSERT_EQ (runFor (600, 256), "");
            }
}

TEST (Engine, ClearingLeavesSilentRingsBehind)
{
    // After a clear (a reset or a release) the engine must behave as if freshly prepared:
    // the next stop anchors at the ring's end, and what it replays there must be
    // silence, not audio recorded before.
    // clang-format off
    struct Case { const char* name; double rate; bool transportStaysOn; };
    const Case cases[] = {
        { "cleared while idle, 8 kHz",     8000.0, false },
        { "cleared while stopping, 8 kHz", 8000.0, true },
        { "cleared while idle, 1 kHz",     1000.0, false },
        { "cleared while stopping, 1 kHz", 1000.0, true },
    };
    // clang-format on

    const auto signal = [] (int ch, long long k) { return 0.5f + 0.4f * noise (ch, k); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LockStep twin (c.rate);
        twin.setStopTime (2.0f);

        // Fill the whole ring, its last slots included.
        const auto ringLength = twin.engine.getSnapshot().ringLength;
        for (int done = 0; done < ringLength + 1000; done += 512)
            ASSERT_EQ (twin.block (512, signal), "");

        if (c.transportStaysOn)
        {
            twin.setTransport (true);
            ASSERT_EQ (twin.block (512, signal), "");
        }

        twin.clear();

        twin.setTransport (true);
        for (int block = 0; block < 8; ++block)
            ASSERT_EQ (twin.block (64, signal), "") << "block " << block << " after the clear";
    }
}

TEST (Engine, FullStopAndRestartOfALowSineDoesNotClick)
{
    // A listener hears a click as a jump between neighbouring samples that the signal
    // itself does not make. The largest step of the output must stay close to the
    // largest step of the input sine.
    const double rate = 44100.0, frequency = 60.0;
    const auto sine = [&] (int, int k) { return (float) std::sin (twoPi * frequency * k / rate); };
    const auto sineStep = (float) (twoPi * frequency / rate);

    // At the fastest settings the whole restart lasts 40 ms and its hand-over 4 ms: a
    // steeper blend, but still no jump.
    struct Case
    {
        float stopTime, startTime, allowance;
    };
    for (auto [stopTime, startTime, allowance] : { Case { 0.75f, 0.3f, 1.25f }, Case { 4.0f, 2.0f, 1.25f },
                                                   Case { 0.08f, 0.04f, 2.0f } })
    {
        const std::pair<float, float> times { stopTime, startTime };
        EngineRig rig (rate);
        rig.setStopTime (times.first);
        rig.setStartTime (times.second);
        std::vector<float> out = EngineRig::left (rig.run (22050, sine));
        rig.setTransport (true);
        auto stop = EngineRig::left (rig.run ((int) (rate * (times.first + 0.5)), sine));
        rig.setTransport (false);
        auto start = EngineRig::left (rig.run ((int) (rate * (times.second + 0.5)), sine));
        out.insert (out.end(), stop.begin(), stop.end());
        out.insert (out.end(), start.begin(), start.end());

        float largestStep = 0.0f;
        for (size_t i = 1; i < out.size(); ++i)
            largestStep = std::max (largestStep, std::abs (out[i] - out[i - 1]));

        EXPECT_LT (largestStep, sineStep * allowance) << times.first << " / " << times.second;
    }
}

TEST (Engine, RampShapesFollowTheirCurves)
{
    // The gain is a polynomial fit of the quarter sine: it must stay within a few
    // single-precision steps of the sine itself and be exactly silent at rest.
    EXPECT_EQ (StopStartEngine::rampGain (0.0f), 0.0f);
    float largestError = 0.0f;
    for (int i = 0; i <= 100000; ++i)
    {
        const auto q = (float) i / 100000.0f;
        largestError = std::max (largestError, std::abs (StopStartEngine::rampGain (q) - std::sin (q * 1.5707964f)));
        ASSERT_FLOAT_EQ (StopStartEngine::stopSpeed (q), q * q);
        ASSERT_FLOAT_EQ (StopStartEngine::startSpeed (q), (3.0f - 2.0f * q) * q * q);
    }
    EXPECT_LT (largestError, 3.0e-7f);
    EXPECT_NEAR (StopStartEngine::rampGain (1.0f), 1.0f, 3.0e-7f);
}
