/*
 * Synthesises the demo groove into a stereo buffer and serves it as an input source. synthesise()
 * clears an 8-second, two-channel mix at the demo rate and adds drums, chords and bass in that
 * order. Each part is built from many short events, which addEvent sums into the mix sample by
 * sample; the mix is then saturated and its peak normalised. The drums take all their noise from
 * one fixed-seed generator in a fixed order, which is what makes every run identical. DemoInput
 * calls synthesise() once when it is constructed, and read() copies from that buffer.
 */
#include "DemoSignal.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace spinbrake::render::demo
{
    namespace
    {
        constexpr double twoPi = 6.283185307179586;
        constexpr double tempo = 120.0;                      // beats per minute
        // At 120 beats per minute a beat lasts 0.5 s and a sixteenth 0.125 s, so the 8-second demo
        // holds 64 steps, or four bars of 2 s.
        constexpr double stepSeconds = 60.0 / tempo / 4.0;   // a sixteenth note
        constexpr int stepsPerBar = 16;

        /** Small deterministic noise source (xorshift32), so the demo is the same everywhere. */
        struct Noise
        {
            std::uint32_t state;

            // Shifts the 32-bit state three times, then keeps its top 24 bits. Those range from 0
            // to 16777215, and dividing by 8388608 gives 0 up to just under 2, so the result lies
            // in [-1, 1). A zero state would stay zero forever, so the seed must not be zero.
            float next() noexcept
            {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                return (float) (state >> 8) / (float) (1u << 23) - 1.0f;
            }
        };

        double midiToHz (int note) noexcept
        {
            // Equal temperament around A4, with a factor of 2^(1/12) per semitone: note 69 gives
            // 440 Hz, 57 gives 220 Hz and 33 gives 55 Hz.
            return 440.0 * std::pow (2.0, (note - 69) / 12.0);
        }

        /** Adds a mono event to the stereo mix at `startSeconds`, with left and right gains. */
        template <typename Voice>
        void addEvent (juce::AudioBuffer<float>& mix, double startSeconds, double lengthSeconds,
                       float leftGain, float rightGain, Voice&& voice)
        {
            // Start and length are rounded to whole samples. The voice is called once per sample
            // with the time since the event began, so a stateful voice advances exactly count
            // times, or fewer when the event runs past the end of the mix and is cut there. The
            // mix needs two channels.
            const auto first = (int) std::lround (startSeconds * sampleRate);
            const auto count = (int) std::lround (lengthSeconds * sampleRate);
            auto* left = mix.getWritePointer (0);
            auto* right = mix.getWritePointer (1);

            for (int i = 0; i < count && first + i < mix.getNumSamples(); ++i)
            {
                const auto value = voice ((double) i / sampleRate);
                left[first + i] += leftGain * value;
                right[first + i] += rightGain * value;
            }
        }

        /** A naive sawtooth softened by two one-pole low-passes: bright enough to sound
            like an analogue voice, dull enough not to alias audibly. */
        struct SoftSaw
        {
            double phase = 0.0, increment = 0.0;
            float lowA = 0.0f, lowB = 0.0f, coefficient = 0.0f;

            // The coefficient is that of a one-pole low-pass at cutoffHz, 1 − e^(−2π·fc/fs); at
            // 2400 Hz and 48 kHz it is about 0.27. Both poles use it.
            SoftSaw (double hz, double cutoffHz, double startPhase)
                : phase (startPhase), increment (hz / sampleRate),
                  coefficient ((float) (1.0 - std::exp (-twoPi * cutoffHz / sampleRate))) {}

            float next() noexcept
            {
                // The phase stays in [0, 1), so the raw ramp runs from −1 to just under 1;
                // wrapping with floor keeps it in range after every step.
                const auto raw = (float) (2.0 * phase - 1.0);
                phase += increment;
                phase -= std::floor (phase);
                lowA += coefficient * (raw - lowA);
                lowB += coefficient * (lowA - lowB);
                return lowB;
            }
        };

        void addDrums (juce::AudioBuffer<float>& mix, Noise& noise)
        {
            // One bar of sixteenths: kick, snare and hi-hat patterns.
            // clang-format off
            constexpr std::array<int, stepsPerBar> kick  { 1,0,0,0, 0,0,0,1, 1,0,1,0, 0,0,0,0 };
            constexpr std::array<int, stepsPerBar> snare { 0,0,0,0, 1,0,0,0, 0,0,0,0, 1,0,0,1 };
            constexpr std::array<int, stepsPerBar> hat   { 2,1,2,1, 2,1,2,1, 2,1,2,1, 2,1,3,1 };  // 1 ghost, 2 closed, 3 open
            // clang-format on

            const auto numSteps = (int) (lengthSeconds / stepSeconds);

            for (int step = 0; step < numSteps; ++step)
            {
                const auto at = step * stepSeconds;
                const auto inBar = (size_t) (step % stepsPerBar);

                if (kick[inBar] != 0)
                {
                    // The kick's pitch falls from 158 Hz towards 48 Hz, so its phase is summed
                    // sample by sample; that way the instantaneous frequency follows hz, which
                    // sin(2π·hz·t) with a changing hz would not.
                    double phase = 0.0;
                    addEvent (mix, at, 0.45, 0.9f, 0.9f, [&phase, &noise] (double t) {
                        const auto hz = 48.0 + 110.0 * std::exp (-t / 0.035);
                        phase += twoPi * hz / sampleRate;
                        const auto body = std::sin (phase) * std::exp (-t / 0.16);
                        // Every drum voice draws from the one shared generator, in the order the
                        // events are added and sample by sample within each event. Adding,
                        // removing or reordering an event therefore changes all the noise that
                        // comes after it.
                        const auto click = 0.25 * noise.next() * std::exp (-t / 0.0015);
                        return (float) (body + click);
                    });
                }

                if (snare[inBar] != 0)
                {
                    const auto level = inBar == 15 ? 0.35f : 1.0f;   // a ghost note before the bar line
                    float previous = 0.0f;

                    addEvent (mix, at, 0.3, 0.50f * level, 0.45f * level, [&previous, &noise] (double t) {
                        const auto white = noise.next();
                        const auto bright = white - 0.6f * previous;   // tilt the noise upwards
                        previous = white;
                        const auto tone = std::sin (twoPi * 186.0 * t) * std::exp (-t / 0.05);
                        return (float) (0.55 * bright * std::exp (-t / 0.09) + 0.45 * tone);
                    });
                }

                if (hat[inBar] != 0)
                {
                    const auto kind = hat[inBar];
                    // An open hat (kind 3) decays five times more slowly than the closed and ghost
                    // hits. The event lasts six decay constants, by which point the envelope has
                    // fallen to e^−6, about 0.25 %, so little is lost where it is cut.
                    const auto decay = kind == 3 ? 0.11 : 0.022;
                    const auto level = kind == 1 ? 0.09f : 0.16f;
                    float previous = 0.0f;

                    addEvent (mix, at, decay * 6.0, level * 0.55f, level, [&previous, &noise, decay] (double t) {
                        const auto white = noise.next();
                        const auto high = white - previous;   // first difference: a crude high-pass
                        previous = white;
                        return (float) (high * std::exp (-t / decay));
                    });
                }
            }
        }

        void addChords (juce::AudioBuffer<float>& mix)
        {
            // A minor, F major, C major, G major: one bar each, voice-led around middle C.
            constexpr std::array<std::array<int, 3>, 4> chords { { { 57, 60, 64 }, { 57, 60, 65 }, { 55, 60, 64 }, { 55, 59, 62 } } };
            // A bar lasts 2 s and a beat 0.5 s, so the 8-second demo gets four bars, one per
            // chord.
            constexpr double barSeconds = stepSeconds * stepsPerBar;
            constexpr double beatSeconds = stepSeconds * 4.0;
            const auto numBars = (int) (lengthSeconds / barSeconds);

            for (int bar = 0; bar < numBars; ++bar)
            {
                const auto& chord = chords[(size_t) (bar % 4)];

                for (size_t v = 0; v < chord.size(); ++v)
                {
                    const auto hz = midiToHz (chord[v]);
                    const auto cents = 0.0045;   // about 8 cents of detune either side

                    // Two detuned saws, one to each side, and a centred triangle.
                    SoftSaw low (hz * (1.0 - cents), 2400.0, 0.13 * (double) v);
                    // The start phases depend on the voice index, here and for the low saw above,
                    // so the saws of a chord do not begin in step. The low saw is panned mostly
                    // left (0.085 left, 0.015 right), and the high saw is its mirror.
                    SoftSaw high (hz * (1.0 + cents), 2400.0, 0.57 + 0.21 * (double) v);
                    double trianglePhase = 0.0;

                    // The envelope is a function of the time since the bar began. It rises over 30
                    // ms, fades over the bar's last 50 ms, and dips to 0.55 at each beat,
                    // recovering with a 90 ms time constant.
                    auto envelope = [] (double t) {
                        const auto attack = juce::jmin (1.0, t / 0.03);
                        const auto release = juce::jlimit (0.0, 1.0, (barSeconds - t) / 0.05);
                        // Duck under each kick, the way a side-chained pad breathes with the beat.
                        const auto sinceBeat = std::fmod (t, beatSeconds);
                        const auto pump = 1.0 - 0.45 * std::exp (-sinceBeat / 0.09);
                        return attack * release * pump;
                    };

                    // Each voice is its own event, so each saw is advanced only by its own event's
                    // loop, once per sample of the bar.
                    addEvent (mix, bar * barSeconds, barSeconds, 0.085f, 0.015f,
                              [&low, &envelope] (double t) { return (float) envelope (t) * low.next(); });
                    addEvent (mix, bar * barSeconds, barSeconds, 0.015f, 0.085f,
                              [&high, &envelope] (double t) { return (float) envelope (t) * high.next(); });
                    const auto triangleVoice = [&trianglePhase, &envelope, hz] (double t) {
                        trianglePhase += hz / sampleRate;
                        trianglePhase -= std::floor (trianglePhase);
                        const auto triangle = 4.0 * std::abs (trianglePhase - 0.5) - 1.0;
                        return (float) (envelope (t) * triangle);
                    };
                    addEvent (mix, bar * barSeconds, barSeconds, 0.05f, 0.05f, triangleVoice);
                }
            }
        }

        void addBass (juce::AudioBuffer<float>& mix)
        {
            constexpr std::array<int, 4> roots { 45, 41, 48, 43 };   // A2, F2, C3, G2
            // Eighth notes, with an octave jump and a rest for some movement.
            constexpr std::array<int, 8> pattern { 0, 0, 12, 0, -1, 0, 12, 7 };
            constexpr double eighth = stepSeconds * 2.0;
            const auto numEighths = (int) (lengthSeconds / eighth);

            for (int n = 0; n < numEighths; ++n)
            {
                // A −1 in the pattern marks the rest. The −12 below drops every note an octave: at
                // n = 0 the root 45 gives note 33 (55 Hz), and at n = 2 the +12 gives note 45.
                const auto interval = pattern[(size_t) (n % 8)];

                if (interval < 0)
                    continue;

                const auto note = roots[(size_t) ((n / 16) % 4)] + interval - 12;
                const auto hz = midiToHz (note);
                SoftSaw saw (hz, 420.0, 0.0);
                double subPhase = 0.0;

                addEvent (mix, n * eighth, eighth * 0.92, 0.5f, 0.5f, [&saw, &subPhase, hz] (double t) {
                    subPhase += twoPi * hz / sampleRate;
                    // The note rises over 4 ms and decays from 1 towards 0.55 with an 80 ms time
                    // constant. It fades over the 10 ms before it ends at 92 % of an eighth, which
                    // leaves a short gap before the next note.
                    const auto envelope = juce::jmin (1.0, t / 0.004) * (0.55 + 0.45 * std::exp (-t / 0.08))
                                        * juce::jlimit (0.0, 1.0, (eighth * 0.92 - t) / 0.01);
                    return (float) (envelope * (0.7 * saw.next() + 0.5 * std::sin (subPhase)));
                });
            }
        }
    }

    juce::AudioBuffer<float> synthesise()
    {
        // 8 s at 48 kHz is 384000 samples per channel.
        const auto numSamples = (int) std::lround (lengthSeconds * sampleRate);
        juce::AudioBuffer<float> mix (2, numSamples);
        mix.clear();

        Noise noise { 0x5eed1234u };
        // The buffer has to be cleared first because every event adds into it. Only the drums use
        // the noise source, so the order of chords and bass does not change the noise.
        addDrums (mix, noise);
        addChords (mix);
        addBass (mix);

        // Gentle bus saturation, then normalise the peak to -1 dBFS.
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* data = mix.getWritePointer (ch);

            // tanh keeps every sample inside (−1, 1) and rounds off the peaks where the voices
            // pile up.
            for (int i = 0; i < numSamples; ++i)
                data[i] = std::tanh (1.2f * data[i]);
        }

        // The peak is taken over both channels. −1 dBFS is a gain of about 0.891, so a peak of
        // 0.95 is scaled by about 0.938. A silent mix is left as it is rather than divided by
        // zero.
        const auto peak = mix.getMagnitude (0, numSamples);

        if (peak > 0.0f)
            mix.applyGain (juce::Decibels::decibelsToGain (-1.0f) / peak);

        return mix;
    }
}

namespace spinbrake::render::demo
{
    namespace
    {
        // Holds the whole synthesised groove in memory, and describes it through the base's format
        // fields as 24-bit stereo WAV at the demo rate.
        class DemoInput final : public InputSource
        {
        public:
            DemoInput() : signal (synthesise())
            {
                formatName = "WAV";
                sampleRate = demo::sampleRate;
                numChannels = signal.getNumChannels();
                length = signal.getNumSamples();
                bits = 24;   // the groove peaks below full scale
            }

            bool read (juce::AudioBuffer<float>& stereo, juce::int64 position, int numSamples) override
            {
                // Both output channels are filled; with a single-channel signal, channel 0 would
                // be copied to both.
                for (int ch = 0; ch < 2; ++ch)
                    stereo.copyFrom (ch, 0, signal, juce::jmin (ch, numChannels - 1), (int) position, numSamples);

                return true;
            }

        private:
            juce::AudioBuffer<float> signal;
        };
    }

    // Each call builds a new source, and so synthesises the groove again.
    std::unique_ptr<InputSource> open()
    {
        return std::make_unique<DemoInput>();
    }
}
