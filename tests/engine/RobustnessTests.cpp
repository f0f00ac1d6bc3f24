#include "LockStep.h"
#include "EngineRig.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using spinbrake::StopStartEngine;

using namespace rigs;

/*  Whatever a host sends, the engine keeps working: odd block sizes, repeated
    preparation and non-finite audio. Low sample rates keep the eight-second ring
    short, so "after the ring has been rewritten" is quick. */

namespace
{
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    using signals::tone;

    bool allFinite (const std::vector<float>& x)
    {
        return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
    }
}

//==============================================================================
TEST (Robustness, BlocksLargerThanAnnouncedAndEmptyBlocksChangeNothing)
{
    // clang-format off
    struct Case { const char* name; double rate; std::vector<int> blockPattern; };
    const Case cases[] = {
        { "blocks of 4096",                   8000.0, { 4096 } },
        { "blocks of 1000",                   1000.0, { 1000 } },
        { "one block of 10 s",                1000.0, { 10000 } },
        { "empty blocks between every block", 8000.0, { 0, 256, 0, 0, 100 } },
        { "mixed sizes",                      2000.0, { 7, 0, 3000, 1, 513 } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LockStep twin (c.rate);
        twin.setStopTime (0.3f);
        twin.setStartTime (0.2f);

        // Every transport change happens at a block boundary, including at empty blocks.
        for (int i = 0; i < 60; ++i)
        {
            if (i % 5 == 0)
                twin.setTransport ((i / 5) % 2 == 0);

            ASSERT_EQ (twin.block (c.blockPattern[(size_t) i % c.blockPattern.size()], tone), "") << "block " << i;
        }
    }
}

TEST (Robustness, PreparingAgainAtAnotherRateStartsAfreshAtThatRate)
{
    struct Case
    {
        double first, second;
        bool stopping;
    };
    const Case cases[] = {
        { 44100.0, 100.0, true },
        { 100.0, 48000.0, true },
        { 48000.0, 1.0, false },
        { 1000.0, std::numeric_limits<double>::quiet_NaN(), true },
        { 8000.0, 8000.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.first) + " Hz, then " + std::to_string (c.second) + " Hz");
        LockStep twin (c.first);
        twin.setStopTime (2.0f);
        ASSERT_EQ (twin.block (1000, tone), "");
        twin.setTransport (c.stopping);
        ASSERT_EQ (twin.block (500, tone), "");   // part way through a stop, or idle

        // No clear in between: the host just prepares again, and the transport may
        // still be on.
        twin.prepare (c.second);

        const auto snapshot = twin.engine.getSnapshot();
        EXPECT_EQ (snapshot.ringLength, StopStartEngine::ringLengthForSampleRate (c.second));
        EXPECT_EQ (snapshot.state, StopStartEngine::idle);

        // From here on it must behave exactly like a freshly prepared engine at the new
        // rate, as the freshly prepared models do.

        for (int i = 0; i < 300; ++i)
        {
            if (i % 40 == 0)
                twin.setTransport ((i / 40) % 2 == 0);

            ASSERT_EQ (twin.block (64, tone), "") << "block " << i;
        }
    }
}

//==============================================================================
TEST (Robustness, NonFiniteInputNeverSticksAndIsGoneOnceTheRingIsRewritten)
{
    // 100 Hz: the ring is 800 samples long.
    constexpr double rate = 100.0;
    const int ringLength = StopStartEngine::ringLengthForSampleRate (rate);

    // clang-format off
    struct Case { const char* name; float poison; bool transportOnDuringPoison; };
    const Case cases[] = {
        { "NaN while idle",       notANumber, false }, { "NaN while stopping",  notANumber, true },
        { "+inf while idle",      infinity,   false }, { "-inf while stopping", -infinity,  true },
        { "largest float",        std::numeric_limits<float>::max(), true },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineRig runner (rate);
        runner.setStopTime (0.5f);
        runner.setStartTime (0.3f);
        runner.run (200, tone, 16);

        // A burst of poison, a whole second long, with the transport moving over it.
        runner.setTransport (c.transportOnDuringPoison);
        const auto poisoned = [&] (int ch, long long k) { return (k / 3) % 2 == 0 ? c.poison : tone (ch, k); };
        runner.run (30, poisoned, 16);
        runner.setTransport (! c.transportOnDuringPoison);
        runner.run (70, poisoned, 16);

        // The engine still reaches silence (exact zeros) and comes back: not stuck.
        runner.setTransport (true);
        const auto stop = runner.run (60, tone, 16);
        for (size_t i = stop.size() - 10; i < stop.size(); ++i)
            ASSERT_EQ (std::fpclassify (stop[i]), FP_ZERO) << "sample " << i;

        // Off, and a ring's worth of finite audio: everything recorded since is clean.
        runner.setTransport (false);
        const auto settleStart = runner.sampleClock;
        const auto settle = runner.run (ringLength + 100, tone, 16);
        ASSERT_EQ (runner.snapshot().state, StopStartEngine::idle);
        for (size_t i = settle.size() - 200; i < settle.size(); ++i)
            ASSERT_EQ (settle[i], tone ((int) (i % 2), settleStart + (long long) (i / 2)))
                << "not handed back to the input at " << i / 2;

        // A full stop and restart now replays nothing of the poison.
        for (auto on : { true, false, true, false })
        {
            runner.setTransport (on);
            const auto out = runner.run (on ? 20 : 45, tone, 16);
            ASSERT_TRUE (allFinite (out));
        }
    }
}
