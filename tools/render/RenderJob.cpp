#include "RenderJob.h"

#include "AudioWriter.h"
#include "DurationOption.h"
#include "InputFile.h"
#include "ParameterLayout.h"
#include "Plot.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace spinbrake::render
{
    namespace
    {
        /** Frames read, processed and written per step. A multiple of the block size, so
            that processing blocks keep the requested size between toggles. */
        constexpr int preferredChunkFrames = 16384;

        /** Blocks never exceed this when plotting, so the engine's state is sampled often
            enough to draw smooth curves. The output does not depend on it. */
        constexpr int plotBlockFrames = 32;

        juce::String durationText (float seconds)
        {
            return juce::String (seconds, 2) + " s";
        }

        PlotDescription describeForPlot (const RenderPlan& plan, const RenderReport& report)
        {
            PlotDescription description;
            description.inputSamples = plan.inputSamples;
            description.totalSamples = report.outputSamples;
            description.stopSeconds = plan.stopTime;
            description.startSeconds = plan.startTime;

            for (const auto& toggle : plan.toggles)
                description.markers.push_back ({ toggle.sample, toggle.engage });

            const auto arrow = juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 "));
            const auto dot = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
            description.title = juce::String ("SPINbrake:  ") + plan.inputName + arrow + plan.outputName;

            juce::StringArray parts;
            parts.add (tools::plainNumber (plan.sampleRate / 1000.0) + " kHz " + (plan.inputChannels == 1 ? "mono" : "stereo"));
            parts.add ("stop time " + durationText (plan.stopTime));
            parts.add ("start time " + durationText (plan.startTime));

            if (plan.toggles.size() <= 4)
            {
                for (const auto& toggle : plan.toggles)
                    parts.add ((toggle.engage ? "engaged at " : "released at ") + secondsText ((double) toggle.sample / plan.sampleRate));
            }
            else
            {
                parts.add (juce::String ((int) plan.toggles.size()) + " engage/release moments");
            }

            if (report.outputSamples > plan.inputSamples)
                parts.add ("tail " + secondsText ((double) (report.outputSamples - plan.inputSamples) / plan.sampleRate));

            description.subtitle = parts.joinIntoString (dot);
            return description;
        }

        //==============================================================================
        /** One render, in the order it happens: process the input, play a running ramp's
            tail, finish the staged files, deliver them. Each stage returns false once the
            render has failed or been interrupted, with the reason in the result. */
        class RenderJob
        {
        public:
            RenderJob (PreparedRender& r, const RenderHooks& h, RenderResult& result, const Options& o)
                : options (o), render (r), plan (r.plan), hooks (h), outcome (result), report (result.report) {}

            bool openWriter()
            {
                juce::String error;
                writer = AudioWriter::open (render.output->openStage (error), plan.container, sampleEncoding (plan.bits, plan.floatingPoint),
                                            plan.sampleRate, plan.outputChannels, error);

                return writer != nullptr || fail (cannotWrite (options.outputPath, error));
            }

            bool processInput()
            {
                prepareProcessor();
                auto& input = *render.input;

                while (position < input.length)
                {
                    if (stopRequested())
                        return false;

                    const auto numFrames = (int) juce::jmin<juce::int64> (chunkFrames, input.length - position);

                    if (! input.read (chunk, position, numFrames))
                        return fail (cannotRead (options.demo ? std::string() : options.inputPath, input.whyFailed));

                    if (input.floatingPoint)
                        countNonFinite (numFrames);

                    if (recorder != nullptr)
                    {
                        const float* channels[2] = { chunk.getReadPointer (0), chunk.getReadPointer (1) };
                        recorder->addInput (channels, input.numChannels, position, numFrames);
                    }

                    for (int ch = 0; ch < 2; ++ch)
                        dry.copyFrom (ch, 0, chunk, ch, 0, numFrames);

                    processChunk (numFrames);

                    if (! writeChunk (numFrames))
                        return false;

                    position += numFrames;

                    if (hooks.progress != nullptr)
                        hooks.progress ((double) position / plan.sampleRate, (double) input.length / plan.sampleRate);
                }

                return true;
            }

            /** A stop or restart still running when the input ends is played to its end
                over silence. One sample at a time, so that the output ends on the sample
                where the ramp does, whatever the block size. */
            bool playTail()
            {
                auto& processor = *render.processor;

                for (juce::int64 tail = 0; tail < plan.maxTailSamples && isRamping();)
                {
                    if (stopRequested())
                        return false;

                    chunk.clear();
                    dry.clear();
                    int numFrames = 0;

                    while (numFrames < chunkFrames && tail < plan.maxTailSamples && isRamping())
                    {
                        juce::AudioBuffer<float> block (chunk.getArrayOfWritePointers(), 2, numFrames, 1);
                        processor.processBlock (block, midi);
                        ++numFrames;
                        ++tail;

                        if (recorder != nullptr)
                            recorder->addEngineState (position + numFrames, processor.getEngineSnapshot());
                    }

                    if (! writeChunk (numFrames))
                        return false;

                    position += numFrames;
                }

                report.outputSamples = position;
                processor.releaseResources();
                return true;
            }

            /** Completes the staged files: the audio's headers, and the plot. */
            bool finish()
            {
                juce::String error;

                if (! writer->finish (error))
                    return fail (cannotWrite (options.outputPath, error));

                writer.reset();

                if (recorder == nullptr)
                    return true;

                juce::MemoryOutputStream png;
                const auto encoded = juce::PNGImageFormat().writeImageToStream (drawPlot (*recorder, describeForPlot (plan, report)), png);

                if (! encoded)
                    error = "the image could not be encoded";

                const auto written = encoded && render.plot->write (png.getMemoryBlock(), error);
                return written || fail (cannotWrite (options.plotPath, error));
            }

            /** Puts everything in place. What can still fail comes first, and a stream,
                which cannot be taken back, is sent before any file is replaced: nothing is
                replaced unless the whole render succeeds. */
            bool deliver()
            {
                juce::String error;

                if (stopRequested())
                    return false;

                if (! render.output->prepare (error))
                    return fail (cannotWrite (options.outputPath, error));

                if (render.plot != nullptr && ! render.plot->prepare (error))
                    return fail (cannotWrite (options.plotPath, error));

                if (! render.output->deliver (hooks.shouldStop, error))
                {
                    if (stopRequested())
                    {
                        report.outputPartlySent = render.output->sentAnything();
                        return false;
                    }

                    return fail (cannotWrite (options.outputPath, error));
                }

                return render.plot == nullptr || render.plot->commit (error) || fail (cannotWrite (options.plotPath, error));
            }

        private:
            bool fail (Problem problem)
            {
                outcome.problem = std::move (problem);
                return false;
            }

            bool stopRequested()
            {
                if (hooks.shouldStop != nullptr && hooks.shouldStop())
                    outcome.interrupted = true;

                return outcome.interrupted;
            }

            /** Prepares the processor as a host would for an offline render. */
            void prepareProcessor()
            {
                auto& processor = *render.processor;
                const auto blockSize = plan.blockSize;
                chunkFrames = blockSize * ((preferredChunkFrames + blockSize - 1) / blockSize);
                maxBlock = render.plot != nullptr ? juce::jmin (blockSize, plotBlockFrames) : blockSize;

                processor.setNonRealtime (true);
                processor.setRateAndBufferSizeDetails (plan.sampleRate, blockSize);
                processor.prepareToPlay (plan.sampleRate, blockSize);

                if (render.plot != nullptr)
                    recorder = std::make_unique<PlotRecorder> (plan.sampleRate, plan.inputSamples + plan.maxTailSamples);

                chunk.setSize (2, chunkFrames);
                dry.setSize (2, chunkFrames);
                downmix.setSize (1, chunkFrames);
            }

            /** Processes `numFrames` frames of `chunk` (which start at `position`), splitting
                blocks at the toggles so that each lands on its exact sample. The plan's
                toggles lie on distinct samples of the input, in order, so every block
                has at least one frame. */
            void processChunk (int numFrames)
            {
                const auto& toggles = plan.toggles;
                auto& processor = *render.processor;

                for (int offset = 0; offset < numFrames;)
                {
                    const auto at = position + offset;

                    while (nextToggle < toggles.size() && toggles[nextToggle].sample == at)
                    {
                        noteReversal (toggles[nextToggle], at);
                        parameters::setValue (processor.parameters, parameters::transport, toggles[nextToggle++].engage ? 1.0f : 0.0f);
                    }

                    auto frames = juce::jmin (maxBlock, numFrames - offset);

                    if (nextToggle < toggles.size())
                        frames = (int) juce::jmin<juce::int64> (frames, toggles[nextToggle].sample - at);

                    juce::AudioBuffer<float> block (chunk.getArrayOfWritePointers(), 2, offset, frames);
                    processor.processBlock (block, midi);
                    offset += frames;

                    if (recorder != nullptr)
                        recorder->addEngineState (position + offset, processor.getEngineSnapshot());
                }
            }

            /** A toggle that arrives while the other ramp still runs turns it around at
                once, as the plug-in does in a host; the jump in speed clicks. The render
                keeps the plug-in's behaviour and says where, and from when on the toggle
                would not click. */
            void noteReversal (const PlannedToggle& toggle, juce::int64 at)
            {
                const auto engine = render.processor->getEngineSnapshot();
                const auto running = toggle.engage ? StopStartEngine::starting : StopStartEngine::stopping;

                if (engine.state != running)
                    return;

                const auto duration = toggle.engage ? plan.startTime : plan.stopTime;
                const auto rate = plan.sampleRate;
                const auto complete = (double) at / rate + (1.0 - (double) engine.rampProgress) * duration;

                report.reversals.add (toggle.asTyped + " turns the " + (toggle.engage ? "restart" : "stop") + " around at "
                                      + secondsText ((double) at / rate) + ", " + juce::String (juce::roundToInt (engine.rampProgress * 100.0f))
                                      + " % into its ramp, which clicks; a toggle at or after " + secondsText (complete)
                                      + ", when the ramp is complete, does not");
            }

            /** Integer samples are always numbers; floating-point ones may not be. */
            void countNonFinite (int numFrames)
            {
                for (int i = 0; i < numFrames; ++i)
                    for (int ch = 0; ch < plan.inputChannels; ++ch)
                        if (! std::isfinite (chunk.getSample (ch, i)) && report.nonFiniteSamples++ == 0)
                            report.firstNonFinite = position + i;
            }

            /** Puts integer output on its depth's steps, rounding to the nearest. At 16
                bits, where the effect changed the audio, TPDF dither of one step goes in
                first, as sox adds by default: the rounding error then becomes a steady
                noise floor instead of distortion that follows the ramp. What passed through
                untouched, and digital silence, are only rounded, so they stay bit-exact. */
            void quantise (float* const* channels, int numFrames)
            {
                const auto steps = (float) (1 << (plan.bits - 1));
                const auto dithered = plan.dither && plan.bits <= 16;

                const float* wet[2] = { chunk.getReadPointer (0), chunk.getReadPointer (1) };
                const float* input[2] = { dry.getReadPointer (0), dry.getReadPointer (1) };

                for (int i = 0; i < numFrames; ++i)
                {
                    const auto changed = dithered && (wet[0][i] != input[0][i] || wet[1][i] != input[1][i]);
                    const auto dither = changed ? ditherNoise.nextFloat() - ditherNoise.nextFloat() : 0.0f;

                    for (int ch = 0; ch < plan.outputChannels; ++ch)
                        if (channels[ch][i] != 0.0f)
                            channels[ch][i] = roundToStep (channels[ch][i] * steps + dither) / steps;
                }
            }

            /** The nearest whole number, halves away from zero (as std::round, without a
                library call per sample); what is not a number or far beyond any step's
                range stays as it is, for the writer to clip. */
            static float roundToStep (float x) noexcept
            {
                if (! (std::abs (x) < 4.0e18f))
                    return x;

                return (float) (juce::int64) ((double) x + (x < 0.0f ? -0.5 : 0.5));
            }

            /** Writes `numFrames` processed frames in the output's channel layout, and
                counts what an integer format clips. */
            bool writeChunk (int numFrames)
            {
                float* channels[2] = { chunk.getWritePointer (0), chunk.getWritePointer (1) };

                if (plan.outputChannels == 1 && plan.inputChannels == 2)
                {
                    // A stereo input asked to come out in mono: the average of the two sides.
                    downmix.copyFrom (0, 0, chunk, 0, 0, numFrames);
                    downmix.addFrom (0, 0, chunk, 1, 0, numFrames);
                    downmix.applyGain (0, 0, numFrames, 0.5f);
                    channels[0] = downmix.getWritePointer (0);
                }

                if (! plan.floatingPoint)
                    quantise (channels, numFrames);

                for (int ch = 0; ch < plan.outputChannels; ++ch)
                {
                    for (int i = 0; i < numFrames; ++i)
                    {
                        const auto magnitude = std::abs (channels[ch][i]);
                        report.peak = juce::jmax (report.peak, magnitude);
                        report.clippedSamples += (! plan.floatingPoint && magnitude > 1.0f) ? 1 : 0;
                    }
                }

                report.writtenSamples += (juce::int64) numFrames * plan.outputChannels;

                if (recorder != nullptr)
                    recorder->addOutput (channels, plan.outputChannels, position, numFrames);

                juce::String error;
                return writer->write (channels, numFrames, error) || fail (cannotWrite (options.outputPath, error));
            }

            bool isRamping() const
            {
                const auto state = render.processor->getEngineSnapshot().state;
                return state == StopStartEngine::stopping || state == StopStartEngine::starting;
            }

            const Options& options;
            PreparedRender& render;
            RenderPlan& plan;
            const RenderHooks& hooks;
            RenderResult& outcome;
            RenderReport& report;

            std::unique_ptr<AudioWriter> writer;
            std::unique_ptr<PlotRecorder> recorder;

            int chunkFrames = 0, maxBlock = 0;
            juce::AudioBuffer<float> chunk, dry, downmix;   // dry: the chunk as it was read
            juce::Random ditherNoise { 0x5eed };            // the same render gives the same bytes
            juce::MidiBuffer midi;
            size_t nextToggle = 0;
            juce::int64 position = 0;
        };
    }

    //==============================================================================
    RenderResult runRender (const Options& options, const RenderHooks& hooks)
    {
        RenderResult result;
        PreparedRender render;
        result.problem = prepareRender (options, hooks.shouldStop, render, result.interrupted);

        if (result.succeeded())
        {
            RenderJob job (render, hooks, result, options);

            if (job.openWriter() && job.processInput() && job.playTail() && job.finish())
                job.deliver();
        }

        result.plan = render.plan;
        return result;
    }

    juce::String describe (const RenderPlan& plan, const RenderReport& report)
    {
        const auto seconds = (double) report.outputSamples / plan.sampleRate;
        const auto tail = (double) (report.outputSamples - plan.inputSamples) / plan.sampleRate;

        auto text = "wrote " + plan.outputName + ": " + secondsText (seconds) + ", " + tools::plainNumber (plan.sampleRate) + " Hz, "
                  + (plan.outputChannels == 1 ? "mono" : "stereo") + ", " + juce::String (plan.bits) + "-bit "
                  + (plan.floatingPoint ? "float " : "") + plan.format->name + " (stop time " + durationText (plan.stopTime)
                  + ", start time " + durationText (plan.startTime);

        if (report.outputSamples > plan.inputSamples)
            text << ", tail " << secondsText (tail);

        text << ")";

        if (plan.plotName.isNotEmpty())
            text << "; plot " << plan.plotName;

        return text;
    }

    Remarks remarksOn (const RenderPlan& plan, const RenderReport& report)
    {
        Remarks remarks;
        remarks.warnings.addArray (plan.warnings);

        if (report.clippedSamples > 0)
        {
            const auto percent = 100.0 * (double) report.clippedSamples / (double) juce::jmax<juce::int64> (1, report.writtenSamples);
            const auto decibels = juce::Decibels::gainToDecibels (report.peak);
            const auto keeper = std::find_if (audioFormats().begin(), audioFormats().end(), [] (const AudioFormat& f) { return f.floatAt32; });

            auto text = juce::String (report.clippedSamples) + " of " + juce::String (report.writtenSamples) + " samples ("
                      + juce::String (percent, percent < 0.1 ? 3 : 1) + " %) were clipped: the audio peaks at "
                      + juce::String (report.peak, 2) + " (" + (decibels >= 0.0f ? "+" : "") + juce::String (decibels, 1)
                      + " dBFS), and " + juce::String (plan.bits) + "-bit " + plan.format->name + " holds -1 to +1";

            text << (plan.format->floatAt32 ? juce::String ("; --bits 32 writes floating point, which keeps the peaks")
                                            : "; a " + juce::String (keeper->extensions.front()) + " output with --bits 32 (floating point) keeps the peaks");
            remarks.warnings.add (text);
        }

        remarks.warnings.addArray (report.reversals);

        if (report.nonFiniteSamples > 0)
            remarks.warnings.add ("the input holds " + juce::String (report.nonFiniteSamples)
                                  + " samples that are not numbers (NaN or infinite), the first at "
                                  + secondsText ((double) report.firstNonFinite / plan.sampleRate)
                                  + "; they reach the output as they are");

        remarks.notes.addArray (plan.notes);

        if (! plan.inputFloatingPoint && plan.inputBits == 32 && plan.floatingPoint)
            remarks.notes.add ("the input is 32-bit integer, the output 32-bit floating point (as exact as 24-bit integer "
                               "audio): 32-bit integer files are not written");

        return remarks;
    }
}
