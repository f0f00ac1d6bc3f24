/*
 * Decides where a render's encoded audio goes and writes it there. resolveOutput turns a
 * command-line path into an OutputTarget: it picks the format from the extension (WAV for a stream
 * without one), checks the requested bit depth and, for a stream, opens the descriptor at once;
 * checkDestinations then refuses to write over the input or to put the plot on either audio file.
 * A regular file goes through a PendingFile, while a stream is first encoded into an unnamed
 * staging file, which can seek as a pipe cannot, and is copied to the descriptor in commit.
 * AudioFileOutput puts a format writer over a FileSink through a non-owning stream and must be
 * used as open, any number of writes, then finish, which destroys the writer so its final header
 * is out before the sink closes.
 */
#include "OutputFile.h"

#include "InputSource.h"
#include "StandardStreams.h"

#include <cerrno>
#include <cmath>
#include <type_traits>
#include <vector>

#include <climits>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

// Newer framework versions create writers from an options object and mark the
// positional createWriterFor() deprecated. Declaring the class here is harmless where
// it exists and lets the code below pick whichever interface the framework has.
namespace juce
{
    class AudioFormatWriterOptions;
}

namespace spinbrake::render
{
    namespace
    {
        // Primary template: chosen whenever sizeof (T) is ill-formed, which is the case for a type
        // that is only declared, such as AudioFormatWriterOptions on frameworks without it.
        template <typename T, typename = void>
        struct IsComplete : std::false_type
        {};

        // Chosen when sizeof (T) compiles, so the value is true exactly when the class has a full
        // definition at this point.
        template <typename T>
        struct IsComplete<T, std::void_t<decltype (sizeof (T))>> : std::true_type
        {};

        /** Hands the writer a stream it may delete without closing the real file, so the
            file can still be flushed and checked after the writer has written its final
            header in its destructor. */
        class NonOwningStream final : public juce::OutputStream
        {
        public:
            // Every call is forwarded and the destructor leaves the target alone, so a writer that
            // deletes its stream neither closes nor frees the sink.
            explicit NonOwningStream (juce::OutputStream& destination) : target (destination) {}

            // clang-format off
            void flush() override                           { target.flush(); }
            bool setPosition (juce::int64 position) override { return target.setPosition (position); }
            juce::int64 getPosition() override              { return target.getPosition(); }
            bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }
            // clang-format on

        private:
            // The referenced sink must outlive this stream; AudioFileOutput::finish resets the
            // writer before it closes the sink.
            juce::OutputStream& target;
        };

        // WriterOptions is a template parameter so the if constexpr condition depends on it; only
        // then is the branch that is not taken left uninstantiated, and code for the interface the
        // framework lacks is never compiled.
        template <typename WriterOptions, typename Format>
        std::unique_ptr<juce::AudioFormatWriter> createWriter (Format& format, std::unique_ptr<juce::OutputStream> stream,
                                                               double sampleRate, int numChannels, int bitsPerSample,
                                                               int qualityOption)
        {
            if constexpr (IsComplete<WriterOptions>::value)
            {
                // clang-format off
                const auto options = WriterOptions{}.withSampleRate (sampleRate)
                                                    .withNumChannels (numChannels)
                                                    .withBitsPerSample (bitsPerSample)
                                                    .withQualityOptionIndex (qualityOption);
                // clang-format on
                return std::unique_ptr<juce::AudioFormatWriter> (format.createWriterFor (stream, options));
            }
            else
            {
                // The older interface takes a raw pointer and owns the stream only when it returns
                // a writer; on failure the unique_ptr still owns the stream and deletes it on
                // return.
                std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate,
                                                                                         (unsigned int) numChannels,
                                                                                         bitsPerSample, {}, qualityOption));
                if (writer != nullptr)
                    stream.release();   // the writer owns it now

                return writer;
            }
        }

        //==============================================================================
        class FileDestination final : public OutputDestination
        {
        public:
            // Both stages are handed straight to the PendingFile, which does the real work of
            // opening and committing.
            explicit FileDestination (std::unique_ptr<PendingFile> p) : pending (std::move (p)) {}

            std::unique_ptr<FileSink> openStage (juce::String& error) override
            {
                return pending->openSink (error);
            }

            // The stop callback goes unused here: committing a file means only
            // PendingFile::commit, with no reader to wait for.
            bool commit (const std::function<bool()>&, juce::String& error) override { return pending->commit (error); }

        private:
            std::unique_ptr<PendingFile> pending;
        };

        class StreamDestination final : public OutputDestination
        {
        public:
            // Takes ownership of both descriptors; the destructor closes them whether or not
            // commit ran.
            StreamDestination (int destinationDescriptor, int stagingDescriptor)
                : destination (destinationDescriptor), staging (stagingDescriptor) {}

            ~StreamDestination() override
            {
                ::close (destination);
                ::close (staging);   // the file has no name: closing it frees it
            }

            std::unique_ptr<FileSink> openStage (juce::String& error) override
            {
                // The sink gets a duplicate so closing it leaves the staging file open for commit;
                // duplicates share one file offset, which is why commit must rewind.
                const auto copy = ::fcntl (staging, F_DUPFD_CLOEXEC, 0);

                if (copy < 0)
                {
                    error = systemErrorText (errno);
                    return nullptr;
                }

                return FileSink::adopt (copy);
            }

            bool commit (const std::function<bool()>& shouldStop, juce::String& error) override
            {
                // After the sink's writes the shared offset sits at the end of the staged audio;
                // without the rewind the first read would return 0 and nothing would be copied.
                if (::lseek (staging, 0, SEEK_SET) < 0)
                    return fail (errno, error);

                // A reader that stops reading (or a closed stream) must not hold the program
                // forever: it waits in short polls, watching for an interruption, and writes
                // no more than a pipe takes without blocking.
                struct stat info {};
                const auto isRegular = ::fstat (destination, &info) == 0 && S_ISREG (info.st_mode);
                // A regular-file destination gets 64 KiB reads; a pipe or device gets PIPE_BUF
                // bytes per read, so one write covers at most that much.
                std::vector<char> buffer (isRegular ? (size_t) 1 << 16 : (size_t) PIPE_BUF);

                for (;;)
                {
                    // A read cut short by a signal is retried; 0 means every staged byte has been
                    // written, and the copy succeeds.
                    const auto got = ::read (staging, buffer.data(), buffer.size());

                    if (got < 0 && errno == EINTR)
                        continue;

                    if (got < 0)
                        return fail (errno, error);

                    if (got == 0)
                        return true;

                    // Loops until the whole chunk is out, because a write may take only part of
                    // it; done counts the bytes of this chunk already sent.
                    for (ssize_t done = 0; done < got;)
                    {
                        // Checked before each wait, so a stop request is seen within about one 100
                        // ms poll even when the reader never drains the pipe.
                        if (shouldStop != nullptr && shouldStop())
                            return false;

                        pollfd waiting { destination, POLLOUT, 0 };
                        // A 0 result is a timeout and an EINTR is a signal; both go back round to
                        // check shouldStop again rather than failing.
                        const auto ready = ::poll (&waiting, 1, 100);

                        if (ready < 0 && errno != EINTR)
                            return fail (errno, error);

                        if (ready <= 0)
                            continue;

                        const auto written = ::write (destination, buffer.data() + done, (size_t) (got - done));

                        // EAGAIN is treated like an interruption and retried after the next poll
                        // instead of ending the copy.
                        if (written < 0 && (errno == EINTR || errno == EAGAIN))
                            continue;

                        // A write that returns 0 carries no errno, so EIO is reported then rather
                        // than whatever errno held before.
                        if (written <= 0)
                            return fail (written < 0 ? errno : EIO, error);

                        done += written;
                        // Set after the first byte leaves, so a caller can tell from sentAnything
                        // whether a failed commit left partial audio at the destination.
                        sent = true;
                    }
                }
            }

            bool sentAnything() const override { return sent; }

        private:
            static bool fail (int errorNumber, juce::String& error)
            {
                error = systemErrorText (errorNumber);
                return false;
            }

            int destination, staging;
            bool sent = false;
        };
    }

    // Returns null, with the error from PendingFile::create, when the file cannot be prepared.
    std::unique_ptr<OutputDestination> OutputDestination::toFile (const juce::File& target, juce::String& error)
    {
        auto pending = PendingFile::create (target, error);
        return pending == nullptr ? nullptr : std::make_unique<FileDestination> (std::move (pending));
    }

    // Takes ownership of the descriptor in every case: it is closed here if the staging file
    // cannot be made, and by StreamDestination otherwise.
    std::unique_ptr<OutputDestination> OutputDestination::toStream (int descriptor, juce::String& error)
    {
        const auto staging = tools::createUnnamedTemporaryFile (error);

        if (staging < 0)
        {
            ::close (descriptor);
            return nullptr;
        }

        return std::make_unique<StreamDestination> (descriptor, staging);
    }

    //==============================================================================
    std::unique_ptr<AudioFileOutput> AudioFileOutput::open (std::unique_ptr<FileSink> sink, juce::AudioFormat& format,
                                                            double sampleRate, int numChannels, int bitsPerSample,
                                                            juce::String& error)
    {
        // A null sink, from a failed openStage, yields null without touching the error, which
        // openStage has already set.
        if (sink == nullptr)
            return nullptr;

        std::unique_ptr<AudioFileOutput> output (new AudioFileOutput());
        output->numChannels = numChannels;
        output->stream = std::move (sink);

        // Compression level 5 where the format has levels (FLAC's own default); the
        // framework's default, 0, is its fastest and largest.
        const auto qualityOptions = format.getQualityOptions();
        // Options are chosen by index: a format with nine levels gets index 5, while a format with
        // no levels, such as WAV, gets index 0.
        const auto quality = qualityOptions.size() > 5 ? 5 : 0;

        // The writer sees only a NonOwningStream, so output->stream stays owned by this object and
        // can still be closed and checked in finish.
        output->writer = createWriter<juce::AudioFormatWriterOptions> (format, std::make_unique<NonOwningStream> (*output->stream),
                                                                       sampleRate, numChannels, bitsPerSample, quality);
        if (output->writer == nullptr)
        {
            // The message names the format, channel count, bit depth and rate, e.g. "the WAV
            // writer refused 2 channels of 24-bit audio at 44100 Hz".
            error = "the " + format.getFormatName() + " writer refused " + juce::String (numChannels) + " channels of "
                  + juce::String (bitsPerSample) + "-bit audio at " + juce::String (sampleRate) + " Hz";
            return nullptr;
        }

        return output;
    }

    AudioFileOutput::~AudioFileOutput() = default;

    juce::String AudioFileOutput::describeFailure() const
    {
        // A failure recorded by the sink is reported with its system text; only when the sink saw
        // none is the encoder blamed.
        return stream->failed() ? stream->getErrorText() : juce::String ("the audio could not be encoded");
    }

    bool AudioFileOutput::write (const float* const* channels, int numSamples, juce::String& error)
    {
        // The framework's writers expect a null-terminated list of channels.
        const float* list[3] = { channels[0], numChannels > 1 ? channels[1] : nullptr, nullptr };

        // Integer formats take the exact-rounding path below; floating-point ones get the floats
        // unchanged.
        if (writer != nullptr && ! writer->isFloatingPoint())
            return writeIntegers (list, numSamples, error);

        // The writer is null after finish, so a later write fails here with describeFailure
        // instead of dereferencing it.
        if (writer == nullptr || ! writer->writeFromFloatArrays (list, numChannels, numSamples) || stream->failed())
        {
            error = describeFailure();
            return false;
        }

        return true;
    }

    bool AudioFileOutput::writeIntegers (const float* const* channels, int numSamples, juce::String& error)
    {
        // Integer formats take 32-bit samples with the audio in the top bits and drop the
        // rest, which truncates; the framework's own float conversion rounds to 32 bits
        // first, which can land one step low. Samples already on the output's steps
        // (the render rounds them) therefore go in as exact integers.
        for (int ch = 0; ch < numChannels; ++ch)
        {
            // Each channel's buffer is kept between calls and only resized, so blocks of equal
            // size allocate once.
            integers[(size_t) ch].resize ((size_t) numSamples);

            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = (double) channels[ch][i];
                // Scaling by 2^31 puts the sample in the top bits: 0.5 gives 1073741824, -1.0
                // gives -2147483648, and 1.0 would give 2147483648, clamped to 2147483647; NaN,
                // the only value unequal to itself, becomes 0.
                integers[(size_t) ch][(size_t) i] = x != x ? 0 : (int) juce::jlimit (-2147483648.0, 2147483647.0, std::round (x * 2147483648.0));
            }
        }

        // The same null-terminated layout as in write, now pointing into the integer buffers.
        const int* list[3] = { integers[0].data(), numChannels > 1 ? integers[1].data() : nullptr, nullptr };

        if (! writer->write (list, numSamples) || stream->failed())
        {
            error = describeFailure();
            return false;
        }

        return true;
    }

    bool AudioFileOutput::finish (juce::String& error)
    {
        // Destroying the writer writes the final header (sizes, FLAC stream info); then
        // the buffered bytes go out and are synced to the disk before the file counts.
        writer.reset();

        // Any error from flushing or syncing is reported through describeFailure, which prefers
        // the sink's own error text.
        if (! stream->close())
        {
            error = describeFailure();
            return false;
        }

        return true;
    }

    //==============================================================================
    namespace
    {
        // Listed in the message for an unknown or missing extension.
        const char* const supportedExtensions = ".wav, .aiff, .aif or .flac";

        juce::String quoted (const juce::String& path)
        {
            return "'" + path + "'";
        }

        // Comparing device and inode treats different paths to one file, such as a link or a path
        // containing "..", as equal; if either file does not exist yet, they are never the same.
        bool sameFile (const juce::File& a, const juce::File& b)
        {
            struct stat first {}, second {};

            if (::stat (a.getFullPathName().toRawUTF8(), &first) != 0
                || ::stat (b.getFullPathName().toRawUTF8(), &second) != 0)
                return false;

            return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
        }

        /** Checks that a regular file can be created or replaced at `file`. */
        std::optional<Problem> checkDestination (const juce::String& path, const juce::File& file)
        {
            struct stat info {};

            // A failed stat means nothing is there yet, which is fine: creation then depends only
            // on the parent directory checked below.
            if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
                return cannotWrite (path, "it exists and is not a regular file");

            const auto parent = file.getParentDirectory();

            if (! parent.exists())
                return cannotWrite (path, "the directory " + quoted (parent.getFullPathName()) + " does not exist");

            if (! parent.isDirectory())
                return cannotWrite (path, quoted (parent.getFullPathName()) + " is not a directory");

            return {};
        }

        /** Opens a stream output without waiting for a reader: a terminal, or a pipe
            that no program reads, is refused at once. */
        std::optional<Problem> openStream (const juce::String& path, int ownStream, OutputTarget& target)
        {
            // A named descriptor is duplicated so closing the copy leaves the original open; a
            // path is opened with O_NONBLOCK so that a FIFO with no reader fails at once with
            // ENXIO instead of blocking until one appears.
            const auto fd = ownStream >= 0 ? ::fcntl (ownStream, F_DUPFD_CLOEXEC, 0)
                                           : ::open (target.file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

            if (fd < 0)
            {
                if (errno == ENXIO)
                    return cannotWrite (path, "it is a named pipe that no program is reading from");

                return cannotWrite (path, tools::systemErrorText (errno));
            }

            // The check runs on the opened descriptor, so it covers both "-" pointing at a
            // terminal and a terminal device named by path.
            if (::isatty (fd) != 0)
            {
                ::close (fd);
                return cannotWrite (path, "it is a terminal, and audio would only garble it "
                                          "(redirect it to a file or a program: ... - > out.wav)");
            }

            // Opened without waiting; the copy out may wait for a slow reader.
            ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);

            juce::String error;
            // toStream now owns fd and closes it on failure, so no close is needed on this path.
            target.destination = OutputDestination::toStream (fd, error);

            if (target.destination == nullptr)
                return cannotWrite (path, error);

            return {};
        }
    }

    // Relative paths are taken against the current working directory.
    juce::File resolvePath (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // Write failures get their own exit code, while mistakes on the command line use exitUsage.
    Problem cannotWrite (const juce::String& path, const juce::String& why)
    {
        return { exitCannotWrite, "cannot write " + describeOutput (path) + ": " + why };
    }

    std::optional<Problem> resolveOutput (const juce::String& path, juce::AudioFormatManager& formats,
                                          std::optional<int> bits, OutputTarget& target)
    {
        target.path = path;
        target.file = resolvePath (path);
        // A non-negative ownStream means the path names an open descriptor rather than a file;
        // then the file system is not consulted and exists stays false.
        const auto ownStream = tools::descriptorNamedBy (path, STDOUT_FILENO);
        struct stat info {};
        const auto exists = ownStream < 0 && ::stat (target.file.getFullPathName().toRawUTF8(), &info) == 0;

        if (exists && S_ISDIR (info.st_mode))
            return cannotWrite (path, "it is a directory (give a file name, e.g. "
                                          + quoted (juce::File::addTrailingSeparator (path) + "out.wav") + ")");

        // Caught here because "out/" naming a missing directory would otherwise be reported as a
        // missing extension.
        if (! exists && path.endsWith ("/"))
            return cannotWrite (path, "the name ends with '/', as a directory's does, and there is no such directory");

        // A stream is either a named descriptor or an existing file that is not regular, such as a
        // FIFO or a character device.
        target.isStream = ownStream >= 0 || (exists && ! S_ISREG (info.st_mode));
        target.name = path == "-" ? juce::String ("standard output") : target.file.getFileName();

        // The format follows the extension; a stream without one gets WAV.
        const auto extension = ownStream >= 0 ? juce::String() : target.file.getFileExtension().toLowerCase();

        // For example "-" and an extensionless FIFO get WAV, "out.FLAC" gets FLAC, and "out.mp3"
        // or a regular "out" falls through with no format.
        if (extension == ".wav" || extension == ".aiff" || extension == ".aif" || extension == ".flac")
            target.format = formats.findFormatForFileExtension (extension);
        else if (target.isStream && extension.isEmpty())
            target.format = formats.findFormatForFileExtension (".wav");

        // An unknown extension is a mistake on the command line, not a failed write.
        if (target.format == nullptr)
            return Problem { exitUsage, "cannot write " + quoted (path) + ": "
                                            + (extension.isEmpty() ? juce::String ("no file extension")
                                                                   : "unsupported format " + quoted (extension))
                                            + " (use " + supportedExtensions + ")" };

        // The suggested depths omit those below 16, and the format is named by the first word of
        // its name, e.g. "--bits 12: WAV files can be written with ...".
        if (bits && ! target.format->getPossibleBitDepths().contains (*bits))
        {
            juce::StringArray depths;
            for (auto depth : target.format->getPossibleBitDepths())
                if (depth >= 16)
                    depths.add (juce::String (depth));

            return Problem { exitUsage, "--bits " + juce::String (*bits) + ": "
                                            + target.format->getFormatName().upToFirstOccurrenceOf (" ", false, false)
                                            + " files can be written with " + depths.joinIntoString (" or ") + " bits" };
        }

        // Descriptors 0 to 2 that were closed at start are reported as closed; a higher number is
        // reported as not open.
        if (ownStream >= 0 && ! tools::wasOpenAtStart (ownStream))
            return cannotWrite (path, ownStream <= STDERR_FILENO ? juce::String ("it is closed")
                                                                 : "descriptor " + juce::String (ownStream) + " is not open");

        // Only streams are opened while resolving; a regular file's destination is made later
        // through toFile.
        if (target.isStream)
            return openStream (path, ownStream, target);

        return {};
    }

    std::optional<Problem> resolvePlot (const juce::String& path, juce::File& plot)
    {
        if (path.isEmpty())
            return {};

        // A descriptor name is refused because the plot is written only to a named file.
        if (tools::descriptorNamedBy (path, STDOUT_FILENO) >= 0)
            return Problem { exitUsage, "--plot " + path + ": the plot cannot be written to a stream "
                                                           "such as standard output; give it a file name ending in .png" };

        plot = resolvePath (path);

        if (plot.getFileExtension().toLowerCase() != ".png")
            return Problem { exitUsage, "cannot write " + quoted (path) + ": the plot is a PNG image (give it a .png name)" };

        return {};
    }

    std::optional<Problem> checkDestinations (const juce::File& input, const OutputTarget& output,
                                              const juce::String& plotPath, const juce::File& plot)
    {
        // A stream has no file to compare or create, so the same-file and destination checks apply
        // only to regular files.
        if (! output.isStream)
        {
            if (input != juce::File() && sameFile (input, output.file))
                return Problem { exitUsage, "refusing to write the output over the input " + quoted (output.path) };

            if (auto problem = checkDestination (output.path, output.file))
                return problem;
        }

        if (plot != juce::File())
        {
            // The input is compared by device and inode; the output by path only, since it may not
            // exist yet.
            if ((input != juce::File() && sameFile (input, plot)) || (! output.isStream && plot == output.file))
                return Problem { exitUsage, "the plot " + quoted (plotPath) + " must not be the input or the output file" };

            if (auto problem = checkDestination (plotPath, plot))
                return problem;
        }

        return {};
    }
}
