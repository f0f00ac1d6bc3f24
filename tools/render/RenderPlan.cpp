/*
 * Turns command-line options into a checked RenderPlan and a PreparedRender before any audio
 * moves. A Planner runs fixed steps: it sets the times on a fresh processor, resolves the output
 * and plot, opens the input or demo, refuses overlapping destinations, chooses the output's depth,
 * channels and container, and places the toggles on samples. Every step writes into the shared
 * plan and render, and later steps read what earlier ones filled in, such as the format from
 * resolveOutputs and the rate and length from openSource. prepareRender runs the steps in order,
 * stops at the first problem or interruption, and then releases what was staged.
 */
#include "RenderPlan.h"

#include "DemoSignal.h"
#include "DurationOption.h"
#include "InputFile.h"
#include "OptionParsing.h"
#include "Parameters.h"

#include <cmath>

namespace spinbrake::render
{
    // Three decimals, so 2.5 gives "2.500 s".
    juce::String secondsText (double seconds)
    {
        return juce::String (seconds, 3) + " s";
    }

    namespace
    {
        /** Room for a header, beyond the audio, when judging a file's size. */
        constexpr juce::int64 headerAllowance = 1 << 16;

        /** The output's bit depth when none is asked for: the input's sample format where
            the output's format has it, so that nothing is lost or clipped on the way. A
            floating-point input stays floating point (32-bit WAV), since its samples may
            lie beyond full scale; an integer one keeps its depth, at least 16 bits. */
        int defaultBitDepth (const AudioFormat& format, int inputBits, bool inputFloatingPoint)
        {
            // Floating-point input wants 32 bits; integer input keeps its depth but at least 16,
            // so 8-bit input wants 16 and 24-bit wants 24.
            const auto wanted = inputFloatingPoint ? 32 : juce::jmax (16, inputBits);

            // The first listed depth that reaches the wanted one; 32 counts only where the format
            // stores floats there.
            for (const auto depth : format.bits)
                if (depth >= wanted && (depth < 32 || format.floatAt32))
                    return depth;

            // When no listed depth fits, the last one is used; format.bits must not be empty.
            return format.bits.back();
        }

        // Holds references to the options, the render and its plan. outputIsStream is set by
        // resolveOutputs and read by checkDestinations, so that order is required.
        class Planner
        {
        public:
            Planner (const Options& o, PreparedRender& r) : options (o), render (r), plan (r.plan) {}

            std::optional<Problem> applyTimes()
            {
                // Each call makes a new processor, whose parameter state receives the times and is
                // read back below.
                render.processor = std::make_unique<SPINbrakeAudioProcessor>();
                auto& state = render.processor->parameters;

                // The demo stops at its own pace unless told otherwise.
                const auto demoStop = options.demo && ! options.stopTime;
                // The demo without --stop-time uses its own stop time, with the text given two
                // decimals for messages.
                const auto stopTime = demoStop ? std::optional<float> (demo::stopTimeSeconds) : options.stopTime;
                const auto stopTimeText = demoStop ? juce::String (demo::stopTimeSeconds, 2) : options.stopTimeText;

                for (const auto& [id, option, seconds, typed] : { std::tuple { parameters::stopTime, "--stop-time", stopTime, stopTimeText },
                                                                  std::tuple { parameters::startTime, "--start-time", options.startTime, options.startTimeText } })
                {
                    // A refused duration becomes a usage problem naming the option and the value
                    // as typed; accepted ones may add notes.
                    if (seconds)
                        if (auto refused = tools::setDuration (state, id, *seconds, juce::String (option) + " " + typed, plan.notes))
                            return Problem { exitUsage, *refused };
                }

                // Read back from the state rather than from the options, so the plan holds what
                // the engine will run with after setDuration.
                plan.stopTime = state.getRawParameterValue (parameters::stopTime)->load();
                plan.startTime = state.getRawParameterValue (parameters::startTime)->load();
                plan.blockSize = options.blockSize;
                plan.dither = ! options.noDither;
                return {};
            }

            /** Where the output and the plot go, and in which format; a depth the format
                does not have is refused here, once. */
            std::optional<Problem> resolveOutputs()
            {
                OutputTarget target;

                // On a problem nothing from the target reaches the plan or the render.
                if (auto problem = resolveOutput (options.outputPath, target))
                    return problem;

                plan.format = target.format;
                plan.outputName = target.name;
                outputIsStream = target.isStream;
                // The render now owns the destination; prepareRender releases it if a later step
                // fails.
                render.output = std::move (target.destination);

                const auto& depths = plan.format->bits;

                // An explicit --bits must be one of the format's depths, so an unlisted depth such
                // as 12 is refused with the list of allowed depths.
                if (options.bits && std::find (depths.begin(), depths.end(), *options.bits) == depths.end())
                    return Problem { exitUsage, "--bits " + juce::String (*options.bits) + ": " + plan.format->name
                                                    + " files can be written with " + listOfBits (*plan.format) + " bits" };

                if (auto problem = resolvePlot (options.plotPath, render.plot))
                    return problem;

                // Everything after the last '/'; with no slash, npos + 1 wraps to 0 and the whole
                // path is kept, and an empty path gives an empty name.
                plan.plotName = tools::printable (options.plotPath.substr (options.plotPath.find_last_of ('/') + 1));
                return {};
            }

            std::optional<Problem> openSource (const std::function<bool()>& shouldStop, bool& interrupted)
            {
                std::optional<Problem> problem;

                if (options.demo)
                    render.input = demo::open();
                else
                    render.input = openInput (options.inputPath, shouldStop, problem, interrupted);

                // Interrupted returns no problem, so callers must also check interrupted.
                if (problem || interrupted)
                    return problem;

                const auto& input = *render.input;
                plan.inputName = options.demo             ? juce::String (demo::inputName)
                               : options.inputPath == "-" ? juce::String ("standard input")
                                                          : tools::printable (options.inputPath.substr (options.inputPath.find_last_of ('/') + 1));
                plan.sampleRate = input.sampleRate;
                plan.inputChannels = input.numChannels;
                plan.inputSamples = input.length;
                plan.inputBits = input.bits;
                plan.inputFloatingPoint = input.floatingPoint;
                plan.warnings.addArray (input.warnings);
                // Tail seconds times rate, rounded up: 0.5 s at 44100 Hz gives 22050 samples.
                plan.maxTailSamples = (juce::int64) std::ceil (render.processor->getTailLengthSeconds() * input.sampleRate);
                return {};
            }

            /** Neither output may be written over the input or over the other. */
            std::optional<Problem> checkDestinations() const
            {
                // Only a real input file can collide; the demo and standard input cannot.
                const auto fromFile = ! options.demo && options.inputPath != "-";

                if (fromFile && ! outputIsStream && tools::sameFile (options.inputPath, options.outputPath))
                    return Problem { exitUsage, "refusing to write the output over the input '" + tools::printable (options.outputPath) + "'" };

                const auto& plot = options.plotPath;

                // The plot is compared with the input only when that is a file, and with the
                // output only when that is not a stream.
                if (! plot.empty() && ((fromFile && tools::sameFile (options.inputPath, plot)) || (! outputIsStream && tools::sameFile (options.outputPath, plot))))
                    return Problem { exitUsage, "the plot '" + tools::printable (plot) + "' must not be the input or the output file" };

                return {};
            }

            /** The output's sample format and channels, and whether its format holds it all. */
            std::optional<Problem> chooseOutputFormat()
            {
                const auto& format = *plan.format;
                // An explicit depth was already checked against the format in resolveOutputs.
                plan.bits = options.bits ? *options.bits : defaultBitDepth (format, plan.inputBits, plan.inputFloatingPoint);
                // Any other depth, including 32 where the format has no float, is written as
                // integers.
                plan.floatingPoint = plan.bits == 32 && format.floatAt32;
                plan.outputChannels = options.channels > 0 ? options.channels : plan.inputChannels;
                plan.container = format.container;

                // Worst case: (input + tail) frames × channels × bytes per sample + 64 KiB. For
                // example, 600,000,000 frames × 2 × 4 bytes comes to 4.8e9 bytes, shown as "4.5
                // GiB".
                const auto largest = (plan.inputSamples + plan.maxTailSamples) * plan.outputChannels * (plan.bits / 8) + headerAllowance;

                // A largestFile of 0 means the format has no limit.
                if (format.largestFile > 0 && largest > format.largestFile)
                {
                    const auto size = juce::String ((double) largest / (double) (1ll << 30), 1) + " GiB";

                    // With no larger container to fall back on, the render is refused.
                    if (format.largeContainer == 0)
                        return cannotWrite (options.outputPath, juce::String (format.name) + " files hold at most 4 GiB, and this render may reach "
                                                                    + size + "; write WAV or FLAC instead");

                    plan.container = format.largeContainer;
                    plan.notes.add ("the output may reach " + size + ", beyond what a plain WAV file holds: it is written as RF64");
                }

                return {};
            }

            /** Toggle moments become sample positions, rounded to the nearest sample. Each
                must land on a sample of the input, from the first, 0, to the last. */
            std::optional<Problem> placeToggles()
            {
                const auto rate = plan.sampleRate;
                // A copy, so that demo defaults and sample conversions leave the options
                // untouched.
                auto moments = options.toggles;

                // The demo, given no moments, plays its own stop and restart.
                if (options.demo && moments.empty())
                    moments = { { demo::stopAtSeconds, true, "--stop-at " + tools::plainNumber (demo::stopAtSeconds), {} },
                                { demo::startAtSeconds, false, "--start-at " + tools::plainNumber (demo::startAtSeconds), {} } };

                // If any moment is given in samples, all of them are expressed in seconds and
                // checked again together, so the two kinds are ordered on one scale.
                if (std::any_of (moments.begin(), moments.end(), [] (const Toggle& t) { return t.samples.has_value(); }))
                {
                    for (auto& toggle : moments)
                        toggle.seconds = toggle.samples ? (double) *toggle.samples / rate : toggle.seconds;

                    if (auto problem = sortAndCheckToggles (moments))
                        return problem;
                }

                for (const auto& toggle : moments)
                {
                    // Judged before it is made a whole number: a moment far beyond the end
                    // must not overflow into one that seems to fall inside.
                    const auto exact = toggle.samples ? (double) *toggle.samples : toggle.seconds * rate;

                    // Written as a negation so that NaN is refused too. For 1000 input samples,
                    // 999.4 is accepted and rounds to 999, while 999.5 is refused because it would
                    // round to 1000; an empty input refuses every moment.
                    if (! (exact < (double) plan.inputSamples - 0.5))
                        return Problem { exitUsage, pastTheEnd (toggle, exact) };

                    const auto sample = toggle.samples ? *toggle.samples : (juce::int64) std::llround (exact);

                    // Only the previous toggle is compared. At 44100 Hz, 2.5 s and 2.50001 s both
                    // land on sample 110250 and are refused.
                    if (! plan.toggles.empty() && plan.toggles.back().sample == sample)
                        return Problem { exitUsage, plan.toggles.back().asTyped + " and " + toggle.asTyped + " fall on the same sample ("
                                                        + juce::String (sample) + " at " + tools::plainNumber (rate) + " Hz)" };

                    plan.toggles.push_back ({ sample, toggle.engage, toggle.asTyped });
                }

                return {};
            }

        private:
            juce::String pastTheEnd (const Toggle& toggle, double exact) const
            {
                const auto rate = plan.sampleRate;
                auto text = toggle.asTyped + " is past the end of the input (" + secondsText ((double) plan.inputSamples / rate) + ")";

                // A sample number is given only where there is one to give.
                if (exact < 9.0e18)
                {
                    // The 9e18 bound keeps llround within the int64 range, whose maximum is about
                    // 9.22e18; NaN also fails the test and gets no sample number.
                    const auto last = plan.inputSamples - 1;
                    text << ": it rounds to sample " << juce::String (toggle.samples ? *toggle.samples : (juce::int64) std::llround (exact))
                         << " at " << tools::plainNumber (rate) << " Hz, and the last sample is " << juce::String (last)
                         << " (" << juce::String ((double) last / rate, 6) << " s)";
                }

                return text;
            }

            const Options& options;
            PreparedRender& render;
            RenderPlan& plan;
            // Set by resolveOutputs: a stream output is never compared as a file.
            bool outputIsStream = false;
        };
    }

    std::optional<Problem> prepareRender (const Options& options, const std::function<bool()>& shouldStop,
                                          PreparedRender& render, bool& interrupted)
    {
        Planner planner (options, render);
        std::optional<Problem> problem;

        // Each step assigns to problem, and the chain stops at the first one. interrupted is
        // checked right after openSource, so later steps never read an input that was not opened.
        if (! (problem = planner.applyTimes()) && ! (problem = planner.resolveOutputs())
            && ! (problem = planner.openSource (shouldStop, interrupted)) && ! interrupted
            && ! (problem = planner.checkDestinations()) && ! (problem = planner.chooseOutputFormat()))
            problem = planner.placeToggles();

        // The output and plot are released here, while the processor and input stay in the render.
        if (problem || interrupted)
        {
            // Whatever was staged goes with them.
            render.output.reset();
            render.plot.reset();
        }

        // Empty both on success and on interruption; the caller tells them apart by interrupted.
        return problem;
    }
}
