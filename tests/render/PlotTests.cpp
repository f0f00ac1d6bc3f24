/*
 * Tests the plot module: motionFor, which turns an engine snapshot into a speed and a gain;
 * PlotRecorder, which keeps per-bucket extremes of the input and a thinned list of motion points;
 * drawPlot, whose image size is checked; and placeMarkerLabels, which lays out labels. Motion is
 * checked against the closed forms of the two ramps. The recorder is fed sample blocks and engine
 * states in position order, as a render feeds them, and is then read back through its getters. The
 * drawing and label tests check sizes, bounds, overlaps and counts, not exact pixels.
 */
#include "Plot.h"

#include "ProcessorRig.h"

#include <gtest/gtest.h>

using spinbrake::StopStartEngine;

using namespace spinbrake::render;
using Snapshot = StopStartEngine::Snapshot;

TEST (RenderPlot, MotionFollowsTheEnginesStateAndRampShapes)
{
    // Every case gets the same values for the fields after state and progress, so only these two
    // differ from one case to the next.
    const auto snapshot = [] (StopStartEngine::State state, float progress) {
        return Snapshot { state, progress, 0.0, 0, 16, 2, 0.75f };
    };

    // clang-format off
    struct Case { StopStartEngine::State state; float progress; float speed; float gain; };
    // For stopping, speed is (1 − progress)²: 0.5 gives 0.25 and 0.75 gives 0.0625, and the gain
    // is rampGain of the remaining part, 1 − progress. For starting, speed follows smoothstep 3p²
    // − 2p³: 0.5 gives 0.5 and 0.25 gives 0.1875 − 0.03125 = 0.15625, and the gain is rampGain of
    // the progress itself.
    const Case cases[] = {
        { StopStartEngine::idle,     0.0f,  1.0f,  1.0f },
        { StopStartEngine::stopped,  1.0f,  0.0f,  0.0f },
        // A stop begins at full speed and level and ends at rest, the speed falling as
        // the square of the remaining ramp.
        { StopStartEngine::stopping, 0.0f,  1.0f,  1.0f },
        { StopStartEngine::stopping, 0.5f,  0.25f, StopStartEngine::rampGain (0.5f) },
        { StopStartEngine::stopping, 0.75f, 0.0625f, StopStartEngine::rampGain (0.25f) },
        // A restart begins at rest and follows the smoothstep curve.
        { StopStartEngine::starting, 0.0f,  0.0f,  0.0f },
        { StopStartEngine::starting, 0.5f,  0.5f,  StopStartEngine::rampGain (0.5f) },
        { StopStartEngine::starting, 0.25f, 0.15625f, StopStartEngine::rampGain (0.25f) },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        const auto motion = motionFor (snapshot (c.state, c.progress));
        // The state is printed as an int so that a failure names the case by its enum value and
        // progress.
        EXPECT_FLOAT_EQ (motion.speed, c.speed) << "state " << (int) c.state << ", progress " << c.progress;
        EXPECT_FLOAT_EQ (motion.gain, c.gain) << "state " << (int) c.state << ", progress " << c.progress;
    }
}

TEST (RenderPlot, RecorderKeepsEachBucketsExtremesAcrossChannels)
{
    // 100000 samples fit 16384 buckets of 7 samples each.
    PlotRecorder recorder (1000.0, 100000);
    // 100000 samples over 16384 buckets is about 6.1 per bucket, and 7 is the whole number chosen,
    // since 16384 × 7 = 114688 covers them all. Bucket b then holds positions 7b to 7b + 6.
    ASSERT_EQ (recorder.getBucketSize(), 7);

    // 21 samples placed from position 7 on: they fill buckets 1, 2 and 3.
    std::vector<float> left (21, 0.0f), right (21, 0.0f);
    left[3] = 0.5f;       // position 10, bucket 1
    right[5] = -0.25f;    // position 12, bucket 1
    left[8] = -0.75f;     // position 15, bucket 2
    right[20] = 0.125f;   // position 27, bucket 3
    // The first addInput takes these pointers, their count, the position of the first sample and
    // the number of samples: positions 7 to 16. That fills all of bucket 1 (7 to 13) and bucket 2
    // up to position 16.
    const float* channels[] = { left.data(), right.data() };

    // Added in two pieces that split bucket 2.
    recorder.addInput (channels, 2, 7, 10);
    const float* rest[] = { left.data() + 10, right.data() + 10 };
    // The second piece starts ten samples into each channel, at position 17. Its 11 samples run to
    // 27, so they finish bucket 2 (17 to 20) and fill bucket 3 (21 to 27).
    recorder.addInput (rest, 2, 17, 11);

    const auto& in = recorder.getInput();
    // A bucket that nothing was added to keeps its lowest above its highest, which marks it as
    // empty.
    EXPECT_GT (in.lowest[0], in.highest[0]) << "nothing was added to the first bucket";
    EXPECT_EQ (in.lowest[1], -0.25f);
    EXPECT_EQ (in.highest[1], 0.5f);
    EXPECT_EQ (in.lowest[2], -0.75f);
    // Bucket 2 also holds zeros from both channels, so its highest is 0 even though its only
    // nonzero sample is negative.
    EXPECT_EQ (in.highest[2], 0.0f);
    EXPECT_EQ (in.lowest[3], 0.0f);
    EXPECT_EQ (in.highest[3], 0.125f);
    // Only input was added, so the output buckets must still be empty: the two are kept in
    // separate stores.
    EXPECT_GT (recorder.getOutput().lowest[1], recorder.getOutput().highest[1]) << "the output is recorded apart";
}

TEST (RenderPlot, RecorderKeepsTheMomentsTheStateChanges)
{
    // A long render, so that points are thinned out; the changes of state must survive.
    rigs::ProcessorRig rig (44100.0, 32);
    // 80000 blocks of 32 samples make 2,560,000 samples, 58.0 s at 44100 Hz.
    const juce::int64 length = 32 * 80000;   // about a minute
    PlotRecorder recorder (44100.0, length);
    juce::AudioBuffer<float> buffer (2, 32);
    juce::MidiBuffer midi;

    // Both values are multiples of 32, so the transport changes exactly at the start of a block:
    // sample 320000 is 7.26 s and 960000 is 21.8 s.
    const juce::int64 engage = 32 * 10000, release = 32 * 30000;   // on block boundaries, about 7 s and 22 s
    juce::int64 stoppedAt = -1, idleAt = -1;

    for (juce::int64 position = 0; position < length; position += 32)
    {
        if (position == engage) rig.setTransport (true);
        if (position == release) rig.setTransport (false);

        buffer.clear();
        rig.processor.processBlock (buffer, midi);
        const auto snapshot = rig.processor.getEngineSnapshot();
        // Each snapshot is stamped with its block's end position. The lookups below search for
        // these same values.
        recorder.addEngineState (position + 32, snapshot);

        // stoppedAt and idleAt hold the first block end at which each state appears. Idle only
        // counts after the release, so the idle span before the engage is skipped.
        if (snapshot.state == StopStartEngine::stopped && stoppedAt < 0) stoppedAt = position + 32;
        if (position > release && snapshot.state == StopStartEngine::idle && idleAt < 0) idleAt = position + 32;
    }

    const auto points = recorder.getMotion();
    // One state per block gives 80000 records, so fewer than 40000 points means the recorder
    // dropped at least half of them.
    EXPECT_LT (points.size(), 40000u) << "thinned out";

    // Returns the point at exactly that position, or nullptr. A moment dropped by thinning is not
    // found, so each lookup checks that the moment was kept.
    const auto at = [&points] (juce::int64 position) {
        for (const auto& p : points)
            if (p.position == position)
                return &p.motion;
        return static_cast<const Motion*> (nullptr);
    };

    ASSERT_NE (at (stoppedAt), nullptr);
    EXPECT_EQ (at (stoppedAt)->speed, 0.0f);
    // The block before the stop is still on the ramp, with speed above zero, so both sides of the
    // step must survive thinning.
    ASSERT_NE (at (stoppedAt - 32), nullptr) << "the last point of the ramp is kept too";
    EXPECT_GT (at (stoppedAt - 32)->speed, 0.0f);
    ASSERT_NE (at (idleAt), nullptr);
    EXPECT_EQ (at (idleAt)->speed, 1.0f);
    ASSERT_NE (at (engage + 32), nullptr);

    // Points must come out in strictly increasing position, which also rules out duplicates.
    for (size_t i = 1; i < points.size(); ++i)
        ASSERT_GT (points[i].position, points[i - 1].position);

    // The last block end, 2,560,000, is kept even though the state does not change there.
    EXPECT_EQ (points.back().position, length);
}

TEST (RenderPlot, DrawsTheRequestedSize)
{
    PlotRecorder recorder (48000.0, 48000);
    PlotDescription description;
    description.title = "title";
    description.subtitle = "subtitle";
    description.inputSamples = 40000;
    description.totalSamples = 48000;
    description.markers = { { 1000, true }, { 1010, false }, { 1020, true } };

    // The image must come out exactly 800 × 450, including with markers only 10 samples apart.
    const auto image = drawPlot (recorder, description, 800, 450);
    EXPECT_EQ (image.getWidth(), 800);
    EXPECT_EQ (image.getHeight(), 450);
}

TEST (RenderPlot, AddsCloseUpsWhenTheRampsAreTooShortToSee)
{
    // A 0.3 s restart is about 2 pixels wide in a four-minute overview 800 pixels wide,
    // and about 100 in a two-second one.
    // clang-format off
    struct Case { const char* name; juce::int64 totalSamples; float stopSeconds, startSeconds; bool closeUps; };
    // A close-up adds 300 rows, giving 750. It is expected only for the long render with ramp
    // lengths given: a short render shows the ramps at full size, and without ramp lengths there
    // is nothing to enlarge.
    const Case cases[] = {
        { "four minutes",               48000 * 240, 0.75f, 0.3f, true  },
        { "two seconds",                48000 * 2,   0.75f, 0.3f, false },
        { "ramp lengths not given",     48000 * 240, 0.0f,  0.0f, false },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        PlotRecorder recorder (48000.0, c.totalSamples);
        PlotDescription description;
        description.inputSamples = c.totalSamples;
        description.totalSamples = c.totalSamples;
        description.stopSeconds = c.stopSeconds;
        description.startSeconds = c.startSeconds;
        // The markers sit at 1 s and 1.5 s: 48000 and 72000 samples at 48 kHz.
        description.markers = { { 48000, true }, { 72000, false } };

        const auto image = drawPlot (recorder, description, 800, 450);
        EXPECT_EQ (image.getWidth(), 800) << c.name;
        EXPECT_EQ (image.getHeight(), c.closeUps ? 750 : 450) << c.name;
    }
}

TEST (RenderPlot, MarkerLabelsNeverOverlapAndAccountForEveryMoment)
{
    // Moments close together in a long render: 20 in ten minutes, some a second apart.
    // clang-format off
    struct Case { const char* name; std::vector<double> seconds; };
    // An empty list stands for 20 moments every 30 s, filled in below.
    const Case cases[] = {
        { "every 30 s",        {} },
        { "bursts of four",    { 10, 11, 12, 13, 100, 100.5, 101, 101.5, 300, 302, 304, 306 } },
        { "two far apart",     { 100, 400 } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // 15 + 30i gives 15, 45, ..., 585 s, all inside the 600 s total.
        auto seconds = c.seconds;
        if (seconds.empty())
            for (int i = 0; i < 20; ++i)
                seconds.push_back (15.0 + 30.0 * i);

        constexpr double rate = 48000.0, total = 600.0;
        constexpr float left = 60.0f, right = 1540.0f;
        std::vector<PlotDescription::Marker> markers;
        std::vector<float> xs;

        for (size_t i = 0; i < seconds.size(); ++i)
        {
            markers.push_back ({ (juce::int64) (seconds[i] * rate), i % 2 == 0 });
            // x scales linearly over the 1480 pixels between left and right: 15 s gives 60 + 1480
            // × 15 / 600 = 97.
            xs.push_back (left + (right - left) * (float) (seconds[i] / total));
        }

        // Text is measured at 8 pixels per character, so label widths are known without a font.
        const auto labels = placeMarkerLabels (markers, xs, rate, left, right,
                                               [] (const juce::String& text) { return 8.0f * (float) text.length(); });
        int accounted = 0;

        for (size_t a = 0; a < labels.size(); ++a)
        {
            // numMarkers is how many moments a label stands for. The sum over all labels must
            // equal the number of moments, whether they were labelled alone or merged.
            accounted += labels[a].numMarkers;
            EXPECT_GE (labels[a].x, left) << c.name;
            EXPECT_LE (labels[a].x + labels[a].width, right) << c.name;

            for (size_t b = a + 1; b < labels.size(); ++b)
            {
                // Labels can only collide on the same row. Two labels overlap unless one ends at
                // or before the other's start.
                if (labels[a].row == labels[b].row)
                {
                    EXPECT_TRUE (labels[a].x + labels[a].width <= labels[b].x || labels[b].x + labels[b].width <= labels[a].x)
                        << c.name << ": '" << labels[a].text << "' and '" << labels[b].text << "' overlap";
                }
            }
        }

        EXPECT_EQ (accounted, (int) seconds.size()) << c.name << ": every moment is labelled, alone or merged";
    }
}
