#include "RenderJob.h"

#include "DemoSignal.h"
#include "OutputFile.h"
#include "Plot.h"
#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>

#include <sys/stat.h>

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

        juce::String quoted (const juce::String& path)
        {
            return "'" + path + "'";
        }

        Problem cannotRead (const juce::String& path, const juce::String& why)
        {
            return { exitCannotRead, "cannot read " + quoted (path) + ": " + why };
        }

        Problem cannotWrite (const juce::String& path, const juce::String& why)
        {
            return { exitCannotWrite, "cannot write " + quoted (path) + ": " + why };
        }

        juce::File resolve (const juce::String& path)
        {
            return juce::File::getCurrentWorkingDirectory().getChildFile (path);
        }

        juce::String secondsText (double seconds)
        {
            return juce::String (seconds, 3) + " s";
        }

        juce::String durationText (float seconds)
        {
            return juce::String (seconds, 2) + " s";
        }

        /** A parameter value as a person writes it: "4", "0.08", "1.25". */
        juce::String plainNumber (double value, int maxDecimals)
        {
            auto text = juce::String (value, maxDecimals);

            if (text.containsChar ('.'))
                text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

            return text;
        }

        bool sameFile (const juce::File& a, const juce::File& b)
        {
            struct stat first {}, second {};

            if (::stat (a.getFullPathName().toRawUTF8(), &first) != 0
                || ::stat (b.getFullPathName().toRawUTF8(), &second) != 0)
                return false;

            return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
        }

        //==============================================================================
        /** Where the audio comes from: a file, or the synthesised demo. Reads always fill
            both channels of a stereo buffer (a mono source goes to both), because the
            processor runs on a stereo bus. */
        class InputSource
        {
        public:
            virtual ~InputSource() = default;
            virtual bool read (juce::AudioBuffer<float>& stereo, juce::int64 position, int numSamples) = 0;

            double sampleRate = 0.0;
            int numChannels = 0;
            juce::int64 length = 0;
        };

        /** Passes a file's bytes through and notes when a read comes up short. The
            framework's WAV and AIFF readers fill audio missing from a truncated file with
            silence without saying so; for them a short read means the file ends before
            the audio its header announces. */
        class ShortReadWatch final : public juce::InputStream
        {
        public:
            explicit ShortReadWatch (std::unique_ptr<juce::InputStream> s) : source (std::move (s)) {}

            juce::int64 getTotalLength() override               { return source->getTotalLength(); }
            bool isExhausted() override                         { return source->isExhausted(); }
            juce::int64 getPosition() override                  { return source->getPosition(); }
            bool setPosition (juce::int64 position) override    { return source->setPosition (position); }

            int read (void* destination, int numBytes) override
            {
                const auto got = source->read (destination, numBytes);
                shortRead = shortRead || got < numBytes;
                return got;
            }

            bool shortRead = false;

        private:
            std::unique_ptr<juce::InputStream> source;
        };

        class FileInput final : public InputSource
        {
        public:
            FileInput (std::unique_ptr<juce::AudioFormatReader> r, ShortReadWatch* w)
                : reader (std::move (r)), watch (w)
            {
                sampleRate = reader->sampleRate;
                numChannels = (int) reader->numChannels;
                length = reader->lengthInSamples;

                // Compressed formats read ahead and meet the end of the file in passing.
                const auto format = reader->getFormatName();
                if (! (format.startsWith ("WAV") || format.startsWith ("AIFF")))
                    watch = nullptr;
                else
                    watch->shortRead = false;   // probing the headers may have read past a short file
            }

            bool read (juce::AudioBuffer<float>& stereo, juce::int64 position, int numSamples) override
            {
                return reader->read (&stereo, 0, numSamples, position, true, true)
                    && (watch == nullptr || ! watch->shortRead);
            }

        private:
            std::unique_ptr<juce::AudioFormatReader> reader;
            ShortReadWatch* watch;   // owned by the reader
        };

        class DemoInput final : public InputSource
        {
        public:
            DemoInput() : signal (demo::synthesise())
            {
                sampleRate = demo::sampleRate;
                numChannels = signal.getNumChannels();
                length = signal.getNumSamples();
            }

            bool read (juce::AudioBuffer<float>& stereo, juce::int64 position, int numSamples) override
            {
                for (int ch = 0; ch < 2; ++ch)
                    stereo.copyFrom (ch, 0, signal, juce::jmin (ch, numChannels - 1), (int) position, numSamples);

                return true;
            }

        private:
            juce::AudioBuffer<float> signal;
        };

        std::unique_ptr<InputSource> openInput (const juce::String& path, juce::AudioFormatManager& formats,
                                                std::optional<Problem>& problem)
        {
            const auto refuse = [&] (const juce::String& why) -> std::unique_ptr<InputSource>
            {
                problem = cannotRead (path, why);
                return nullptr;
            };

            const auto file = resolve (path);

            if (file.isDirectory())
                return refuse ("it is a directory");

            if (! file.existsAsFile())
                return refuse ("file not found");

            auto stream = std::make_unique<juce::FileInputStream> (file);

            if (stream->failedToOpen())
                return refuse (systemErrorText (stream->getStatus().getErrorMessage()));

            if (stream->getTotalLength() == 0)
                return refuse ("the file is empty");

            auto watched = std::make_unique<ShortReadWatch> (std::move (stream));
            auto* watch = watched.get();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (watched)));

            if (reader == nullptr)
                return refuse ("not a WAV, AIFF or FLAC file, or damaged");

            if (reader->numChannels < 1 || reader->numChannels > 2)
                return refuse ("it has " + juce::String (reader->numChannels) + " channels; only mono and stereo are supported");

            if (! (reader->sampleRate >= 1.0 && reader->sampleRate <= SPINbrakeAudioProcessor::maxEngineSampleRate))
                return refuse ("its sample rate (" + plainNumber (reader->sampleRate, 3) + " Hz) is not supported");

            if (reader->lengthInSamples <= 0)
                return refuse ("it contains no audio");

            return std::make_unique<FileInput> (std::move (reader), watch);
        }

        /** Sets a duration parameter and returns the value the engine will use, or a
            problem if the value is outside the parameter's range or between its steps. */
        std::optional<Problem> applyDuration (SPINbrakeAudioProcessor& processor, const juce::String& id,
                                              const juce::String& option, std::optional<float> seconds,
                                              const juce::String& typed)
        {
            if (! seconds)
                return {};

            auto* parameter = processor.parameters.getParameter (id);
            const auto range = processor.parameters.getParameterRange (id);
            const auto asTyped = option + " " + typed;

            if (*seconds < range.start || *seconds > range.end)
                return Problem { exitUsage, asTyped + ": out of range (" + plainNumber (range.start, 3) + " to "
                                            + plainNumber (range.end, 3) + " s)" };

            // Leave a value that is already set alone: the default is held exactly, and
            // a round trip through the normalised range could move it by a rounding step.
            if (processor.parameters.getRawParameterValue (id)->load() == *seconds)
                return {};

            parameter->setValueNotifyingHost (parameter->convertTo0to1 (*seconds));
            const auto actual = processor.parameters.getRawParameterValue (id)->load();

            if (std::abs (actual - *seconds) > 0.0005f)
            {
                const auto below = range.snapToLegalValue (*seconds - range.interval * 0.5f);
                const auto above = range.snapToLegalValue (*seconds + range.interval * 0.5f);
                return Problem { exitUsage, asTyped + ": the time moves in steps of " + plainNumber (range.interval, 3)
                                            + " s (use " + plainNumber (below, 3) + " or " + plainNumber (above, 3) + ")" };
            }

            return {};
        }

        void setTransport (SPINbrakeAudioProcessor& processor, bool engaged)
        {
            auto* parameter = processor.parameters.getParameter ("transport");
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (engaged ? 1.0f : 0.0f));
        }

        bool isRegularFileOrMissing (const juce::File& file)
        {
            struct stat info {};

            if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
                return true;

            return S_ISREG (info.st_mode);
        }

        std::optional<Problem> checkDestination (const juce::String& path, const juce::File& file)
        {
            if (file.isDirectory())
                return cannotWrite (path, "it is a directory");

            if (! isRegularFileOrMissing (file))
                return cannotWrite (path, "it exists and is not a regular file");

            const auto parent = file.getParentDirectory();

            if (! parent.exists())
                return cannotWrite (path, "the directory " + quoted (parent.getFullPathName()) + " does not exist");

            if (! parent.isDirectory())
                return cannotWrite (path, quoted (parent.getFullPathName()) + " is not a directory");

            return {};
        }

        /** Writes the PNG into its pending file and checks that it reached the disk. */
        std::optional<Problem> writePlot (const juce::Image& image, PendingFile& file, const juce::String& path)
        {
            juce::String error;
            auto stream = FileSink::open (file.getTemporaryFile(), error);

            if (stream == nullptr)
                return cannotWrite (path, error);

            juce::PNGImageFormat png;
            const auto encoded = png.writeImageToStream (image, *stream);
            const auto closed = stream->close();

            if (! encoded || ! closed)
                return cannotWrite (path, stream->failed() ? stream->getErrorText()
                                                           : juce::String ("the image could not be encoded"));
            return {};
        }

        PlotDescription describeForPlot (const RenderReport& report)
        {
            PlotDescription description;
            description.inputSamples = report.inputSamples;
            description.totalSamples = report.outputSamples;

            for (const auto& toggle : report.toggles)
                description.markers.push_back ({ toggle.sample, toggle.engage });

            const auto arrow = juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 "));
            const auto dot = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
            description.title = juce::String ("SPINbrake:  ") + report.inputName + arrow + report.output.getFileName();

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
    }

    //==============================================================================
    RenderResult runRender (const Options& options, const RenderHooks& hooks)
    {
        RenderResult result;
        auto& report = result.report;

        const auto fail = [&result] (Problem problem)
        {
            result.problem = std::move (problem);
            return result;
        };

        const auto shouldStop = [&hooks] { return hooks.shouldStop != nullptr && hooks.shouldStop(); };

        // The processor first: the parameters' ranges decide which times are valid.
        auto processor = std::make_unique<SPINbrakeAudioProcessor>();

        if (auto problem = applyDuration (*processor, "stopTime", "--stop-time", options.stopTime, options.stopTimeText))
            return fail (*problem);

        if (auto problem = applyDuration (*processor, "startTime", "--start-time", options.startTime, options.startTimeText))
            return fail (*problem);

        report.stopTime = processor->parameters.getRawParameterValue ("stopTime")->load();
        report.startTime = processor->parameters.getRawParameterValue ("startTime")->load();

        // The output's format follows its extension.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        const auto outputFile = resolve (options.outputPath);
        const auto extension = outputFile.getFileExtension().toLowerCase();
        juce::AudioFormat* outputFormat = nullptr;

        if (extension == ".wav" || extension == ".aiff" || extension == ".aif" || extension == ".flac")
            outputFormat = formats.findFormatForFileExtension (extension);

        // An unknown extension is a mistake on the command line, not a failed write.
        if (outputFormat == nullptr)
            return fail ({ exitUsage, "cannot write " + quoted (options.outputPath) + ": "
                                      + (extension.isEmpty() ? juce::String ("no file extension")
                                                             : "unsupported format " + quoted (extension))
                                      + " (use .wav, .aiff, .aif or .flac)" });

        if (! outputFormat->getPossibleBitDepths().contains (options.bits))
        {
            juce::StringArray depths;
            for (auto depth : outputFormat->getPossibleBitDepths())
                if (depth >= 16)
                    depths.add (juce::String (depth));

            return fail ({ exitUsage, "--bits " + juce::String (options.bits) + ": "
                                      + outputFormat->getFormatName().upToFirstOccurrenceOf (" ", false, false)
                                      + " files can be written with " + depths.joinIntoString (" or ") + " bits" });
        }

        juce::File plotFile;

        if (options.plotPath.isNotEmpty())
        {
            plotFile = resolve (options.plotPath);

            if (plotFile.getFileExtension().toLowerCase() != ".png")
                return fail ({ exitUsage, "cannot write " + quoted (options.plotPath) + ": the plot is a PNG image (give it a .png name)" });
        }

        // The input.
        std::optional<Problem> inputProblem;
        std::unique_ptr<InputSource> input;

        if (options.demo)
        {
            input = std::make_unique<DemoInput>();
            report.inputName = demo::inputName;
        }
        else
        {
            input = openInput (options.inputPath, formats, inputProblem);
            report.inputName = resolve (options.inputPath).getFileName();
        }

        if (inputProblem)
            return fail (*inputProblem);

        const auto sampleRate = input->sampleRate;
        report.sampleRate = sampleRate;
        report.inputChannels = input->numChannels;
        report.outputChannels = options.channels > 0 ? options.channels : input->numChannels;
        report.inputSamples = input->length;
        report.formatName = outputFormat->getFormatName().upToFirstOccurrenceOf (" ", false, false);
        report.bits = options.bits;
        report.output = outputFile;

        // Toggle moments become sample positions, rounded to the nearest sample.
        for (size_t i = 0; i < options.toggles.size(); ++i)
        {
            const auto& toggle = options.toggles[i];
            const auto sample = (juce::int64) std::llround (toggle.seconds * sampleRate);

            if (sample >= input->length)
                return fail ({ exitUsage, toggle.asTyped + ": past the end of the input ("
                                          + secondsText ((double) input->length / sampleRate) + ")" });

            if (! report.toggles.empty() && report.toggles.back().sample == sample)
                return fail ({ exitUsage, options.toggles[i - 1].asTyped + " and " + toggle.asTyped
                                          + " fall on the same sample (" + juce::String (sample) + " at "
                                          + plainNumber (sampleRate, 3) + " Hz)" });

            report.toggles.push_back ({ sample, toggle.engage });
        }

        // The destinations.
        if (! options.demo && sameFile (resolve (options.inputPath), outputFile))
            return fail ({ exitUsage, "refusing to write the output over the input " + quoted (options.outputPath) });

        if (auto problem = checkDestination (options.outputPath, outputFile))
            return fail (*problem);

        if (plotFile != juce::File())
        {
            if ((! options.demo && sameFile (resolve (options.inputPath), plotFile)) || plotFile == outputFile)
                return fail ({ exitUsage, "the plot " + quoted (options.plotPath) + " must not be the input or the output file" });

            if (auto problem = checkDestination (options.plotPath, plotFile))
                return fail (*problem);

            report.plot = plotFile;
        }

        juce::String error;
        auto pendingOutput = PendingFile::create (outputFile, error);

        if (pendingOutput == nullptr)
            return fail (cannotWrite (options.outputPath, error));

        std::unique_ptr<PendingFile> pendingPlot;

        if (plotFile != juce::File())
            if ((pendingPlot = PendingFile::create (plotFile, error)) == nullptr)
                return fail (cannotWrite (options.plotPath, error));

        auto output = AudioFileOutput::open (*pendingOutput, *outputFormat, sampleRate, report.outputChannels, options.bits, error);

        if (output == nullptr)
            return fail (cannotWrite (options.outputPath, error));

        // Prepare the processor as a host would for an offline render.
        const auto blockSize = options.blockSize;
        const auto chunkFrames = blockSize * ((preferredChunkFrames + blockSize - 1) / blockSize);
        const auto maxBlock = pendingPlot != nullptr ? juce::jmin (blockSize, plotBlockFrames) : blockSize;
        const auto maxTailSamples = (juce::int64) std::ceil (processor->getTailLengthSeconds() * sampleRate);

        processor->setNonRealtime (true);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);

        std::unique_ptr<PlotRecorder> recorder;

        if (pendingPlot != nullptr)
            recorder = std::make_unique<PlotRecorder> (sampleRate, input->length + maxTailSamples);

        juce::AudioBuffer<float> chunk (2, chunkFrames);
        juce::AudioBuffer<float> downmix (1, chunkFrames);
        juce::MidiBuffer midi;
        size_t nextToggle = 0;
        juce::int64 position = 0;

        /** Processes `numFrames` frames of `chunk` (which start at `position`), splitting
            blocks at the toggles so that each lands on its exact sample. */
        const auto processChunk = [&] (int numFrames)
        {
            for (int offset = 0; offset < numFrames;)
            {
                const auto at = position + offset;

                while (nextToggle < report.toggles.size() && report.toggles[nextToggle].sample == at)
                    setTransport (*processor, report.toggles[nextToggle++].engage);

                auto frames = juce::jmin (maxBlock, numFrames - offset);

                if (nextToggle < report.toggles.size())
                    frames = (int) juce::jmin<juce::int64> (frames, report.toggles[nextToggle].sample - at);

                juce::AudioBuffer<float> block (chunk.getArrayOfWritePointers(), 2, offset, frames);
                processor->processBlock (block, midi);
                offset += frames;

                if (recorder != nullptr)
                    recorder->addEngineState (position + offset, processor->getEngineSnapshot());
            }
        };

        /** Writes `numFrames` processed frames in the output's channel layout. */
        const auto writeChunk = [&] (int numFrames)
        {
            const float* channels[2] = { chunk.getReadPointer (0), chunk.getReadPointer (1) };

            if (report.outputChannels == 1 && input->numChannels == 2)
            {
                // A stereo input asked to come out in mono: the average of the two sides.
                downmix.copyFrom (0, 0, chunk, 0, 0, numFrames);
                downmix.addFrom (0, 0, chunk, 1, 0, numFrames);
                downmix.applyGain (0, 0, numFrames, 0.5f);
                channels[0] = downmix.getReadPointer (0);
            }

            if (recorder != nullptr)
                recorder->addOutput (channels, report.outputChannels, position, numFrames);

            return output->write (channels, numFrames, error);
        };

        while (position < input->length)
        {
            if (shouldStop())
            {
                result.interrupted = true;
                return result;
            }

            const auto numFrames = (int) juce::jmin<juce::int64> (chunkFrames, input->length - position);

            if (! input->read (chunk, position, numFrames))
                return fail (cannotRead (options.inputPath, "the file is shorter than its header says (truncated?)"));

            if (recorder != nullptr)
            {
                const float* channels[2] = { chunk.getReadPointer (0), chunk.getReadPointer (1) };
                recorder->addInput (channels, input->numChannels, position, numFrames);
            }

            processChunk (numFrames);

            if (! writeChunk (numFrames))
                return fail (cannotWrite (options.outputPath, error));

            position += numFrames;

            if (hooks.progress != nullptr)
                hooks.progress ((double) position / sampleRate, (double) input->length / sampleRate);
        }

        // The tail: a stop or restart still running when the input ends is played to its
        // end over silence. One sample at a time, so that the output ends on the sample
        // where the ramp does, whatever the block size.
        const auto isRamping = [&processor]
        {
            const auto state = processor->getEngineSnapshot().state;
            return state == SPINbrakeAudioProcessor::stopping || state == SPINbrakeAudioProcessor::starting;
        };

        for (juce::int64 tail = 0; tail < maxTailSamples && isRamping();)
        {
            if (shouldStop())
            {
                result.interrupted = true;
                return result;
            }

            chunk.clear();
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
                return fail (cannotWrite (options.outputPath, error));

            position += numFrames;
        }

        report.outputSamples = position;
        processor->releaseResources();

        if (! output->finish (error))
            return fail (cannotWrite (options.outputPath, error));

        output.reset();

        if (recorder != nullptr)
        {
            if (shouldStop())
            {
                result.interrupted = true;
                return result;
            }

            const auto image = drawPlot (*recorder, describeForPlot (report));

            if (auto problem = writePlot (image, *pendingPlot, options.plotPath))
                return fail (*problem);
        }

        if (shouldStop())
        {
            result.interrupted = true;
            return result;
        }

        // Everything is on disk: move the files into place.
        if (! pendingOutput->commit (error))
            return fail (cannotWrite (options.outputPath, error));

        if (pendingPlot != nullptr && ! pendingPlot->commit (error))
            return fail (cannotWrite (options.plotPath, error));

        return result;
    }

    juce::String describe (const RenderReport& report)
    {
        const auto seconds = (double) report.outputSamples / report.sampleRate;
        const auto tail = (double) (report.outputSamples - report.inputSamples) / report.sampleRate;

        auto text = "wrote " + report.output.getFileName() + ": " + secondsText (seconds) + ", "
                  + plainNumber (report.sampleRate, 3) + " Hz, " + (report.outputChannels == 1 ? "mono" : "stereo") + ", "
                  + juce::String (report.bits) + "-bit " + report.formatName
                  + " (stop time " + durationText (report.stopTime) + ", start time " + durationText (report.startTime);

        if (report.outputSamples > report.inputSamples)
            text << ", tail " << secondsText (tail);

        text << ")";

        if (report.plot != juce::File())
            text << "; plot " << report.plot.getFileName();

        return text;
    }
}
