/*
 * Turns an input path into an InputSource read through the framework's WAV and AIFF readers,
 * libFLAC or libsndfile, and supplies the synthesised demo signal. Regular files are read through
 * a FileInputStream. Streams are copied by spoolToEnd into an unnamed temporary file, have their
 * WAV sizes corrected there by fixStreamedWavSizes and are read back through SpooledStream.
 * openWithFramework wraps the stream in ShortReadWatch so that FileInput can turn a short read
 * into a truncation failure, and openReader refuses unsupported channel counts, sample rates and
 * empty audio.
 */
#include "InputSource.h"

#include "AtomicWrite.h"
#include "DemoSignal.h"
#include "DurationOption.h"
#include "FlacInput.h"
#include "SndfileInput.h"
#include "PluginProcessor.h"
#include "StandardStreams.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace spinbrake::render
{
    namespace
    {
        /** Passes a stream's bytes through and notes when a read comes up short. The
            framework's WAV and AIFF readers fill audio missing from a truncated file with
            silence without saying so; for them a short read means the file ends before
            the audio its header announces. */
        class ShortReadWatch final : public juce::InputStream
        {
        public:
            // Owns the wrapped stream; every call but read is passed straight on.
            explicit ShortReadWatch (std::unique_ptr<juce::InputStream> s) : source (std::move (s)) {}

            // clang-format off
            juce::int64 getTotalLength() override               { return source->getTotalLength(); }
            bool isExhausted() override                         { return source->isExhausted(); }
            juce::int64 getPosition() override                  { return source->getPosition(); }
            bool setPosition (juce::int64 position) override    { return source->setPosition (position); }
            // clang-format on

            int read (void* destination, int numBytes) override
            {
                const auto got = source->read (destination, numBytes);
                // Sticky: once any read returns fewer bytes than asked, shortRead stays true until
                // FileInput resets it.
                shortRead = shortRead || got < numBytes;
                return got;
            }

            // Hands the wrapped stream back, leaving this wrapper empty, so bytes no framework
            // reader accepts can go to libsndfile.
            std::unique_ptr<juce::InputStream> release() { return std::move (source); }

            bool shortRead = false;

        private:
            std::unique_ptr<juce::InputStream> source;
        };

        /** A stream spooled to an unnamed temporary file, read back as a seekable stream. */
        class SpooledStream final : public juce::InputStream
        {
        public:
            // Owns descriptor, closed by the destructor; size is the spooled byte count, fixed for
            // the stream's life.
            SpooledStream (int descriptor, juce::int64 size) : fd (descriptor), length (size) {}
            // clang-format off
            ~SpooledStream() override                { ::close (fd); }

            juce::int64 getTotalLength() override    { return length; }
            bool isExhausted() override              { return position >= length; }
            juce::int64 getPosition() override       { return position; }
            // clang-format on

            bool setPosition (juce::int64 newPosition) override
            {
                // Positions are clamped to 0..length and always accepted: seeking to 5000 in a
                // 4000-byte spool leaves the stream at its end.
                position = juce::jlimit<juce::int64> (0, length, newPosition);
                return true;
            }

            int read (void* destination, int numBytes) override
            {
                // pread reads at this stream's own position without moving the descriptor's
                // offset; a negative numBytes asks for nothing.
                const auto got = ::pread (fd, destination, (size_t) juce::jmax (0, numBytes), (off_t) position);

                // Errors and end of file both give 0 and leave position where it was.
                if (got <= 0)
                    return 0;

                position += got;
                return (int) got;
            }

        private:
            int fd;
            juce::int64 length, position = 0;
        };

        class FileInput final : public InputSource
        {
        public:
            // Copies the reader's format into the InputSource fields; w is the ShortReadWatch the
            // reader owns.
            FileInput (std::unique_ptr<juce::AudioFormatReader> r, ShortReadWatch* w)
                : reader (std::move (r)), watch (w)
            {
                sampleRate = reader->sampleRate;
                numChannels = (int) reader->numChannels;
                length = reader->lengthInSamples;
                bits = (int) reader->bitsPerSample;
                floatingPoint = reader->usesFloatingPointData;

                watch->shortRead = false;   // probing the headers may have read past a short file
            }

            bool read (juce::AudioBuffer<float>& stereo, juce::int64 position, int numSamples) override
            {
                // A reader failure or any short read since construction fails the read; since the
                // watch stays set, every later read fails too.
                if (reader->read (&stereo, 0, numSamples, position, true, true) && ! watch->shortRead)
                    return true;

                whyFailed = "the file is shorter than its header says (truncated?)";
                return false;
            }

        private:
            std::unique_ptr<juce::AudioFormatReader> reader;
            ShortReadWatch* watch;   // owned by the reader
        };

        class DemoInput final : public InputSource
        {
        public:
            // Synthesises the signal once at construction; read only copies from it.
            DemoInput() : signal (demo::synthesise())
            {
                sampleRate = demo::sampleRate;
                numChannels = signal.getNumChannels();
                length = signal.getNumSamples();
                bits = 24;   // as a studio would deliver it; the groove peaks below full scale
            }

            bool read (juce::AudioBuffer<float>& stereo, juce::int64 position, int numSamples) override
            {
                // Channel min(ch, numChannels - 1) is 0 for both outputs of a mono signal, so its
                // one channel fills both.
                for (int ch = 0; ch < 2; ++ch)
                    stereo.copyFrom (ch, 0, signal, juce::jmin (ch, numChannels - 1), (int) position, numSamples);

                return true;
            }

        private:
            juce::AudioBuffer<float> signal;
        };

        // Reads 4 little-endian bytes: 10 00 00 00 gives 16.
        std::uint32_t readLittleEndian32 (const std::vector<char>& bytes, size_t at)
        {
            std::uint32_t value = 0;
            for (size_t i = 0; i < 4; ++i)
                value |= (std::uint32_t) (unsigned char) bytes[at + i] << (8 * i);
            return value;
        }

        void writeLittleEndian32 (std::vector<char>& bytes, size_t at, std::uint64_t value)
        {
            // Values above 32 bits are written as 0xffffffff.
            const auto clipped = (std::uint32_t) juce::jmin<std::uint64_t> (value, 0xffffffffu);
            for (size_t i = 0; i < 4; ++i)
                bytes[at + i] = (char) ((clipped >> (8 * i)) & 0xffu);
        }

        // failed is a poll or read error on the input, spoolFailed a write error on the spool;
        // both set errorNumber.
        enum class StreamEnd
        {
            complete,
            failed,
            spoolFailed,
            interrupted
        };

        /** Copies a descriptor to its end into `spool`, so that memory stays flat however
            long the stream. Waits in short polls, so that an interruption is noticed
            while no data arrives. */
        StreamEnd spoolToEnd (int fd, int spool, const std::function<bool()>& shouldStop, juce::int64& size, int& errorNumber)
        {
            std::vector<char> buffer ((size_t) 1 << 20);

            for (;;)
            {
                // Checked before every poll, so a stop is seen within about 100 ms even while
                // nothing arrives.
                if (shouldStop != nullptr && shouldStop())
                    return StreamEnd::interrupted;

                pollfd waiting { fd, POLLIN, 0 };
                const auto ready = ::poll (&waiting, 1, 100);

                if (ready < 0 && errno != EINTR)
                {
                    errorNumber = errno;
                    return StreamEnd::failed;
                }

                if (ready <= 0)
                    continue;

                // EAGAIN from a non-blocking descriptor, like EINTR, gives a negative count that
                // skips the copy loop and polls again.
                const auto got = ::read (fd, buffer.data(), buffer.size());

                if (got == 0)
                    return StreamEnd::complete;

                if (got < 0 && errno != EINTR && errno != EAGAIN)
                {
                    errorNumber = errno;
                    return StreamEnd::failed;
                }

                for (ssize_t done = 0; done < got;)
                {
                    // Partial writes are retried until all bytes are in the spool; a write of zero
                    // is reported as EIO.
                    const auto written = ::write (spool, buffer.data() + done, (size_t) (got - done));

                    if (written < 0 && errno == EINTR)
                        continue;

                    if (written <= 0)
                    {
                        errorNumber = written < 0 ? errno : EIO;
                        return StreamEnd::spoolFailed;
                    }

                    done += written;
                    size += written;
                }
            }
        }

        /** WAV and AIFF through the framework's readers, whose every failure the renderer
            can see (a short read); encodings they do not decode through libsndfile. FLAC
            goes to libFLAC instead, see FlacInput. Sets `unreadable` to the encoding's
            name when a WAV file's encoding is known to neither. */
        std::unique_ptr<InputSource> openWithFramework (std::unique_ptr<juce::InputStream> stream, juce::String& unreadable)
        {
            // The watch survives each failed attempt, since createReaderFor is told not to delete
            // the stream on failure.
            auto watch = std::make_unique<ShortReadWatch> (std::move (stream));
            juce::WavAudioFormat wav;
            juce::AiffAudioFormat aiff;

            for (auto* format : { static_cast<juce::AudioFormat*> (&wav), static_cast<juce::AudioFormat*> (&aiff) })
            {
                // Each format starts at byte 0, since a failed attempt leaves the position
                // wherever it stopped.
                watch->setPosition (0);

                if (std::unique_ptr<juce::AudioFormatReader> reader { format->createReaderFor (watch.get(), false) })
                {
                    // On success the reader owns the stream, so the unique_ptr lets go and
                    // FileInput keeps a plain pointer for the short-read flag.
                    auto* watching = watch.release();   // the reader owns it now
                    return std::make_unique<FileInput> (std::move (reader), watching);
                }
            }

            // The unwrapped stream goes to libsndfile, which may still decode it; unreadable names
            // the WAV encoding for the message if that fails too.
            auto source = watch->release();
            unreadable = describeUnreadableWavEncoding (*source);
            return openWithSndfile (std::move (source));
        }

        std::unique_ptr<InputSource> openReader (std::unique_ptr<juce::InputStream> stream, const juce::String& path,
                                                 std::optional<Problem>& problem)
        {
            const auto refuse = [&] (const juce::String& why) -> std::unique_ptr<InputSource> {
                problem = cannotRead (path, why);
                return nullptr;
            };

            juce::String unreadable;
            auto input = looksLikeFlac (*stream) ? openFlac (std::move (stream)) : openWithFramework (std::move (stream), unreadable);

            // A named encoding is reported only when no reader opened the stream.
            if (input == nullptr && unreadable.isNotEmpty())
                return refuse ("its encoding, " + unreadable + ", cannot be decoded here; convert it to PCM first "
                                                               "(e.g. ffmpeg -i INPUT.wav -c:a pcm_s24le OUTPUT.wav)");

            if (input == nullptr)
                return refuse ("not a WAV, AIFF or FLAC file, or damaged");

            if (input->whyFailed.isNotEmpty())
                return refuse (input->whyFailed);

            if (input->numChannels < 1 || input->numChannels > 2)
                return refuse ("it has " + juce::String (input->numChannels) + " channels; only mono and stereo are supported");

            // Written as a negation so that a NaN rate, failing both comparisons, is refused too.
            if (! (input->sampleRate >= 1.0 && input->sampleRate <= StopStartEngine::maxSampleRate))
                return refuse ("its sample rate (" + tools::plainNumber (input->sampleRate) + " Hz) is not supported");

            if (input->length <= 0)
                return refuse ("it contains no audio");

            return input;
        }
    }

    juce::String describeInput (const juce::String& path)
    {
        return path == "-" ? juce::String ("standard input") : "'" + path + "'";
    }

    juce::String describeOutput (const juce::String& path)
    {
        return path == "-" ? juce::String ("standard output") : "'" + path + "'";
    }

    Problem cannotRead (const juce::String& path, const juce::String& why)
    {
        return { exitCannotRead, "cannot read " + describeInput (path) + ": " + why };
    }

    // Acts only on a RIFF/WAVE head; RF64 and AIFF are left as they are.
    void fixStreamedWavSizes (std::vector<char>& head, juce::int64 totalSize)
    {
        const auto total = (std::uint64_t) totalSize;

        if (head.size() < 12 || std::memcmp (head.data(), "RIFF", 4) != 0 || std::memcmp (head.data() + 8, "WAVE", 4) != 0)
            return;

        const auto riffSize = readLittleEndian32 (head, 4);

        // The RIFF size counts everything after its first 8 bytes: a 1044-byte file gets 1036 when
        // its size was 0 or too large.
        if (riffSize == 0 || riffSize > total - 8)
            writeLittleEndian32 (head, 4, total - 8);

        // Walks only the chunks inside head; a data chunk beyond its end is not reached.
        for (size_t at = 12; at + 8 <= head.size();)
        {
            const auto size = readLittleEndian32 (head, at + 4);
            const auto remaining = total - (at + 8);

            if (std::memcmp (head.data() + at, "data", 4) == 0)
            {
                // data at 36 in a 1044-byte file has 1000 bytes after its header, so 0 or
                // 0xffffffff becomes 1000; a size that fits stays.
                if (size == 0 || size > remaining)
                    writeLittleEndian32 (head, at + 4, remaining);

                return;
            }

            const auto padded = (std::uint64_t) size + (size & 1u);

            // A chunk claiming more than the file holds ends the walk with the data size
            // untouched, since the next chunk cannot be located.
            if (padded > remaining)
                return;

            // Odd sizes are followed by a pad byte: a 5-byte chunk at 12 is followed by the next
            // at 26.
            at += 8 + (size_t) padded;
        }
    }

    // Reads the first mebibyte, or the whole file if shorter, corrects the sizes in memory and
    // writes them back in place; openInput calls it only on the spool.
    void fixStreamedWavSizes (int fd, juce::int64 totalSize)
    {
        // The chunks before the audio are small: the header fits in the first megabyte.
        std::vector<char> head ((size_t) juce::jmin<juce::int64> (totalSize, 1 << 20));
        const auto got = ::pread (fd, head.data(), head.size(), 0);

        // A short read leaves the file untouched.
        if (got != (ssize_t) head.size())
            return;

        const auto original = head;
        fixStreamedWavSizes (head, totalSize);

        // Written back only when a size changed.
        if (head != original)
        {
            // A failed rewrite leaves the sizes as they came: the reader then stops short.
            [[maybe_unused]] const auto written = ::pwrite (fd, head.data(), head.size(), 0);
        }
    }

    std::unique_ptr<InputSource> openInput (const juce::String& path, const std::function<bool()>& shouldStop,
                                            std::optional<Problem>& problem, bool& interrupted)
    {
        const auto refuse = [&] (const juce::String& why) -> std::unique_ptr<InputSource> {
            problem = cannotRead (path, why);
            return nullptr;
        };

        const auto isStandardInput = path == "-";
        const auto ownStream = tools::descriptorNamedBy (path, STDIN_FILENO);

        if (ownStream >= 0 && ! tools::wasOpenAtStart (ownStream))
            return refuse (ownStream <= STDERR_FILENO ? juce::String ("it is closed")
                                                      : "descriptor " + juce::String (ownStream) + " is not open");
        // A relative path resolves against the current directory.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        struct stat info {};

        if (! isStandardInput)
        {
            if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
                return refuse (errno == ENOENT ? juce::String ("file not found") : tools::systemErrorText (errno));

            if (S_ISDIR (info.st_mode))
                return refuse ("it is a directory");

            if (S_ISREG (info.st_mode))
            {
                auto stream = std::make_unique<juce::FileInputStream> (file);

                if (stream->failedToOpen())
                    return refuse (tools::systemErrorText (stream->getStatus().getErrorMessage()));

                if (stream->getTotalLength() == 0)
                    return refuse ("the file is empty");

                // Regular files are read directly, with no spooling and no size correction.
                return openReader (std::move (stream), path, problem);
            }
        }

        // A stream: standard input, a named pipe, a device.
        const auto fd = isStandardInput ? STDIN_FILENO
                                        : ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        // Standard input is taken as it is; a pipe is opened non-blocking so that open does not
        // wait for a writer.
        if (fd < 0)
            return refuse (tools::systemErrorText (errno));

        // Descriptors this function opened are closed on every exit; standard input never is.
        if (::isatty (fd) != 0)
        {
            if (! isStandardInput)
                ::close (fd);

            return refuse ("it is a terminal, not audio (send a file to it: spinbrake-render - OUTPUT ... < INPUT.wav)");
        }

        juce::String error;
        const auto spool = tools::createUnnamedTemporaryFile (error);

        if (spool < 0)
        {
            if (! isStandardInput)
                ::close (fd);

            return refuse (error);
        }

        SpooledStream spooled (spool, 0);   // closes the spool whatever happens below
        juce::int64 size = 0;
        int errorNumber = 0;
        // size counts the bytes in the spool; errorNumber is set only for failed and spoolFailed.
        const auto end = spoolToEnd (fd, spool, shouldStop, size, errorNumber);

        if (! isStandardInput)
            ::close (fd);

        switch (end)
        {
            // An interruption returns nullptr with no Problem, only the flag.
            case StreamEnd::interrupted: interrupted = true; return nullptr;
            case StreamEnd::failed:      return refuse (tools::systemErrorText (errorNumber));
            case StreamEnd::spoolFailed: return refuse ("cannot keep it in a temporary file: " + tools::systemErrorText (errorNumber));
            case StreamEnd::complete:    break;
        }

        if (size == 0)
            return refuse ("nothing arrived (the stream was empty)");

        // Placeholder sizes left by a writer into a pipe are corrected in the spool before any
        // reader sees it.
        fixStreamedWavSizes (spool, size);
        // openReader's stream gets its own duplicate of the spool descriptor, which it closes; the
        // local SpooledStream closes the original on return.
        return openReader (std::make_unique<SpooledStream> (::fcntl (spool, F_DUPFD_CLOEXEC, 0), size), path, problem);
    }

    std::unique_ptr<InputSource> openDemo()
    {
        return std::make_unique<DemoInput>();
    }
}
