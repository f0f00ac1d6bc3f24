/*
 * Runs the offline renderer end to end. Each test writes input audio into a temporary directory,
 * calls renderInProcess with command-line style arguments, reads the output back and compares it
 * with a reference. References come from several sources: the processor driven one sample per
 * block through ProcessorRig, the plain ReferenceEngine model, the input itself where the effect
 * leaves it alone, or the synthesised demo. Besides audio, the tests check the returned plan
 * (toggles, times, format, bits, notes), the report, the problem with its exit code, and which
 * files remain afterwards. The last test calls prepareRender directly to check planning alone.
 */
#include "RenderTestSupport.h"

#include "ReferenceEngine.h"
#include "ProcessorRig.h"
#include "DemoSignal.h"

#include <gtest/gtest.h>

using namespace render_testing;
using namespace spinbrake::render;

namespace
{
    // Used below as the distance from a stop's toggle sample to the first output sample that is
    // exactly zero, and as the stop's length when a running stop is played out as a tail.
    constexpr int stopLength44k = 33088;    // default 0.75 s stop at 44.1 kHz, in samples
    // Used below as the distance from a restart's toggle sample to the first sample from which the
    // output equals the input again.
    constexpr int startLength44k = 13232;   // default 0.3 s start at 44.1 kHz

    // Builds an argument list in the given order, so each test can write its command line inline.
    juce::StringArray args (std::initializer_list<juce::String> items)
    {
        juce::StringArray result;
        for (const auto& item : items)
            result.add (item);
        return result;
    }

    juce::String path (const juce::File& file)
    {
        return file.getFullPathName();
    }

    /** Index of the first sample at or after `from` that is exactly zero, or -1. */
    int firstZeroFrom (const std::vector<float>& x, int from)
    {
        // The comparison is exact, so small nonzero values near the end of a ramp do not count;
        // only a true zero ends the search.
        for (auto i = (size_t) from; i < x.size(); ++i)
            if (x[i] == 0.0f)
                return (int) i;
        return -1;
    }

    /** Index of the last sample at which the two differ, or -1. */
    int lastDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        // Scans backward over the shorter length only; for two empty vectors the start index is -1
        // and the loop never runs.
        for (auto i = (int) juce::jmin (a.size(), b.size()) - 1; i >= 0; --i)
            if (a[(size_t) i] != b[(size_t) i])
                return i;
        return -1;
    }

    /** Index of the first sample at which the two differ, or -1. */
    int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        // Only the common length is compared, so a length mismatch alone returns -1; tests that
        // care assert the sample count separately.
        for (size_t i = 0; i < juce::jmin (a.size(), b.size()); ++i)
            if (a[i] != b[i])
                return (int) i;
        return -1;
    }

    /** The processor driven directly, one sample per block, with the transport switched
        at the given samples: the reference the renderer's output must match. */
    Channels processDirectly (const Channels& input, double sampleRate, const std::vector<std::pair<int, bool>>& toggles,
                              int extraSamples = 0, float stopTime = 0.75f, float startTime = 0.3f)
    {
        rigs::ProcessorRig rig (sampleRate, 1);

        // The times are set only when they differ from the defaults, so a default call exercises
        // the rig's own default times.
        if (stopTime != 0.75f) rig.setStopTime (stopTime);
        if (startTime != 0.3f) rig.setStartTime (startTime);

        const auto numInput = (int) input[0].size();
        // A mono input feeds channel 0 to both sides of the stereo bus; ChannelLayouts builds its
        // mono reference this way.
        const auto right = input.size() > 1 ? (size_t) 1 : (size_t) 0;
        Channels output (2);
        size_t next = 0;

        // Past the input, the reader returns silence, so extraSamples renders the engine's
        // continuation as a tail.
        for (int i = 0; i < numInput + extraSamples; ++i)
        {
            // Toggles must be sorted by sample, because next only moves forward. A toggle at
            // sample i is applied before sample i is processed, and several toggles on one sample
            // are applied in order.
            while (next < toggles.size() && toggles[next].first == i)
                rig.setTransport (toggles[next++].second);

            const auto frame = rig.run (1, [&] (int ch, int k) {
                return k < numInput ? input[ch == 0 ? 0 : right][(size_t) k] : 0.0f;
            }, 1);

            // The output is always two channels, whatever the input's channel count.
            output[0].push_back (frame[0]);
            output[1].push_back (frame[1]);
        }

        return output;
    }
}

//==============================================================================
TEST (RenderJob, StopBeginsOnTheRequestedSampleAndLastsItsLength)
{
    // At 44.1 kHz, 1.0 s is sample 44100 and 2.5 s is sample 110250. A constant input
    // makes the ends of the stop easy to see: the replay of a constant is that
    // constant, so the output is zero exactly once the stop has finished.
    TempDirectory dir;
    // Four seconds of constant 0.5 on both channels.
    const auto numSamples = 44100 * 4;
    const auto dc = constant (2, numSamples, 0.5f);
    writeWav (dir["dc.wav"], dc, 44100.0, 32);

    // 1.0 s rounds to sample 44100 and 2.5 s to sample 110250; 32-bit float output keeps the
    // comparisons exact.
    const auto result = renderInProcess (args ({ path (dir["dc.wav"]), path (dir["out.wav"]),
                                                 "--stop-at", "1.0", "--start-at", "2.5", "--bits", "32" }));
    ASSERT_TRUE (result.succeeded()) << result.problem->message;

    const auto out = readAudio (dir["out.wav"]);
    ASSERT_TRUE (out.valid);
    ASSERT_EQ (out.numSamples(), numSamples);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& y = out.channels[(size_t) ch];
        const auto& x = dc[(size_t) ch];

        // The bound is inclusive: the toggle sample itself passes through unchanged, and the
        // effect shows from the next sample on.
        for (int i = 0; i <= 44100; ++i)
            ASSERT_EQ (y[(size_t) i], x[(size_t) i]) << "sample " << i;

        // 44100 + 33088 = 77188 is the first zero sample; no earlier sample may be exactly zero.
        EXPECT_EQ (firstZeroFrom (y, 0), 44100 + stopLength44k);

        // Silence until the restart, whose first sample is silent too (its level starts at 0).
        for (int i = 44100 + stopLength44k; i <= 110250; ++i)
            ASSERT_EQ (y[(size_t) i], 0.0f) << "sample " << i;

        // The restart's second sample already carries signal.
        EXPECT_NE (y[110250 + 1], 0.0f);

        // From 110250 + 13232 = 123482 onwards, the restart is complete and the output is the
        // input.
        for (int i = 110250 + startLength44k; i < numSamples; ++i)
            ASSERT_EQ (y[(size_t) i], x[(size_t) i]) << "sample " << i;
    }
}

TEST (RenderJob, RestartHandsOverToTheInputExactlyWhenItEnds)
{
    // With noise, every sample of the restart differs from the input until the
    // cross-fade is complete; from then on the output is the input, bit for bit.
    TempDirectory dir;
    const auto numSamples = 44100 * 3;
    const auto input = noise (2, numSamples);
    writeWav (dir["noise.wav"], input, 44100.0, 32);

    const auto result = renderInProcess (args ({ path (dir["noise.wav"]), path (dir["out.wav"]),
                                                 "--stop-at", "0.5", "--start-at", "1.5", "--bits", "32" }));
    ASSERT_TRUE (result.succeeded()) << result.problem->message;

    const auto out = readAudio (dir["out.wav"]);
    ASSERT_EQ (out.numSamples(), numSamples);

    for (int ch = 0; ch < 2; ++ch)
    {
        // The stop at 0.5 s is sample 22050, which is unchanged, so the first difference is 22051.
        EXPECT_EQ (firstDifference (out.channels[(size_t) ch], input[(size_t) ch]), 22050 + 1);
        // Restart at 1.5 s is sample 66150; the last changed sample is 66150 + 13232 - 1 = 79381,
        // and every later sample equals the input.
        EXPECT_EQ (lastDifference (out.channels[(size_t) ch], input[(size_t) ch]), 66150 + startLength44k - 1);
    }
}

TEST (RenderJob, MatchesTheProcessorDrivenSampleBySampleAtCommonRates)
{
    // The renderer splits blocks at the toggles; driving the processor one sample per
    // block with the transport switched on the same samples must give the same audio.
    // clang-format off
    struct Case { double rate; const char* stopAt; const char* startAt; const char* stopTime; const char* startTime; };
    const Case cases[] = {
        { 44100.0, "0.25",     "1.1",      "0.75", "0.3"  },
        { 48000.0, "0.3333",   "0.9",      "0.5",  "0.2"  },
        { 96000.0, "0.123456", "0.777777", "1.5",  "0.45" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        TempDirectory dir;
        // 1.5 s of input; each case's restart ends before that (for example 0.9 + 0.2 = 1.1 s at
        // 48 kHz), so no tail is added.
        const auto numSamples = (int) (c.rate * 1.5);
        const auto input = noise (2, numSamples);
        writeWav (dir["in.wav"], input, c.rate, 32);

        const auto result = renderInProcess (args ({ path (dir["in.wav"]), path (dir["out.wav"]), "--bits", "32",
                                                     "--stop-at", c.stopAt, "--start-at", c.startAt,
                                                     "--stop-time", c.stopTime, "--start-time", c.startTime,
                                                     "--block-size", "333" }));
        ASSERT_TRUE (result.succeeded()) << result.problem->message;

        // Toggle samples are the time in seconds times the rate, rounded to nearest: 0.3333 ×
        // 48000 = 15998.4 → 15998, and 0.777777 × 96000 = 74666.592 → 74667.
        const auto engage = (int) std::llround (juce::String (c.stopAt).getDoubleValue() * c.rate);
        const auto release = (int) std::llround (juce::String (c.startAt).getDoubleValue() * c.rate);
        ASSERT_EQ (result.plan.toggles.size(), 2u);
        EXPECT_EQ (result.plan.toggles[0].sample, engage);
        EXPECT_EQ (result.plan.toggles[1].sample, release);

        // The times are parsed from the same strings the renderer received, so both sides get the
        // same float values.
        const auto expected = processDirectly (input, c.rate, { { engage, true }, { release, false } }, 0,
                                               juce::String (c.stopTime).getFloatValue(),
                                               juce::String (c.startTime).getFloatValue());
        const auto out = readAudio (dir["out.wav"]);
        ASSERT_EQ (out.numSamples(), numSamples) << c.rate;

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (firstDifference (out.channels[(size_t) ch], expected[(size_t) ch]), -1) << c.rate << " Hz, channel " << ch;
    }
}

TEST (RenderJob, MatchesThePlainModelAroundTheEndOfARamp)
{
    // A transport change that follows the end of a ramp closely, with the renderer's
    // blocks falling anywhere around that end: the output must be the plain model's,
    // run one sample at a time, sample for sample.
    constexpr double rate = 44100.0;
    // Engage at 441 (0.01 s); the stop ends at 441 + 3529 = 3970, and the cases put the next
    // toggle a few samples either side of that.
    constexpr int engage = 441, stopEnds = engage + 3529;   // a 0.08 s stop lasts 3529 samples
    struct Case
    {
        int secondToggle, thirdToggle;
        const char* blockSize;
    };
    // Each case is a release near the stop's end, an optional new stop near the restart's end, and
    // a block size; -1 means there is no third toggle.
    const Case cases[] = {
        { stopEnds + 1, -1, "10" },
        { stopEnds + 1, -1, "353" },
        { stopEnds + 2, -1, "10" },
        { stopEnds, -1, "353" },
        { stopEnds + 7, -1, "4096" },
        { stopEnds - 1, -1, "128" },
        // restarts of 0.04 s (1764 samples here) ended by a new stop around their end
        { stopEnds + 3, stopEnds + 3 + 1765, "10" },
        { stopEnds + 3, stopEnds + 3 + 1766, "353" },
        { stopEnds + 3, stopEnds + 3 + 1770, "100" },
        { stopEnds + 3, stopEnds + 3 + 1764, "353" },
    };

    // The 8000-sample input is shared by every case; only out.wav is rewritten.
    const auto numSamples = 8000;
    const auto input = noise (2, numSamples);
    TempDirectory dir;
    writeWav (dir["in.wav"], input, rate, 32);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.secondToggle) + ", " + juce::String (c.thirdToggle) + ", blocks of " + c.blockSize);
        // The toggles come in sample order, as the loop below requires.
        std::vector<std::pair<int, bool>> toggles { { engage, true }, { c.secondToggle, false } };
        if (c.thirdToggle > 0)
            toggles.push_back ({ c.thirdToggle, true });

        auto arguments = args ({ path (dir["in.wav"]), path (dir["out.wav"]), "--bits", "32", "--block-size", c.blockSize,
                                 "--stop-time", "0.08", "--start-time", "0.04" });
        // Nine decimals let each time round back to its sample: 3971 / 44100 = 0.090045351… s, and
        // 0.090045351 × 44100 = 3971.0 rounds to 3971.
        for (const auto& [sample, on] : toggles)
            arguments.addArray ({ on ? "--stop-at" : "--start-at", juce::String (sample / rate, 9) });

        const auto result = renderInProcess (arguments);
        ASSERT_TRUE (result.succeeded()) << result.problem->message;
        const auto out = readAudio (dir["out.wav"]);

        // A fresh model per case, with two channels at 44.1 kHz, run below one sample per call.
        ReferenceEngine model;
        model.prepare (rate, 2);
        size_t next = 0;
        bool on = false;

        // Only samples inside the input are compared; any tail past 8000 samples is not checked
        // here.
        for (int i = 0; i < juce::jmin (numSamples, out.numSamples()); ++i)
        {
            while (next < toggles.size() && toggles[next].first == i)
                on = toggles[next++].second;

            float frame[2] = { input[0][(size_t) i], input[1][(size_t) i] };
            float* channels[2] = { &frame[0], &frame[1] };
            // process works in place on the one-sample frame, with stop 0.08 s, start 0.04 s and
            // the current transport state.
            model.process (channels, 2, 1, 0.08f, 0.04f, on);

            for (int ch = 0; ch < 2; ++ch)
                ASSERT_NEAR (out.channels[(size_t) ch][(size_t) i], frame[ch], 1.0e-6f) << "sample " << i << " channel " << ch;
        }
    }
}

TEST (RenderJob, BlockSizeDoesNotChangeTheOutput)
{
    // Toggles off any block grid, a restart interrupted by a new stop, and a stop still
    // running at the end (so the tail is rendered too). With --plot the blocks are cut
    // shorter still; the audio must not change either.
    TempDirectory dir;
    // 30011 samples of 24-bit noise. The toggles below round to samples 445, 11038, 16789, 19854
    // and 22090; none of them is a multiple of 512 or 4096.
    writeWav (dir["in.wav"], noise (2, 30011), 44100.0, 24);

    std::vector<juce::File> outputs;

    // Every block size is rendered with and without a plot, giving eight outputs that must all be
    // identical.
    for (const auto* blockSize : { "1", "7", "512", "4096" })
    {
        for (const auto plot : { false, true })
        {
            const auto out = dir[juce::String ("out-") + blockSize + (plot ? "-plot" : "") + ".wav"];
            auto arguments = args ({ path (dir["in.wav"]), path (out), "--block-size", blockSize,
                                     "--stop-time", "0.2", "--start-time", "0.1",
                                     // a complete stop and restart, a stop cut short by a restart,
                                     // that restart cut short by a stop, which runs past the end
                                     "--stop-at", "0.0101", "--start-at", "0.2503", "--stop-at", "0.3807",
                                     "--start-at", "0.4502", "--stop-at", "0.5009" });
            if (plot)
                arguments.addArray ({ "--plot", path (dir[juce::String ("plot-") + blockSize + ".png"]) });

            const auto result = renderInProcess (arguments);
            ASSERT_TRUE (result.succeeded()) << result.problem->message;
            // The last stop at sample 22090 runs for about 8820 samples (0.2 s) to about 30910,
            // past the 30011 input samples, so the output is longer.
            EXPECT_GT (result.report.outputSamples, result.plan.inputSamples) << "the last stop runs past the input";
            outputs.push_back (out);
        }
    }

    // Every render is compared with the first one, block size 1 without a plot.
    for (size_t i = 1; i < outputs.size(); ++i)
        EXPECT_TRUE (sameContents (outputs[0], outputs[i])) << outputs[i].getFileName() << " differs from " << outputs[0].getFileName();
}

TEST (RenderJob, TailPlaysARunningRampToItsEnd)
{
    // 1 s of noise at 44.1 kHz (44100 samples).
    struct Case
    {
        const char* name;
        std::vector<juce::String> toggles;
        // Output length: the input's 44100 samples, or the toggle sample plus the running ramp's
        // length when a ramp is still running at the end.
        int expectedLength;
    };

    // clang-format off
    const Case cases[] = {
        { "stop running at the end",      { "--stop-at", "0.9" },                          39690 + stopLength44k },
        { "restart running at the end",   { "--stop-at", "0.1", "--start-at", "0.95" },    41895 + startLength44k },
        { "stopped at the end",           { "--stop-at", "0.1" },                          44100 },
        { "back to normal at the end",    { "--stop-at", "0.1", "--start-at", "0.5" },     44100 },
        { "stop on the very last sample", { "--stop-at", "0.99998" },                      44099 + stopLength44k },
    };
    // clang-format on

    TempDirectory dir;
    const auto input = noise (2, 44100);
    writeWav (dir["in.wav"], input, 44100.0, 32);

    for (const auto& c : cases)
    {
        auto arguments = args ({ path (dir["in.wav"]), path (dir["out.wav"]), "--bits", "32" });

        for (const auto& t : c.toggles)
            arguments.add (t);

        const auto result = renderInProcess (arguments);
        ASSERT_TRUE (result.succeeded()) << c.name << ": " << result.problem->message;
        EXPECT_EQ (result.report.outputSamples, c.expectedLength) << c.name;

        const auto out = readAudio (dir["out.wav"]);
        ASSERT_EQ (out.numSamples(), c.expectedLength) << c.name;

        // The tail is the engine's own continuation over silence.
        std::vector<std::pair<int, bool>> toggles;
        // The reference uses the toggles the plan actually chose, not ones recomputed here.
        for (const auto& t : result.plan.toggles)
            toggles.emplace_back ((int) t.sample, t.engage);

        // The extra samples make the direct run continue over silence for exactly as long as the
        // tail.
        const auto expected = processDirectly (input, 44100.0, toggles, c.expectedLength - 44100);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (firstDifference (out.channels[(size_t) ch], expected[(size_t) ch]), -1) << c.name;
    }
}

TEST (RenderJob, ChannelLayouts)
{
    TempDirectory dir;
    const auto mono = noise (1, 22050);
    const auto stereo = noise (2, 22050);
    writeWav (dir["mono.wav"], mono, 44100.0, 32);
    writeWav (dir["stereo.wav"], stereo, 44100.0, 32);

    const auto render = [&] (const char* in, const char* out, std::initializer_list<juce::String> extra) {
        // Stop at 0.05 s and restart at 0.15 s are samples 2205 and 6615 of the 22050-sample
        // inputs.
        auto arguments = args ({ path (dir[in]), path (dir[out]), "--bits", "32", "--stop-at", "0.05", "--start-at", "0.15" });
        for (const auto& e : extra)
            arguments.add (e);
        const auto result = renderInProcess (arguments);
        EXPECT_TRUE (result.succeeded()) << result.problem->message;
        return readAudio (dir[out]);
    };

    // Mono is processed as on a stereo bus, both sides carrying it.
    const auto toggles = std::vector<std::pair<int, bool>> { { 2205, true }, { 6615, false } };
    // The mono input is read as both sides of the bus, so both reference channels carry the mono
    // input's processing.
    const auto monoOnStereoBus = processDirectly (mono, 44100.0, toggles);
    const auto stereoReference = processDirectly (stereo, 44100.0, toggles);

    const auto monoOut = render ("mono.wav", "mono-out.wav", {});
    ASSERT_EQ (monoOut.numChannels(), 1) << "mono in, mono out";
    // Mono output keeps only the left side of the stereo processing.
    EXPECT_EQ (firstDifference (monoOut.channels[0], monoOnStereoBus[0]), -1);

    // --channels 2 writes both sides of the bus for a mono input.
    const auto monoAsStereo = render ("mono.wav", "mono-stereo.wav", { "--channels", "2" });
    ASSERT_EQ (monoAsStereo.numChannels(), 2);
    EXPECT_EQ (firstDifference (monoAsStereo.channels[0], monoOnStereoBus[0]), -1);
    EXPECT_EQ (firstDifference (monoAsStereo.channels[1], monoOnStereoBus[1]), -1);

    const auto stereoOut = render ("stereo.wav", "stereo-out.wav", {});
    ASSERT_EQ (stereoOut.numChannels(), 2);
    EXPECT_EQ (firstDifference (stereoOut.channels[0], stereoReference[0]), -1);
    EXPECT_EQ (firstDifference (stereoOut.channels[1], stereoReference[1]), -1);

    const auto stereoAsMono = render ("stereo.wav", "stereo-mono.wav", { "--channels", "1" });
    ASSERT_EQ (stereoAsMono.numChannels(), 1);

    // Exact equality: the mono mixdown is the average of the two processed channels, so mixing
    // happens after the effect.
    for (size_t i = 0; i < stereoAsMono.channels[0].size(); ++i)
        ASSERT_EQ (stereoAsMono.channels[0][i], 0.5f * (stereoReference[0][i] + stereoReference[1][i])) << "sample " << i;
}

TEST (RenderJob, FormatsAndBitDepths)
{
    // Every output format holds the same audio (all three are lossless at 24 bits), and
    // a render from AIFF or FLAC gives what the same audio in WAV gives.
    TempDirectory dir;
    const auto input = noise (2, 48000);
    writeWav (dir["in.wav"], input, 48000.0, 24);
    // AIFF and FLAC inputs are made from the WAV as read back, so all three hold the same 24-bit
    // values.
    writeWithSndfile (dir["in.aiff"], readAudio (dir["in.wav"]).channels, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 48000.0);
    writeWithSndfile (dir["in.flac"], readAudio (dir["in.wav"]).channels, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000.0);

    // clang-format off
    struct Case { const char* in; const char* out; const char* bits; const char* format; int expectedBits; bool floatingPoint; };
    const Case cases[] = {
        { "in.wav",  "out.wav",     "24", "WAV",  24, false },
        { "in.wav",  "out.aiff",    "24", "AIFF", 24, false },
        { "in.wav",  "out.aif",     "24", "AIFF", 24, false },
        { "in.wav",  "out.flac",    "24", "FLAC", 24, false },
        { "in.aiff", "from-aiff.wav", "24", "WAV", 24, false },
        { "in.flac", "from-flac.wav", "24", "WAV", 24, false },
        { "in.flac", "from-flac.flac", "24", "FLAC", 24, false },
        { "in.wav",  "out16.wav",   "16", "WAV",  16, false },
        { "in.wav",  "out16.flac",  "16", "FLAC", 16, false },
        { "in.wav",  "out32.wav",   "32", "WAV",  32, true  },
        { "in.wav",  "OUT.WAV",     "24", "WAV",  24, false },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        const auto result = renderInProcess (args ({ path (dir[c.in]), path (dir[c.out]), "--bits", c.bits,
                                                     "--stop-at", "0.2", "--start-at", "0.4" }));
        ASSERT_TRUE (result.succeeded()) << c.out << ": " << result.problem->message;
        // The plan's format follows the output file's extension, including .aif and the upper-case
        // .WAV.
        EXPECT_EQ (juce::String (result.plan.format->name), c.format) << c.out;

        const auto out = readAudio (dir[c.out]);
        ASSERT_TRUE (out.valid) << c.out;
        // Only the start of the name the reader reports is compared with the expected format.
        EXPECT_TRUE (out.formatName.startsWith (c.format)) << c.out << " was read as " << out.formatName;
        EXPECT_EQ (out.bits, c.expectedBits) << c.out;
        EXPECT_EQ (out.floatingPoint, c.floatingPoint) << c.out;
        EXPECT_EQ (out.sampleRate, 48000.0) << c.out;
        EXPECT_EQ (out.numSamples(), 48000) << c.out;
    }

    const auto reference = readAudio (dir["out.wav"]);

    // Every 24-bit output, whatever its format or source, must equal out.wav sample for sample.
    for (const auto* name : { "out.aiff", "out.aif", "out.flac", "from-aiff.wav", "from-flac.wav", "from-flac.flac", "OUT.WAV" })
    {
        const auto other = readAudio (dir[name]);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (firstDifference (other.channels[(size_t) ch], reference.channels[(size_t) ch]), -1) << name;
    }

    // Lower depths are the same audio, to within their resolution.
    const auto sixteen = readAudio (dir["out16.wav"]);
    const auto floating = readAudio (dir["out32.wav"]);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (size_t i = 0; i < 48000; ++i)
        {
            // Rounding (half a step) and, where the effect changed the audio, dither (one step).
            ASSERT_NEAR (sixteen.channels[(size_t) ch][i], reference.channels[(size_t) ch][i], 1.5 / 32768.0 + 1.0e-7) << i;
            // Against a 24-bit reference, 32-bit float output may differ by at most one 24-bit
            // step, 1 / 8388608.
            ASSERT_NEAR (floating.channels[(size_t) ch][i], reference.channels[(size_t) ch][i], 1.0 / 8388608.0 + 1.0e-7) << i;
        }
    }
}

TEST (RenderJob, SixteenBitOutputIsRoundedAndDitheredOnlyWhereTheEffectChangedIt)
{
    TempDirectory dir;
    // 24-bit noise at 48 kHz, rendered to 16 bits with and without dither.
    writeWav (dir["in.wav"], noise (2, 48000), 48000.0, 24);
    const auto input = readAudio (dir["in.wav"]);

    // An empty string adds no option, so the first pass uses the default, with dither.
    for (const auto* dither : { "", "--no-dither" })
    {
        auto arguments = args ({ path (dir["in.wav"]), path (dir["out.wav"]), "--bits", "16", "--stop-at", "0.5", "--stop-time", "0.2" });
        if (juce::String (dither).isNotEmpty())
            arguments.add (dither);

        ASSERT_TRUE (renderInProcess (arguments).succeeded());
        // Each render writes out.wav, so it is copied away before the next pass overwrites it.
        dir["out.wav"].copyFileTo (dir[juce::String (dither).isEmpty() ? "dithered.wav" : "plain.wav"]);
    }

    const auto dithered = readAudio (dir["dithered.wav"]), plain = readAudio (dir["plain.wav"]);
    int differing = 0;

    for (size_t ch = 0; ch < 2; ++ch)
    {
        for (size_t i = 0; i < 48000; ++i)
        {
            const auto x = dithered.channels[ch][i], y = plain.channels[ch][i];

            // The stop begins at 0.5 × 48000 = 24000, so every earlier sample is untouched.
            if (i < 24000)
            {
                // Untouched: the input rounded to the nearest 16-bit step, never truncated.
                const auto rounded = std::round (input.channels[ch][i] * 32768.0f) / 32768.0f;
                ASSERT_EQ (x, rounded) << i;
                ASSERT_EQ (y, rounded) << i;
            }
            else if (i > 34000)
            {
                ASSERT_EQ (x, 0.0f) << i << ": the stopped silence is digital silence";
                ASSERT_EQ (y, 0.0f) << i;
            }
            else
            {
                // Samples 24000 to 34000 span the ramp; this counts where the dithered and plain
                // renders disagree.
                differing += x != y ? 1 : 0;
            }
        }
    }

    // Over both channels, more than 6000 of the roughly 20000 ramp samples must differ.
    EXPECT_GT (differing, 2 * 9000 / 3) << "the ramp is dithered";
}

TEST (RenderJob, UntouchedPartsOfA24BitFileComeOutBitForBit)
{
    // Before the stop and after the restart the audio must not lose anything to the
    // float round trip: 24-bit in, 24-bit out, the same integers.
    TempDirectory dir;
    const auto input = noise (2, 44100);
    writeWav (dir["in.wav"], input, 44100.0, 24);

    // No --bits is given, so the output keeps the input's 24-bit integer format.
    const auto result = renderInProcess (args ({ path (dir["in.wav"]), path (dir["out.wav"]),
                                                 "--stop-at", "0.2", "--start-at", "0.4" }));
    ASSERT_TRUE (result.succeeded()) << result.problem->message;

    juce::MemoryBlock in, out;
    ASSERT_TRUE (dir["in.wav"].loadFileAsData (in));
    ASSERT_TRUE (dir["out.wav"].loadFileAsData (out));

    // Both are canonical 44-byte-header files? The output's header may differ; compare
    // the data chunks' frames instead.
    const auto findData = [] (const juce::MemoryBlock& block) {
        const auto* bytes = static_cast<const char*> (block.getData());
        for (size_t i = 12; i + 8 <= block.getSize(); ++i)
            if (std::memcmp (bytes + i, "data", 4) == 0)
                return i + 8;
        return (size_t) 0;
    };

    const auto inData = findData (in), outData = findData (out);
    ASSERT_GT (inData, 0u);
    ASSERT_GT (outData, 0u);

    // Two channels of three bytes each.
    constexpr size_t frameBytes = 6;
    const auto* inBytes = static_cast<const char*> (in.getData()) + inData;
    const auto* outBytes = static_cast<const char*> (out.getData()) + outData;

    // The stop at 0.2 s is sample 8820; the restart at 0.4 s is sample 17640 and has settled by
    // 17640 + 13232 = 30872.
    const auto engage = (size_t) 8820, settled = (size_t) (17640 + startLength44k);
    // engage + 1 frames: the toggle frame itself is also byte-identical.
    EXPECT_EQ (std::memcmp (inBytes, outBytes, engage * frameBytes + frameBytes), 0) << "before the stop";
    // From frame 30872 to the end, that is 13228 frames.
    EXPECT_EQ (std::memcmp (inBytes + settled * frameBytes, outBytes + settled * frameBytes, (44100 - settled) * frameBytes), 0)
        << "after the restart";
}

TEST (RenderJob, ParameterTimesMustLieInTheirRangesAndAreRoundedToTheirSteps)
{
    TempDirectory dir;
    writeWav (dir["in.wav"], noise (2, 4410), 44100.0, 16);

    // clang-format off
    struct Case { const char* option; const char* value; bool accepted; const char* message; float used = 0.0f; };
    // Stop times range from 0.08 to 4 s and start times from 0.04 to 2 s, both in 0.01 s steps;
    // in-range values off a step are accepted but rounded, with a note.
    const Case cases[] = {
        { "--stop-time",  "0.08",  true,  "" },
        { "--stop-time",  "4",     true,  "" },
        { "--stop-time",  "0.75",  true,  "" },
        { "--stop-time",  "1.23",  true,  "" },
        { "--stop-time",  "0.07",  false, "--stop-time 0.07: out of range (0.08 to 4 s)" },
        { "--stop-time",  "4.01",  false, "--stop-time 4.01: out of range (0.08 to 4 s)" },
        { "--stop-time",  "0",     false, "--stop-time 0: out of range" },
        { "--stop-time",  "1.234", true,  "--stop-time 1.234 is rounded to 1.23 s, the nearest of its 0.01 s steps", 1.23f },
        { "--stop-time",  "0.087", true,  "--stop-time 0.087 is rounded to 0.09 s, the nearest of its 0.01 s steps", 0.09f },
        { "--start-time", "0.04",  true,  "" },
        { "--start-time", "2",     true,  "" },
        { "--start-time", "0.03",  false, "--start-time 0.03: out of range (0.04 to 2 s)" },
        { "--start-time", "2.5",   false, "--start-time 2.5: out of range (0.04 to 2 s)" },
        { "--start-time", "1.996", true,  "--start-time 1.996 is rounded to 2 s, the nearest of its 0.01 s steps", 2.0f },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        const auto result = renderInProcess (args ({ path (dir["in.wav"]), path (dir["out.wav"]), "--stop-at", "0.01",
                                                     c.option, c.value }));
        if (c.accepted)
        {
            ASSERT_TRUE (result.succeeded()) << c.option << " " << c.value << ": " << result.problem->message;
            // A used value of zero means the value is taken exactly as given.
            const auto expected = c.used != 0.0f ? c.used : juce::String (c.value).getFloatValue();
            EXPECT_NEAR (juce::String (c.option) == "--stop-time" ? result.plan.stopTime : result.plan.startTime, expected, 1.0e-6);
            // Notes are joined with "|"; an accepted value on a step leaves no notes, so the
            // string is empty.
            EXPECT_EQ (result.plan.notes.joinIntoString ("|"), c.message) << c.option << " " << c.value;
        }
        else
        {
            ASSERT_FALSE (result.succeeded()) << c.option << " " << c.value;
            EXPECT_EQ (result.problem->exitCode, exitUsage);
            // Only the start of the message is fixed; for "0" the test checks just up to "out of
            // range".
            EXPECT_TRUE (result.problem->message.startsWith (c.message)) << result.problem->message;
        }
    }
}

TEST (RenderJob, ExplicitDefaultTimesGiveTheDefaultRender)
{
    TempDirectory dir;
    writeWav (dir["in.wav"], noise (2, 88200), 44100.0, 24);

    // The first pass gives no times, the second passes the defaults explicitly; each pass writes
    // its own file.
    for (const auto& extra : { juce::StringArray(), juce::StringArray ({ "--stop-time", "0.75", "--start-time", "0.3" }) })
    {
        auto arguments = args ({ path (dir["in.wav"]), path (dir[extra.isEmpty() ? "default.wav" : "explicit.wav"]),
                                 "--stop-at", "0.1", "--start-at", "1.2" });
        arguments.addArray (extra);
        ASSERT_TRUE (renderInProcess (arguments).succeeded());
    }

    EXPECT_TRUE (sameContents (dir["default.wav"], dir["explicit.wav"]));
}

TEST (RenderJob, TogglesMustFallInsideTheInputOnDistinctSamples)
{
    TempDirectory dir;
    // 44100 samples, so the last sample is 44099 at 0.999977 s.
    writeWav (dir["in.wav"], noise (2, 44100), 44100.0, 16);   // exactly 1 s

    // clang-format off
    struct Case { std::vector<juce::String> toggles; const char* message; };
    const Case cases[] = {
        { { "--stop-at", "1" },                          "--stop-at 1 is past the end of the input (1.000 s): it rounds to sample 44100 "
                                                         "at 44100 Hz, and the last sample is 44099 (0.999977 s)" },
        { { "--stop-at", "5" },                          "--stop-at 5 is past the end of the input (1.000 s): it rounds to sample 220500" },
        { { "--stop-at", "0.1", "--start-at", "1.5" },   "--start-at 1.5 is past the end of the input" },
        { { "--stop-at", "0.5", "--start-at", "0.500001" }, "--stop-at 0.5 and --start-at 0.500001 fall on the same sample (22050 at 44100 Hz)" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        auto arguments = args ({ path (dir["in.wav"]), path (dir["out.wav"]) });
        for (const auto& t : c.toggles)
            arguments.add (t);

        const auto result = renderInProcess (arguments);
        ASSERT_FALSE (result.succeeded()) << c.message;
        EXPECT_EQ (result.problem->exitCode, exitUsage);
        EXPECT_TRUE (result.problem->message.startsWith (c.message)) << result.problem->message;
        // A refused render writes no output file.
        EXPECT_FALSE (dir["out.wav"].exists());
    }

    // The last sample is inside: 0.99998 s rounds to sample 44099. The boundary lies
    // half a sample after it, at 44099.5 / 44100 = 0.9999886... s.
    EXPECT_TRUE (renderInProcess (args ({ path (dir["in.wav"]), path (dir["out.wav"]), "--stop-at", "0.99998" })).succeeded());
    // 0.999988 × 44100 = 44099.47 still rounds to 44099.
    EXPECT_TRUE (renderInProcess (args ({ path (dir["in.wav"]), path (dir["out.wav"]), "--stop-at", "0.999988" })).succeeded());

    // 0.999989 × 44100 = 44099.51 rounds to 44100, one past the end.
    const auto justPast = renderInProcess (args ({ path (dir["in.wav"]), path (dir["out.wav"]), "--stop-at", "0.999989" }));
    ASSERT_FALSE (justPast.succeeded());
    EXPECT_EQ (justPast.problem->message, "--stop-at 0.999989 is past the end of the input (1.000 s): it rounds to sample 44100 "
                                          "at 44100 Hz, and the last sample is 44099 (0.999977 s)");
}

TEST (RenderJob, InterruptedRenderLeavesNothingBehind)
{
    TempDirectory dir;
    // About 4.5 s of input, so the render polls shouldStop several times before it can finish.
    writeWav (dir["in.wav"], noise (2, 200000), 44100.0, 16);

    // An older output of the same name must survive an interrupted render untouched.
    dir["out.wav"].replaceWithText ("previous render");

    for (const auto plot : { false, true })
    {
        int polls = 0;
        RenderHooks hooks;
        // Returns true from the fourth poll on, stopping the render partway.
        hooks.shouldStop = [&polls] { return ++polls > 3; };

        auto arguments = args ({ path (dir["in.wav"]), path (dir["out.wav"]), "--stop-at", "1" });
        if (plot)
            arguments.addArray ({ "--plot", path (dir["plot.png"]) });

        const auto result = renderInProcess (arguments, hooks);
        EXPECT_TRUE (result.interrupted);
        // An interruption is reported as interrupted, with no problem set.
        EXPECT_FALSE (result.problem.has_value());
        // No partial output, plot or temporary file remains beside the input and the older output.
        EXPECT_EQ (dir.entries().joinIntoString (", "), "in.wav, out.wav");
        EXPECT_EQ (dir["out.wav"].loadFileAsString(), "previous render");
    }
}

TEST (RenderJob, ReplacesAnExistingOutputAndKeepsNoTemporaryFiles)
{
    TempDirectory dir;
    writeWav (dir["in.wav"], noise (1, 4410), 44100.0, 16);
    dir["out.wav"].replaceWithText ("previous render");

    const auto result = renderInProcess (args ({ path (dir["in.wav"]), path (dir["out.wav"]), "--stop-at", "0.05",
                                                 "--plot", path (dir["plot.png"]) }));
    ASSERT_TRUE (result.succeeded()) << result.problem->message;
    EXPECT_TRUE (readAudio (dir["out.wav"]).valid);
    // The old text file is replaced with valid audio, and only the plot is added next to it.
    EXPECT_EQ (dir.entries().joinIntoString (", "), "in.wav, out.wav, plot.png");
}

TEST (RenderJob, DemoIsTheSynthesisedGrooveStoppedAndRestarted)
{
    TempDirectory dir;
    const auto result = renderInProcess (args ({ "--demo", path (dir["demo.wav"]) }));
    ASSERT_TRUE (result.succeeded()) << result.problem->message;

    const auto out = readAudio (dir["demo.wav"]);
    ASSERT_TRUE (out.valid);
    EXPECT_EQ (out.sampleRate, spinbrake::render::demo::sampleRate);
    EXPECT_EQ (out.numChannels(), 2);
    EXPECT_EQ (out.bits, 24);
    // Eight seconds at 48 kHz: the restart at 5 s ends long before 8 s, so no tail is added.
    EXPECT_EQ (out.numSamples(), 8 * 48000) << "the restart is over long before the end: no tail";

    const auto signal = spinbrake::render::demo::synthesise();
    // The demo's own toggles: stop at 3 s and restart at 5 s, as samples at 48 kHz.
    const auto engage = 3 * 48000, release = 5 * 48000;

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& y = out.channels[(size_t) ch];

        for (int i = 0; i < engage; ++i)
            ASSERT_NEAR (y[(size_t) i], signal.getSample (ch, i), 1.0 / 8388608.0) << "before the stop, sample " << i;

        // A 1 s stop at 48 kHz, then silence until the restart.
        for (int i = engage + 48000 + 200; i <= release; ++i)
            ASSERT_EQ (y[(size_t) i], 0.0f) << "sample " << i;

        // One second after the restart, the output matches the synthesised signal again.
        for (int i = release + 48000; i < 8 * 48000; ++i)
            ASSERT_NEAR (y[(size_t) i], signal.getSample (ch, i), 1.0 / 8388608.0) << "after the restart, sample " << i;
    }

    // Musical material, not silence or a test tone: loud enough and varied.
    EXPECT_GT (signal.getRMSLevel (0, 0, signal.getNumSamples()), 0.1f);
    // The synthesised signal peaks at -1 dBFS, a gain of about 0.891.
    EXPECT_NEAR (signal.getMagnitude (0, signal.getNumSamples()), juce::Decibels::decibelsToGain (-1.0f), 1.0e-4);

    // Its own stop time and moments, unless given others.
    EXPECT_FLOAT_EQ (result.plan.stopTime, spinbrake::render::demo::stopTimeSeconds);
    ASSERT_EQ (result.plan.toggles.size(), 2u);
    EXPECT_EQ (result.plan.toggles[0].sample, engage);
    EXPECT_TRUE (result.plan.toggles[0].engage);
    EXPECT_EQ (result.plan.toggles[1].sample, release);
    EXPECT_FALSE (result.plan.toggles[1].engage);

    // Given toggles replace both of the demo's own, leaving one stop at sample 48000, with the
    // given stop time.
    const auto custom = renderInProcess (args ({ "--demo", path (dir["custom.wav"]), "--stop-at", "1", "--stop-time", "0.5" }));
    ASSERT_TRUE (custom.succeeded()) << custom.problem->message;
    EXPECT_FLOAT_EQ (custom.plan.stopTime, 0.5f);
    ASSERT_EQ (custom.plan.toggles.size(), 1u);
    EXPECT_EQ (custom.plan.toggles[0].sample, 48000);

    // The demo is the same every time.
    ASSERT_TRUE (renderInProcess (args ({ "--demo", path (dir["again.wav"]) })).succeeded());
    // A second render must produce the same file contents.
    EXPECT_TRUE (sameContents (dir["demo.wav"], dir["again.wav"]));
}

TEST (RenderJob, OutputKeepsTheInputsSampleFormatUnlessAskedOtherwise)
{
    TempDirectory dir;
    const auto input = noise (2, 4410);
    writeWav (dir["in16.wav"], input, 44100.0, 16);
    writeWav (dir["in24.wav"], input, 44100.0, 24);
    writeWav (dir["in-float.wav"], input, 44100.0, 32);
    writeWithSndfile (dir["in16.flac"], readAudio (dir["in16.wav"]).channels, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);

    // clang-format off
    struct Case { const char* in; const char* out; const char* bits; int expectedBits; bool floatingPoint; };
    // With no --bits, output keeps the input's depth and float-ness where the container can hold
    // it.
    const Case cases[] = {
        { "in16.wav",     "a.wav",  nullptr, 16, false },
        { "in16.wav",     "b.aiff", nullptr, 16, false },
        { "in16.flac",    "c.wav",  nullptr, 16, false },
        { "in24.wav",     "d.flac", nullptr, 24, false },
        { "in24.wav",     "e.wav",  nullptr, 24, false },
        { "in-float.wav", "f.wav",  nullptr, 32, true  },
        // Neither FLAC nor AIFF has floating point here: the deepest integer format.
        { "in-float.wav", "g.flac", nullptr, 24, false },
        { "in-float.wav", "h.aiff", nullptr, 24, false },
        // Asked for, a depth is taken as it is.
        { "in16.wav",     "i.wav",  "24",    24, false },
        { "in-float.wav", "j.wav",  "16",    16, false },
        { "in24.wav",     "k.wav",  "32",    32, true  },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        auto arguments = args ({ path (dir[c.in]), path (dir[c.out]), "--stop-at", "0.05" });

        // nullptr means no --bits option is given.
        if (c.bits != nullptr)
            arguments.addArray ({ "--bits", c.bits });

        const auto result = renderInProcess (arguments);
        ASSERT_TRUE (result.succeeded()) << c.out << ": " << result.problem->message;
        EXPECT_EQ (result.plan.bits, c.expectedBits) << c.in << " -> " << c.out;
        EXPECT_EQ (result.plan.floatingPoint, c.floatingPoint) << c.in << " -> " << c.out;

        const auto out = readAudio (dir[c.out]);
        EXPECT_EQ (out.bits, c.expectedBits) << c.in << " -> " << c.out << " as read back";
        EXPECT_EQ (out.floatingPoint, c.floatingPoint) << c.in << " -> " << c.out << " as read back";
    }

    // A floating-point file comes out unchanged before the stop, beyond full scale too.
    writeWav (dir["hot.wav"], makeSignal (2, 4410, [] (int ch, int i) { return 4.0f * noiseSample (ch, i); }), 44100.0, 32);
    const auto result = renderInProcess (args ({ path (dir["hot.wav"]), path (dir["hot-out.wav"]), "--stop-at", "0.05" }));
    ASSERT_TRUE (result.succeeded());
    // Float output does not clip, so no samples are reported as clipped.
    EXPECT_EQ (result.report.clippedSamples, 0);

    const auto hot = readAudio (dir["hot.wav"]), hotOut = readAudio (dir["hot-out.wav"]);

    // The stop at 0.05 s is sample 2205; up to and including it, the output equals the input
    // exactly, even past full scale.
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i <= 2205; ++i)
            ASSERT_EQ (hotOut.channels[(size_t) ch][i], hot.channels[(size_t) ch][i]) << "sample " << i;
}

TEST (RenderJob, FloatingPointWavHasTheFormatChunkOfANonPcmEncoding)
{
    // Every encoding but PCM has an 18-byte format chunk ending in the size of its
    // extension; sox warns about a float WAV without one. The audio is unchanged.
    TempDirectory dir;
    const auto input = noise (2, 4410);
    writeWav (dir["in.wav"], input, 44100.0, 32);
    ASSERT_TRUE (renderInProcess (args ({ path (dir["in.wav"]), path (dir["out.wav"]), "--stop-at", "0.05" })).succeeded());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (dir["out.wav"].loadFileAsData (bytes));
    juce::MemoryInputStream header (bytes, false);
    // Past the 12 bytes of "RIFF", size and "WAVE", the first chunk must be the format chunk.
    header.setPosition (12);
    char id[5] = {};
    header.read (id, 4);
    EXPECT_STREQ (id, "fmt ");
    EXPECT_EQ (header.readInt(), 18) << "the format chunk's size";
    // Format tag 3 is IEEE float in the WAV format chunk.
    EXPECT_EQ (header.readShort(), 3) << "IEEE float";
    // The 8-byte chunk header and 16 bytes of basic format fields, which puts this field at byte
    // 36, the extension size.
    header.setPosition (12 + 8 + 16);
    EXPECT_EQ (header.readShort(), 0) << "no extension";

    const auto out = readAudio (dir["out.wav"]);
    ASSERT_TRUE (out.floatingPoint);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (firstDifference (out.channels[(size_t) ch], input[(size_t) ch]), 2205 + 1) << "channel " << ch;
}

TEST (RenderJob, AWavThatMayPassFourGigabytesIsPlannedAsRf64)
{
    // Over 4 GiB of 16-bit mono, in a sparse RF64 file that takes no disk space; only
    // the plan is made, which is what decides.
    TempDirectory dir;
    // 2,300,000,000 samples × 2 bytes = 4.6 × 10^9 bytes, more than 4 GiB (4,294,967,296 bytes).
    writeSparseRf64 (dir["huge.wav"], 2300000000);

    for (const auto& [output, container] : { std::pair { "small.wav", SF_FORMAT_WAV }, std::pair { "huge-out.wav", SF_FORMAT_RF64 } })
    {
        Options options;
        options.inputPath = path (dir[juce::String (output) == "small.wav" ? "small-in.wav" : "huge.wav"]).toStdString();
        options.outputPath = path (dir[output]).toStdString();
        // One stop at 1 s, the only toggle for both inputs.
        options.toggles = { { 1.0, true, "--stop-at 1", {} } };

        if (juce::String (output) == "small.wav")
            writeWav (dir["small-in.wav"], noise (1, 96000), 48000.0, 16);

        PreparedRender render;
        bool interrupted = false;
        // Only planning runs; the container choice and its note are read from the prepared plan.
        const auto problem = prepareRender (options, {}, render, interrupted);
        ASSERT_FALSE (problem.has_value()) << problem->message;
        EXPECT_EQ (render.plan.container, container) << output;
        EXPECT_EQ (render.plan.notes.joinIntoString ("|").contains ("written as RF64"), container == SF_FORMAT_RF64) << output;
    }

    // Neither plan created an output file; only the two inputs remain.
    EXPECT_EQ (dir.entries().joinIntoString (", "), "huge.wav, small-in.wav") << "a plan writes nothing";
}
