#pragma once

#include "StopStartEngine.h"

#include <cmath>
#include <cstdint>
#include <vector>

/*  A deliberately plain, sample-by-sample model of the stop/start engine, written
    for clarity and not for speed. The tests hold the plug-in's engine to it: every
    output sample must match, whatever the block size, sample rate or automation.

    It computes a sample in one of two orders of arithmetic. The literal one writes
    the formulas as they read: the gain as a call to sin, the Catmull-Rom cubic in
    Horner form, the replay scaled by the gain and then mixed with the live input.
    The engine instead takes the gain from a polynomial (spinbrake::StopStartEngine::rampGain)
    and folds gain and mix into the four tap weights before they meet the ring, so
    the two round differently (by up to about 1.4e-6 on full-scale noise, see
    LockStep::literalTolerance). In the engine's order the model does the same
    operations on the same values in the same order as the engine, and so gives
    exactly the same samples: a difference there is a fault, never rounding. (Like
    the engine's own vector path, which must equal its scalar path, this relies on
    every product and sum being rounded as written. Compilers fuse a multiply and an
    add into one rounding wherever the processor can, ARM64 among them, unless told
    not to: the engine library and the test kit that compiles this model are built
    with floating-point contraction off, see src/engine/CMakeLists.txt.) */
struct ReferenceEngine
{
    enum State
    {
        idle,
        stopping,
        stopped,
        starting
    };
    enum class Arithmetic
    {
        literal,
        engineOrder
    };

    explicit ReferenceEngine (Arithmetic order = Arithmetic::literal) : arithmetic (order) {}

    Arithmetic arithmetic;

    std::vector<float> ring[2];
    int length = 0, write = 0, channels = 2;
    double read = 0.0, rate = 44100.0;
    float progress = 0.0f, stopSeconds = 0.75f, startSeconds = 0.3f;
    bool lastOn = false;
    State state = idle;

    void prepare (double sampleRate, int numChannels)
    {
        rate = sampleRate > 1.0 ? sampleRate : 1.0;
        channels = numChannels >= 2 ? 2 : 1;
        length = (int) std::ceil (rate * 8.0);
        if (length < 16) length = 16;
        for (auto& r : ring)
            r.assign ((size_t) length, 0.0f);
        write = 0;
        read = 0.0;
        progress = 0.0f;
        lastOn = false;
        state = idle;
    }

    static float clamp01 (float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

    /** One output sample: the live input `dry` at `dryShare`, the replay around the
        read head at `wetShare` times the gain. */
    float mix (int ch, float dry, float dryShare, float wetShare, float gain) const
    {
        const auto& r = ring[ch];
        const int i = (int) read;
        const float t = (float) (read - i);
        auto at = [&] (int index) { return r[(size_t) (((index % length) + length) % length)]; };
        const float r0 = at (i - 1), r1 = at (i), r2 = at (i + 1), r3 = at (i + 2);

        if (arithmetic == Arithmetic::engineOrder)
        {
            const float share = wetShare * gain;
            const float t2 = t * t, t3 = t2 * t;
            const float w0 = share * (-0.5f * t3 + t2 - 0.5f * t);
            const float w1 = share * (1.5f * t3 - 2.5f * t2 + 1.0f);
            const float w2 = share * (-1.5f * t3 + 2.0f * t2 + 0.5f * t);
            const float w3 = share * (0.5f * t3 - 0.5f * t2);
            return dryShare * dry + (w0 * r0 + w1 * r1 + w2 * r2 + w3 * r3);
        }

        const float k3 = -0.5f * r0 + 1.5f * r1 - 1.5f * r2 + 0.5f * r3;
        const float k2 = r0 - 2.5f * r1 + 2.0f * r2 - 0.5f * r3;
        const float k1 = -0.5f * r0 + 0.5f * r2;
        const float wet = (((k3 * t + k2) * t + k1) * t + r1) * gain;
        return dry * dryShare + wet * wetShare;
    }

    float gainAt (float q) const
    {
        return arithmetic == Arithmetic::engineOrder ? spinbrake::StopStartEngine::rampGain (q) : std::sin (q * 1.5707964f);
    }

    /** One block: data[ch][k] for ch < numChannels, processed in place. */
    void process (float* const* data, int numChannels, int numSamples, float stopTime, float startTime, bool on)
    {
        stopSeconds = stopTime;
        startSeconds = startTime;

        if (length <= 0 || numSamples <= 0)
            return;

        if (on != lastOn)
        {
            const double anchor = (double) ((write + length - 2) % length);
            if (on)
            {
                state = stopping;
                read = anchor;
            }
            else
            {
                if (state == stopped) read = anchor;
                state = starting;
            }
            progress = 0.0f;
            lastOn = on;
        }

        const int n = numChannels < channels ? numChannels : channels;
        const float fs = (float) rate;
        const float stopStep = 1.0f / std::fmax (stopSeconds * fs, 1.0f);
        const float startStep = 1.0f / std::fmax (startSeconds * fs, 1.0f);

        for (int k = 0; k < numSamples; ++k)
        {
            float dry[2] = {};
            for (int ch = 0; ch < n; ++ch)
            {
                dry[ch] = data[ch][k];
                ring[ch][(size_t) write] = dry[ch];
            }

            if (state == stopping)
            {
                const float p = progress;
                const float q = clamp01 (1.0f - p);
                const float v = q * q;
                const float u = clamp01 (stopSeconds * p / 0.003f);
                for (int ch = 0; ch < n; ++ch)
                    data[ch][k] = mix (ch, dry[ch], 1.0f - u, u, gainAt (q));
                read += (double) v;
                if (read >= length) read -= length;
                progress = p + stopStep;
                if (progress >= 1.0f)
                {
                    state = stopped;
                    progress = 1.0f;
                }
            }
            else if (state == starting)
            {
                const float p = progress;
                const float q = clamp01 (p);
                const float v = (3.0f - 2.0f * q) * q * q;
                const float s = clamp01 ((q - 0.9f) * 10.0f);
                for (int ch = 0; ch < n; ++ch)
                    data[ch][k] = mix (ch, dry[ch], s, 1.0f - s, gainAt (q));
                read += (double) v;
                if (read >= length) read -= length;
                progress = p + startStep;
                if (progress >= 1.0f)
                {
                    state = idle;
                    progress = 0.0f;
                }
            }
            else if (state == stopped)
            {
                for (int ch = 0; ch < n; ++ch)
                    data[ch][k] = 0.0f;
            }

            if (++write >= length)
                write = 0;
        }
    }
};
