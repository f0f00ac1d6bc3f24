#include "RenderJob.h"

#include "DemoSignal.h"
#include "InputSource.h"
#include "OutputFile.h"
#include "ParameterLayout.h"
#include "DurationOption.h"
#include "Plot.h"
#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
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

        juce::String secondsText (double seconds)
        {
            return juce::String (seconds, 3) + " s";
        }

        juce::String durationText (float seconds)
        {
            return juce::String (seconds, 2) + " s";
        }

        void setTransport (SPINbrakeAudioProcessor& processor, bool engaged)
        {
            spinbrake::parameters::setValue (processor.parameters, spinbrake::parameters::transport, engaged ? 1.0f : 0.0f);
        }

        /** The output's bit depth when none is asked for: the input's sample format where
            the output's format has it, so that nothing is lost or clipped on the way. A
            floating-point input stays floating point (32-bit WAV), since its samples may
            lie beyond full scale; an integer one keeps its depth, at least 16 bits. */
        int defaultBitDepth (const juce::Array<int>& possible, int inputBits, bool inputFloatingPoint)
        {
            const auto wanted = inputFloatingPoint ? 32 : juce::jmax (16, inputBits);

            for (const auto depth : { 16, 24, 32 })
                if (depth >= wanted && possible.contains (depth))
                    return depth;

            return possible.contains (24) ? 24 : 16;
        }

        PlotDescription describeForPlot (const RenderReport& report)
        {
            PlotDescription description;
            description.inputSamples = report.inputSamples;
            description.totalSamples = report.outputSamples;
            description.stopSeconds = report.stopTime;
            description.startSeconds = report.startTime;

            for (const auto& toggle : report.toggles)
                description.markers.push_back ({ toggle.sample, toggle.engage });

            const auto arrow = juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 "));
            const auto dot = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
            description.title = juce::String ("SPINbrake:  ") + report.inputName + arrow + report.outputName;

            juce::StringArray parts;
            const auto kiloHertz = juce::String (report.sampleRate / 1000.0, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
            parts.add (kiloHertz + " kHz " + (report.inputChannels == 1 ? "mono" : "stereo"));
            parts.add ("stop time " + durationText (report.stopTime));
            parts.add ("start time " + durationText (report.startTime));

            if (report.toggles.size() <= 4)
            {
                for (const auto& toggle : report.toggles)
                    parts.add ((toggle.engage ? "engaged at " : "released at ")
                               + secondsText ((double) toggle.sample / report.sampleRate));
            }
            else
            {
                parts.add (juce::String ((int) report.toggles.size()) + " engage/release moments");
            }

            if (report.outputSamples > report.inputSamples)
                parts.add ("tail " + secondsText ((double) (report.outputSamples - report.inputSamples) / report.sampleRate));

            description.subtitle = parts.joinIntoString (dot);
            return description;
        }

        //==============================================================================
        /** One render, in the order it happens: open (check everything that can be
            checked before any audio is processed, and open the input and the staged
            outputs), process the input, play a running ramp's tail, commit (finish the
            files and move them into place). Each stage returns false once the render
            has failed or been interrupted, with the reason in the result. */
        class RenderJob
        {
        public:
            RenderJob (const Options& o, const RenderHooks& h, RenderResult& r)
                : options (o), hooks (h), result (r), report (r.report) {}

            bool open()
            {
                formats.registerBasicFormats();

                return applyTimes()
                    && resolveOutputs()
                    && openSource()
                    && chooseBitDepth()
                    && placeToggles()
                    && checkOutputs()
                    && openOutputs();
            }

            bool processInput()
            {
                prepareProcessor();

                while (position < input->length)
                {
                    if (stopRequested())
                        return false;

                    const auto numFrames = (int) juce::jmin<juce::int64> (chunkFrames, input->length - position);

                    if (! input->read (chunk, position, numFrames))
                        return fail (cannotRead (options.inputPath, input->whyFailed));

                    if (input->floatingPoint)
                        countNonFinite (numFrames);

                    if (recorder != nullptr)
                    {
                        const float* channels[2] = { chunk.getReadPointer (0), chunk.getReadPointer (1) };
                        recorder->addInput (channels, input->numChannels, position, numFrames);
                    }

                    for (int ch = 0; ch < 2; ++ch)
                        dry.copyFrom (ch, 0, chunk, ch, 0, numFrames);

                    processChunk (numFrames);

                    if (! writeChunk (numFrames))
                        return false;

                    position += numFrames;

                    if (hooks.progress != nullptr)
                        hooks.progress ((double) position / input->sampleRate, (double) input->length / input->sampleRate);
                }

                return true;
            }

            /** A stop or restart still running when the input ends is played to its end
                over silence. One sample at a time, so that the output ends on the sample
                where the ramp does, whatever the block size. */
            bool playTail()
            {
                for (juce::int64 tail = 0; tail < maxTailSamples && isRamping();)
                {
                    if (stopRequested())
                        return false;

                    chunk.clear();
                    dry.clear();
                    int numFrames = 0;

                    while (numFrames < chunkFrames && tail < maxTailSamples && isRamping())
                    {
                        juce::AudioBuffer<float> block (chunk.getArrayOfWritePointers(), 2, numFrames, 1);
                        processor->processBlock (block, midi);
                        ++numFrames;
                        ++tail;

                        if (recorder != nullptr)
                            recorder->addEngineState (position + numFrames, processor->getEngineSnapshot());
                    }

                    if (! writeChunk (numFrames))
                        return false;

                    position += numFrames;
                }

                report.outputSamples = position;
                processor->releaseResources();
                return true;
            }

            bool commit()
            {
                juce::String error;

                if (! output->finish (error))
                    return fail (cannotWrite (options.outputPath, error));

                output.reset();

                if (recorder != nullptr)
                {
                    if (stopRequested())
                        return false;

                    if (! writePlot())
                        return false;
                }

                if (stopRequested())
                    return false;

                // Everything is complete: move it into place, the plot first, so that a
                // reader of a stream output knows the plot is there when the audio ends.
                if (pendingPlot != nullptr && ! pendingPlot->commit (error))
                    return fail (cannotWrite (options.plotPath, error));

                if (! destination->commit (hooks.shouldStop, error))
                {
                    if (stopRequested())
                    {
                        report.outputPartlySent = destination->sentAnything();
                        return false;
                    }

                    return fail (cannotWrite (options.outputPath, error));
                }

                return true;
            }

        private:
            bool fail (Problem problem)
            {
                result.problem = std::move (problem);
                return false;
            }

            bool stopRequested()
            {
                if (hooks.shouldStop != nullptr && hooks.shouldStop())
                    result.interrupted = true;

                return result.interrupted;
            }

            //==============================================================================
            // Opening, step by step.

            /** The processor first: the parameters' ranges decide which times are valid. */
            bool applyTimes()
            {
                processor = std::make_unique<SPINbrakeAudioProcessor>();

                // The demo stops at its own pace unless told otherwise.
                const auto demoStop = options.demo && ! options.stopTime;
                const auto stopTime = demoStop ? std::optional<float> (demo::stopTimeSeconds) : options.stopTime;
                const auto stopTimeText = demoStop ? juce::String (demo::stopTimeSeconds, 2) : options.stopTimeText;

                for (const auto& [id, option, seconds, typed] : { std::tuple { spinbrake::parameters::stopTime, "--stop-time", stopTime, stopTimeText },
                                                                  std::tuple { spinbrake::parameters::startTime, "--start-time", options.startTime, options.startTimeText } })
                {
                    if (seconds)
                        if (auto refused = tools::setDuration (processor->parameters, id, *seconds, juce::String (option) + " " + typed, report.notes))
                            return fail ({ exitUsage, *refused });
                }

                report.stopTime = processor->parameters.getRawParameterValue (spinbrake::parameters::stopTime)->load();
                report.startTime = processor->parameters.getRawParameterValue (spinbrake::parameters::startTime)->load();
                return true;
            }

            /** Where the output and the plot go, and in which format: see OutputFile. */
            bool resolveOutputs()
            {
                if (auto problem = resolveOutput (options.outputPath, formats, options.bits, target))
                    return fail (*problem);

                if (auto problem = resolvePlot (options.plotPath, plotFile))
                    return fail (*problem);

                report.outputName = target.name;
                report.formatName = target.format->getFormatName().upToFirstOccurrenceOf (" ", false, false);
                report.plot = plotFile;
                destination = std::move (target.destination);
                return true;
            }

            bool openSource()
            {
                if (options.demo)
                {
                    input = openDemo();
                    report.inputName = demo::inputName;
                }
                else
                {
                    std::optional<Problem> problem;
                    input = openInput (options.inputPath, hooks.shouldStop, problem, result.interrupted);
                    report.inputName = options.inputPath == "-" ? juce::String ("standard input")
                                                                : resolvePath (options.inputPath).getFileName();
                    if (problem)
                        return fail (*problem);

                    if (result.interrupted)
                        return false;
                }

                report.sampleRate = input->sampleRate;
                report.inputChannels = input->numChannels;
                report.outputChannels = options.channels > 0 ? options.channels : input->numChannels;
                report.inputSamples = input->length;
                report.inputBits = input->bits;
                report.inputFloatingPoint = input->floatingPoint;
                return true;
            }

            bool chooseBitDepth()
            {
                report.bits = options.bits ? *options.bits
                                           : defaultBitDepth (target.format->getPossibleBitDepths(), input->bits, input->floatingPoint);

                // The framework writes 32-bit WAV as floating point, and nothing else as such.
                report.floatingPoint = report.bits == 32;
                return true;
            }

            /** Toggle moments become sample positions, rounded to the nearest sample. Each
                must land on a sample of the input: from the first, 0, to the last,
                length - 1. */
            bool placeToggles()
            {
                const auto sampleRate = input->sampleRate;
                moments = options.toggles;

                // The demo, given no moments, plays its own stop and restart.
                if (options.demo && moments.empty())
                    moments = { { demo::stopAtSeconds, true, "--stop-at " + tools::plainNumber (demo::stopAtSeconds), {} },
                                { demo::startAtSeconds, false, "--start-at " + tools::plainNumber (demo::startAtSeconds), {} } };

                if (std::any_of (moments.begin(), moments.end(), [] (const Toggle& t) { return t.samples.has_value(); }))
                {
                    for (auto& toggle : moments)
                        toggle.seconds = toggle.samples ? (double) *toggle.samples / sampleRate : toggle.seconds;

                    if (auto problem = sortAndCheckToggles (moments))
                        return fail (*problem);
                }

                for (size_t i = 0; i < moments.size(); ++i)
                {
                    const auto& toggle = moments[i];
                    const auto sample = toggle.samples ? *toggle.samples : (juce::int64) std::llround (toggle.seconds * sampleRate);

                    if (sample >= input->length)
                    {
                        const auto last = input->length - 1;
                        return fail ({ exitUsage, toggle.asTyped + " is past the end of the input ("
                                                      + secondsText ((double) input->length / sampleRate) + "): it rounds to sample "
                                                      + juce::String (sample) + " at " + tools::plainNumber (sampleRate)
                                                      + " Hz, and the last sample is " + juce::String (last) + " ("
                                                      + juce::String ((double) last / sampleRate, 6) + " s)" });
                    }

                    if (! report.toggles.empty() && report.toggles.back().sample == sample)
                        return fail ({ exitUsage, moments[i - 1].asTyped + " and " + toggle.asTyped
                                                      + " fall on the same sample (" + juce::String (sample) + " at "
                                                      + tools::plainNumber (sampleRate) + " Hz)" });

                    report.toggles.push_back ({ sample, toggle.engage });
                }

                return true;
            }

            bool checkOutputs()
            {
                const auto inputFile = options.demo || options.inputPath == "-" ? juce::File() : resolvePath (options.inputPath);

                if (auto problem = checkDestinations (inputFile, target, options.plotPath, plotFile))
                    return fail (*problem);

                return true;
            }

            bool openOutputs()
            {
                juce::String error;

                if (destination == nullptr && (destination = OutputDestination::toFile (target.file, error)) == nullptr)
                    return fail (cannotWrite (options.outputPath, error));

                if (plotFile != juce::File() && (pendingPlot = PendingFile::create (plotFile, error)) == nullptr)
                    return fail (cannotWrite (options.plotPath, error));

                output = AudioFileOutput::open (destination->openStage (error), *target.format, input->sampleRate,
                                                report.outputChannels, report.bits, error);

                return output != nullptr || fail (cannotWrite (options.outputPath, error));
            }

            //==============================================================================
            // Processing.

            /** Prepares the processor as a host would for an offline render. */
            void prepareProcessor()
            {
                const auto sampleRate = input->sampleRate;
                const auto blockSize = options.blockSize;
                chunkFrames = blockSize * ((preferredChunkFrames + blockSize - 1) / blockSize);
                maxBlock = pendingPlot != nullptr ? juce::jmin (blockSize, plotBlockFrames) : blockSize;
                maxTailSamples = (juce::int64) std::ceil (processor->getTailLengthSeconds() * sampleRate);

                processor->setNonRealtime (true);
                processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
                processor->prepareToPlay (sampleRate, blockSize);

                if (pendingPlot != nullptr)
                    recorder = std::make_unique<PlotRecorder> (sampleRate, input->length + maxTailSamples);

                chunk.setSize (2, chunkFrames);
                dry.setSize (2, chunkFrames);
                downmix.setSize (1, chunkFrames);
            }

            /** Processes `numFrames` frames of `chunk` (which start at `position`), splitting
                blocks at the toggles so that each lands on its exact sample. */
            void processChunk (int numFrames)
            {
                const auto& toggles = report.toggles;

                for (int offset = 0; offset < numFrames;)
                {
                    const auto at = position + offset;

                    while (nextToggle < toggles.size() && toggles[nextToggle].sample == at)
                    {
                        noteReversal (nextToggle, at);
                        setTransport (*processor, toggles[nextToggle++].engage);
                    }

                    auto frames = juce::jmin (maxBlock, numFrames - offset);

                    if (nextToggle < toggles.size())
                        frames = (int) juce::jmin<juce::int64> (frames, toggles[nextToggle].sample - at);

                    juce::AudioBuffer<float> block (chunk.getArrayOfWritePointers(), 2, offset, frames);
                    processor->processBlock (block, midi);
                    offset += frames;

                    if (recorder != nullptr)
                        recorder->addEngineState (position + offset, processor->getEngineSnapshot());
                }
            }

            /** A toggle that arrives while the other ramp still runs turns it around at
                once, as the plug-in does in a host; the jump in speed clicks. The render
                keeps the plug-in's behaviour and says where, and from when on the toggle
                would not click. */
            void noteReversal (size_t toggle, juce::int64 at)
            {
                const auto engine = processor->getEngineSnapshot();
                const auto engage = report.toggles[toggle].engage;
                const auto running = engage ? StopStartEngine::starting : StopStartEngine::stopping;

                if (engine.state != running)
                    return;

                const auto duration = engage ? report.startTime : report.stopTime;
                const auto rate = input->sampleRate;
                const auto complete = (double) at / rate + (1.0 - (double) engine.rampProgress) * duration;

                report.reversals.add (moments[toggle].asTyped + " turns the " + (engage ? "restart" : "stop")
                                      + " around at " + secondsText ((double) at / rate) + ", " + juce::String (juce::roundToInt (engine.rampProgress * 100.0f))
                                      + " % into its ramp, which clicks; a toggle at or after " + secondsText (complete)
                                      + ", when the ramp is complete, does not");
            }

            /** Integer samples are always numbers; floating-point ones may not be. */
            void countNonFinite (int numFrames)
            {
                for (int i = 0; i < numFrames; ++i)
                {
                    for (int ch = 0; ch < input->numChannels; ++ch)
                    {
                        if (! std::isfinite (chunk.getSample (ch, i)))
                        {
                            if (report.nonFiniteSamples++ == 0)
                                report.firstNonFinite = position + i;
                        }
                    }
                }
            }

            /** Puts integer output on its depth's steps, rounding to the nearest (the
                framework's writers would truncate). At 16 bits, where the effect changed
                the audio, TPDF dither of one step goes in first, as sox adds by default:
                the rounding error then becomes a steady noise floor instead of distortion
                that follows the ramp. What passed through untouched, and digital silence,
                are only rounded, so they stay bit-exact. */
            void quantise (float* const* channels, int numFrames)
            {
                const auto steps = (float) (1 << (report.bits - 1));
                const auto dithered = options.dither && report.bits <= 16;

                for (int i = 0; i < numFrames; ++i)
                {
                    const auto changed = chunk.getSample (0, i) != dry.getSample (0, i) || chunk.getSample (1, i) != dry.getSample (1, i);
                    const auto dither = changed && dithered ? ditherNoise.nextFloat() - ditherNoise.nextFloat() : 0.0f;

                    for (int ch = 0; ch < report.outputChannels; ++ch)
                        if (channels[ch][i] != 0.0f)
                            channels[ch][i] = std::round (channels[ch][i] * steps + dither) / steps;
                }
            }

            /** Writes `numFrames` processed frames in the output's channel layout, and
                counts what an integer format clips. */
            bool writeChunk (int numFrames)
            {
                float* channels[2] = { chunk.getWritePointer (0), chunk.getWritePointer (1) };

                if (report.outputChannels == 1 && input->numChannels == 2)
                {
                    // A stereo input asked to come out in mono: the average of the two sides.
                    downmix.copyFrom (0, 0, chunk, 0, 0, numFrames);
                    downmix.addFrom (0, 0, chunk, 1, 0, numFrames);
                    downmix.applyGain (0, 0, numFrames, 0.5f);
                    channels[0] = downmix.getWritePointer (0);
                }

                if (! report.floatingPoint)
                    quantise (channels, numFrames);

                for (int ch = 0; ch < report.outputChannels; ++ch)
                {
                    for (int i = 0; i < numFrames; ++i)
                    {
                        const auto magnitude = std::abs (channels[ch][i]);
                        report.peak = juce::jmax (report.peak, magnitude);
                        report.clippedSamples += (! report.floatingPoint && magnitude > 1.0f) ? 1 : 0;
                    }
                }

                report.writtenSamples += (juce::int64) numFrames * report.outputChannels;

                if (recorder != nullptr)
                    recorder->addOutput (channels, report.outputChannels, position, numFrames);

                juce::String error;
                return output->write (channels, numFrames, error) || fail (cannotWrite (options.outputPath, error));
            }

            bool isRamping() const
            {
                const auto state = processor->getEngineSnapshot().state;
                return state == StopStartEngine::stopping || state == StopStartEngine::starting;
            }

            /** Draws the PNG into its pending file and checks that it reached the disk. */
            bool writePlot()
            {
                const auto image = drawPlot (*recorder, describeForPlot (report));
                juce::String error;
                auto stream = pendingPlot->openSink (error);

                if (stream == nullptr)
                    return fail (cannotWrite (options.plotPath, error));

                juce::PNGImageFormat png;
                const auto encoded = png.writeImageToStream (image, *stream);
                const auto closed = stream->close();

                if (! encoded || ! closed)
                    return fail (cannotWrite (options.plotPath, stream->failed() ? stream->getErrorText()
                                                                                 : juce::String ("the image could not be encoded")));
                return true;
            }

            //==============================================================================
            const Options& options;
            const RenderHooks& hooks;
            RenderResult& result;
            RenderReport& report;

            juce::AudioFormatManager formats;
            std::unique_ptr<SPINbrakeAudioProcessor> processor;
            std::unique_ptr<InputSource> input;

            OutputTarget target;
            juce::File plotFile;
            std::unique_ptr<OutputDestination> destination;
            std::unique_ptr<AudioFileOutput> output;
            std::unique_ptr<PendingFile> pendingPlot;
            std::unique_ptr<PlotRecorder> recorder;

            int chunkFrames = 0, maxBlock = 0;
            juce::int64 maxTailSamples = 0;
            juce::AudioBuffer<float> chunk, dry, downmix;   // dry: the chunk as it was read
            juce::Random ditherNoise { 0x5eed };            // the same render gives the same bytes
            juce::MidiBuffer midi;
            size_t nextToggle = 0;
            std::vector<Toggle> moments;   // the options' toggles, in order of time
            juce::int64 position = 0;
        };
    }

    //==============================================================================
    RenderResult runRender (const Options& options, const RenderHooks& hooks)
    {
        RenderResult result;
        RenderJob job (options, hooks, result);

        if (job.open() && job.processInput() && job.playTail())
            job.commit();

        return result;
    }

    juce::String describe (const RenderReport& report)
    {
        const auto seconds = (double) report.outputSamples / report.sampleRate;
        const auto tail = (double) (report.outputSamples - report.inputSamples) / report.sampleRate;

        auto text = "wrote " + report.outputName + ": " + secondsText (seconds) + ", "
                  + tools::plainNumber (report.sampleRate) + " Hz, " + (report.outputChannels == 1 ? "mono" : "stereo") + ", "
                  + juce::String (report.bits) + "-bit " + (report.floatingPoint ? "float " : "") + report.formatName
                  + " (stop time " + durationText (report.stopTime) + ", start time " + durationText (report.startTime);

        if (report.outputSamples > report.inputSamples)
            text << ", tail " << secondsText (tail);

        text << ")";

        if (report.plot != juce::File())
            text << "; plot " << report.plot.getFileName();

        return text;
    }

    Remarks remarksOn (const RenderReport& report)
    {
        Remarks remarks;

        if (report.clippedSamples > 0)
        {
            const auto percent = 100.0 * (double) report.clippedSamples / (double) juce::jmax<juce::int64> (1, report.writtenSamples);
            const auto decibels = juce::Decibels::gainToDecibels (report.peak);

            auto text = juce::String (report.clippedSamples) + " of " + juce::String (report.writtenSamples) + " samples ("
                      + juce::String (percent, percent < 0.1 ? 3 : 1) + " %) were clipped: the audio peaks at "
                      + juce::String (report.peak, 2) + " (" + (decibels >= 0.0f ? "+" : "") + juce::String (decibels, 1)
                      + " dBFS), and " + juce::String (report.bits) + "-bit " + report.formatName + " holds -1 to +1";

            text << (report.formatName == "WAV" ? juce::String ("; --bits 32 writes floating point, which keeps the peaks")
                                                : juce::String ("; a .wav output with --bits 32 (floating point) keeps the peaks"));
            remarks.warnings.add (text);
        }

        remarks.warnings.addArray (report.reversals);

        if (report.nonFiniteSamples > 0)
            remarks.warnings.add ("the input holds " + juce::String (report.nonFiniteSamples)
                                  + " samples that are not numbers (NaN or infinite), the first at "
                                  + secondsText ((double) report.firstNonFinite / report.sampleRate)
                                  + "; they reach the output as they are");

        remarks.notes.addArray (report.notes);

        if (! report.inputFloatingPoint && report.inputBits == 32 && report.floatingPoint)
            remarks.notes.add ("the input is 32-bit integer, the output 32-bit floating point (as exact as 24-bit integer "
                               "audio): 32-bit integer files are not written");

        return remarks;
    }
}
