#include "StopStartEngine.h"

#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

namespace spinbrake
{

    namespace
    {
        constexpr float ringSeconds = 8.0f;

        // The cross-fades (see stopReplayShare and startLiveShare).
        constexpr float replayFadeInSeconds = 0.003f;            // a stop fades the replay in over its first 3 ms
        constexpr float handOverLength = 0.1f;                   // a restart hands over in its last tenth:
        constexpr float handOverStart = 1.0f - handOverLength;   // across q = 0.9 ... 1,
        constexpr float handOverRate = 1.0f / handOverLength;    // at this share per unit of q

#if defined(__GNUC__) || defined(__clang__)
#define SPINBRAKE_HAS_VECTOR_EXTENSIONS 1
        // Four floats in one register, in the compilers' portable vector notation (SSE on
        // x86-64, NEON on ARM).
        typedef float Float4 __attribute__ ((vector_size (16)));

        // clang-format off
        inline Float4 load4 (const float* p) noexcept       { Float4 v; std::memcpy (&v, p, sizeof (v)); return v; }
        inline void store4 (float* p, Float4 v) noexcept    { std::memcpy (p, &v, sizeof (v)); }
        // clang-format on

        /** Rows r0..r3 in, columns c0..c3 out. */
        inline void transpose (Float4 r0, Float4 r1, Float4 r2, Float4 r3,
                               Float4& c0, Float4& c1, Float4& c2, Float4& c3) noexcept
        {
            const auto t0 = __builtin_shufflevector (r0, r1, 0, 4, 1, 5);
            const auto t1 = __builtin_shufflevector (r2, r3, 0, 4, 1, 5);
            const auto t2 = __builtin_shufflevector (r0, r1, 2, 6, 3, 7);
            const auto t3 = __builtin_shufflevector (r2, r3, 2, 6, 3, 7);
            c0 = __builtin_shufflevector (t0, t1, 0, 1, 4, 5);
            c1 = __builtin_shufflevector (t0, t1, 2, 3, 6, 7);
            c2 = __builtin_shufflevector (t2, t3, 0, 1, 4, 5);
            c3 = __builtin_shufflevector (t2, t3, 2, 3, 6, 7);
        }
#else
#define SPINBRAKE_HAS_VECTOR_EXTENSIONS 0
#endif

        inline float clamp01 (float x) noexcept
        {
            return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
        }

        /** A ramp's shaped progress q: 1 at full speed, 0 at rest. A stop runs it from 1
        down to 0, a start from 0 up to 1. */
        inline float shapedProgress (bool isStopping, float progress) noexcept
        {
            return isStopping ? clamp01 (1.0f - progress) : clamp01 (progress);
        }

    }

    //==============================================================================
    int StopStartEngine::ringLengthForSampleRate (double sampleRate) noexcept
    {
        const auto fs = sampleRate > 1.0 ? sampleRate : 1.0;   // also turns NaN into 1

        if (! (fs <= maxSampleRate))
            return 0;

        return juce::jmax (16, (int) std::ceil (fs * (double) ringSeconds));
    }

    float StopStartEngine::rampGain (float q) noexcept
    {
        // sin (q * pi / 2) for q in 0..1 as an odd polynomial fitted to the sine: within
        // 1.8e-7 of single precision's sin (three steps of its rounding at most), and
        // unlike a call to sin it vectorises across a block. It is exactly 0 at q = 0.
        const auto q2 = q * q;
        return q * (1.5707963f + q2 * (-0.64596337f + q2 * (0.079688482f + q2 * (-0.0046722284f + q2 * 1.5082069e-4f))));
    }

    // clang-format off
    float StopStartEngine::stopSpeed (float q) noexcept   { return q * q; }
    float StopStartEngine::startSpeed (float q) noexcept  { return (3.0f - 2.0f * q) * q * q; }
    // clang-format on

    float StopStartEngine::stopReplayShare (float secondsSinceStop) noexcept
    {
        return clamp01 (secondsSinceStop / replayFadeInSeconds);
    }

    float StopStartEngine::startLiveShare (float q) noexcept
    {
        return clamp01 ((q - handOverStart) * handOverRate);
    }

    StopStartEngine::Mix StopStartEngine::mixAt (State rampState, float progress, float stopTime) noexcept
    {
        const auto isStopping = rampState == stopping;
        const auto gain = rampGain (shapedProgress (isStopping, progress));

        if (isStopping)
        {
            const auto replay = stopReplayShare (stopTime * progress);
            return { 1.0f - replay, replay * gain };
        }

        const auto live = startLiveShare (shapedProgress (false, progress));
        return { live, (1.0f - live) * gain };
    }

    StopStartEngine::Motion StopStartEngine::motionAt (State state, float progress, float stopTime) noexcept
    {
        switch (state)
        {
            case stopping:
            case starting:
            {
                const auto q = shapedProgress (state == stopping, progress);
                const auto mix = mixAt (state, progress, stopTime);
                return { state == stopping ? stopSpeed (q) : startSpeed (q), mix.live + mix.replay, mix.live };
            }
            case stopped: return { 0.0f, 0.0f, 0.0f };
            case idle:    break;
        }

        return {};
    }

    void StopStartEngine::prepare (double sampleRate, int numOutputChannels)
    {
        const auto fs = sampleRate > 1.0 ? sampleRate : 1.0;
        const auto length = ringLengthForSampleRate (fs);

        currentSampleRate = fs;
        numChannels = numOutputChannels >= 2 ? 2 : 1;
        ringLength = 0;

        try
        {
            for (auto& ring : ringBuffers)
                ring.assign ((size_t) length, 0.0f);

            ringLength = length;
        }
        catch (const std::bad_alloc&)
        {
            // Without its rings the engine cannot run; it then passes the audio through
            // rather than take the host down.
            for (auto& ring : ringBuffers)
                std::vector<float>().swap (ring);
        }

        resetEngineState();
    }

    void StopStartEngine::resetEngineState() noexcept
    {
        writeIndex = 0;
        readPosition = 0.0;
        rampProgress = 0.0f;
        lastTransportOn = false;
        engineState = idle;
    }

    void StopStartEngine::clear() noexcept
    {
        for (auto& ring : ringBuffers)
            std::fill (ring.begin(), ring.end(), 0.0f);

        resetEngineState();
    }

    void StopStartEngine::recordIntoRings (const juce::AudioBuffer<float>& buffer, int start,
                                           int numSamples, int channels) noexcept
    {
        // Block copies up to the end of the ring, then on from its start. A block can be
        // longer than the ring itself (a host may send more than it announced, and at very
        // low rates the ring is short): it then wraps more than once, leaving the ring
        // exactly as writing sample by sample would.
        while (numSamples > 0)
        {
            const auto count = juce::jmin (numSamples, ringLength - writeIndex);

            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::copy (ringBuffers[(size_t) ch].data() + writeIndex,
                                                   buffer.getReadPointer (ch, start), count);

            start += count;
            numSamples -= count;
            writeIndex += count;

            if (writeIndex >= ringLength)
                writeIndex = 0;
        }
    }

    // The three passes over a chunk of a ramp, in the order renderRamp (below) runs them;
    // inlined into it, where the compiler sees that the chunk's arrays and the output
    // never overlap.
    template <bool isStopping>
    forcedinline int StopStartEngine::advanceRamp (RampChunk& chunk, int todo, float progressStep) noexcept
    {
        // The recurrences: the progress, accumulated in single precision, and the read
        // position, in double precision, for every sample until the ramp completes or
        // the chunk ends; with the work that hides in the shadow of their latency, each
        // sample's tap and fraction. Returns how many samples the ramp renders.
        const auto length = (double) ringLength;
        int m = 0;
        auto p = rampProgress;
        auto position = readPosition;

        const auto advance = [&] (auto checked) noexcept {
            const auto q = shapedProgress (isStopping, p);
            const auto i = (int) position;

            chunk.progress[m] = p;
            chunk.tap[m] = i;
            chunk.fraction[m] = (float) (position - i);

            position += (double) (isStopping ? stopSpeed (q) : startSpeed (q));
            p += progressStep;
            ++m;

            if constexpr (decltype (checked)::value)
            {
                if (position >= length)
                    position -= length;

                if (p >= 1.0f)
                {
                    engineState = isStopping ? stopped : idle;
                    p = isStopping ? 1.0f : 0.0f;
                    return false;
                }
            }

            return true;
        };

        // The head moves at most one sample per sample, and the progress by one step
        // (give or take its rounding): most chunks can neither wrap nor complete, and
        // run without testing for either.
        if (position + todo + 1.0 < length && p + (float) todo * progressStep + 1.0e-3f < 1.0f)
        {
            while (m < todo)
                advance (std::false_type {});
        }
        else
        {
            while (m < todo && advance (std::true_type {})) {}
        }

        rampProgress = p;
        readPosition = position;
        return m;
    }

    template <bool isStopping>
    forcedinline void StopStartEngine::weighChunk (RampChunk& chunk, int m) const noexcept
    {
        // Per sample, shared by the channels: the live input's weight and the four
        // Catmull-Rom tap weights, each already scaled by the replay's share (mixAt).
        // Both cross-fades move one way with the progress, so a chunk whose first sample
        // has the stop's fade-in complete, or whose last has the start's hand-over not yet
        // begun, is all replay, without working out the cross-fade per sample.
        const auto state = isStopping ? stopping : starting;
        const auto stopTime = stopTimeSeconds;

        const auto weigh = [&] (auto allReplay) noexcept {
            for (int j = 0; j < m; ++j)
            {
                const auto mix = decltype (allReplay)::value ? Mix { 0.0f, rampGain (shapedProgress (isStopping, chunk.progress[j])) }
                                                             : mixAt (state, chunk.progress[j], stopTime);
                chunk.live[j] = mix.live;

                const auto t = chunk.fraction[j];
                const auto t2 = t * t, t3 = t2 * t;
                chunk.w0[j] = mix.replay * (-0.5f * t3 + t2 - 0.5f * t);
                chunk.w1[j] = mix.replay * (1.5f * t3 - 2.5f * t2 + 1.0f);
                chunk.w2[j] = mix.replay * (-1.5f * t3 + 2.0f * t2 + 0.5f * t);
                chunk.w3[j] = mix.replay * (0.5f * t3 - 0.5f * t2);
            }
        };

        if (mixAt (state, chunk.progress[isStopping ? 0 : m - 1], stopTime).live <= 0.0f)
            weigh (std::true_type {});
        else
            weigh (std::false_type {});
    }

    forcedinline void StopStartEngine::mixTaps (const RampChunk& chunk, int m, juce::AudioBuffer<float>& buffer,
                                                int start, int channels) const noexcept
    {
        // Per channel, each output sample is the live input at its weight plus four ring
        // samples against the tap weights. Away from the ring's ends a sample's four taps
        // are contiguous; near them each index wraps on its own.
        const auto taps = [&] (const float* ring, int j) noexcept {
            const auto i = chunk.tap[j];

            if (i >= 1 && i + 2 < ringLength)
            {
                const auto* r = ring + (i - 1);
                return chunk.w0[j] * r[0] + chunk.w1[j] * r[1] + chunk.w2[j] * r[2] + chunk.w3[j] * r[3];
            }

            return chunk.w0[j] * ring[i >= 1 ? i - 1 : i - 1 + ringLength]
                 + chunk.w1[j] * ring[i]
                 + chunk.w2[j] * ring[i + 1 < ringLength ? i + 1 : i + 1 - ringLength]
                 + chunk.w3[j] * ring[i + 2 < ringLength ? i + 2 : i + 2 - ringLength];
        };

        int j = 0;

#if SPINBRAKE_HAS_VECTOR_EXTENSIONS
        // Four samples at a time: each sample's taps are one unaligned load; a 4 x 4
        // transpose turns them into one vector per tap, which meets the weights in the
        // same order of operations as the scalar sum. With floating-point contraction
        // off (src/engine/CMakeLists.txt) both round every product and sum as written,
        // so the result is the same.
        for (; j + 4 <= m; j += 4)
        {
            const auto* t = chunk.tap + j;
            if (juce::jmin (t[0], t[1], t[2], t[3]) < 1 || juce::jmax (t[0], t[1], t[2], t[3]) + 2 >= ringLength)
                break;

            const auto W0 = load4 (chunk.w0 + j), W1 = load4 (chunk.w1 + j), W2 = load4 (chunk.w2 + j), W3 = load4 (chunk.w3 + j);
            const auto L = load4 (chunk.live + j);

            for (int ch = 0; ch < channels; ++ch)
            {
                const auto* ring = ringBuffers[(size_t) ch].data();
                auto* out = buffer.getWritePointer (ch, start + j);
                Float4 c0, c1, c2, c3;
                transpose (load4 (ring + (t[0] - 1)), load4 (ring + (t[1] - 1)), load4 (ring + (t[2] - 1)), load4 (ring + (t[3] - 1)),
                           c0, c1, c2, c3);
                store4 (out, L * load4 (out) + (W0 * c0 + W1 * c1 + W2 * c2 + W3 * c3));
            }
        }
#endif

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* ring = ringBuffers[(size_t) ch].data();
            auto* out = buffer.getWritePointer (ch, start);

            for (int k = j; k < m; ++k)
                out[k] = chunk.live[k] * out[k] + taps (ring, k);
        }
    }

    template <bool isStopping>
    int StopStartEngine::renderRamp (juce::AudioBuffer<float>& buffer, int numSamples, int channels,
                                     float progressStep) noexcept
    {
        // A ramp is rendered in three passes over a chunk of samples, so that the only
        // sequential work is the two recurrences that must stay sequential (advanceRamp);
        // the weights (weighChunk) and the sums over the ring (mixTaps) then run across
        // the chunk, vectorised.
        // The chunk has been recorded into the rings before it is rendered. That is safe
        // because a sample's read never reaches beyond the slot just written: the head
        // runs at most at normal speed and starts two samples behind. Chunks are kept
        // short against the ring, so a chunk's recording never reaches the slots that
        // lagging reads (at most about six seconds behind) still need.
        const auto chunkLength = juce::jlimit (1, RampChunk::maxLength, ringLength / 8);
        RampChunk chunk;
        int done = 0;

        while (done < numSamples && engineState == (isStopping ? stopping : starting))
        {
            const auto todo = juce::jmin (chunkLength, numSamples - done);
            recordIntoRings (buffer, done, todo, channels);

            const auto rendered = advanceRamp<isStopping> (chunk, todo, progressStep);
            weighChunk<isStopping> (chunk, rendered);
            mixTaps (chunk, rendered, buffer, done, channels);
            done += rendered;

            // A ramp that completed part-way through the chunk leaves the rest of the chunk
            // recorded already: it runs here, in the state the ramp completed into (silence
            // after a stop, the untouched input after a start), so that no sample is
            // recorded twice.
            if (rendered < todo)
            {
                if (isStopping)
                    for (int ch = 0; ch < channels; ++ch)
                        juce::FloatVectorOperations::clear (buffer.getWritePointer (ch, done), todo - rendered);

                done += todo - rendered;
            }
        }

        return done;
    }

    void StopStartEngine::process (juce::AudioBuffer<float>& buffer, const BlockSettings& settings) noexcept
    {
        const auto numSamples = buffer.getNumSamples();
        const auto channels = buffer.getNumChannels();

        // The cached times are kept even for a block that is skipped.
        stopTimeSeconds = settings.stopTimeSeconds;
        startTimeSeconds = settings.startTimeSeconds;
        const auto transportOn = settings.transportOn;

        if (ringLength <= 0 || numSamples <= 0)
            return;

        if (transportOn != lastTransportOn)
        {
            const auto anchor = (double) ((writeIndex + ringLength - 2) % ringLength);

            if (transportOn)
            {
                engineState = stopping;
                readPosition = anchor;
            }
            else
            {
                if (engineState == stopped)
                    readPosition = anchor;

                engineState = starting;
            }

            rampProgress = 0.0f;
            lastTransportOn = transportOn;
        }

        const auto n = juce::jmin (channels, numChannels);
        const auto fs = (float) currentSampleRate;
        const auto step = 1.0f / juce::jmax ((engineState == starting ? startTimeSeconds : stopTimeSeconds) * fs, 1.0f);

        // A ramp may complete part-way through the block; the rest of the block then runs
        // in the state it completed into.
        auto done = 0;
        if (engineState == stopping)
            done = renderRamp<true> (buffer, numSamples, n, step);
        else if (engineState == starting)
            done = renderRamp<false> (buffer, numSamples, n, step);

        if (done < numSamples)
        {
            recordIntoRings (buffer, done, numSamples - done, n);

            if (engineState == stopped)
                for (int ch = 0; ch < n; ++ch)
                    juce::FloatVectorOperations::clear (buffer.getWritePointer (ch, done), numSamples - done);
        }
    }

}   // namespace spinbrake
