#include "OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Newer framework versions create writers from an options object and mark the
// positional createWriterFor() deprecated. Declaring the class here is harmless where
// it exists and lets the code below pick whichever interface the framework has.
namespace juce { class AudioFormatWriterOptions; }

namespace spinbrake::render
{
    namespace
    {
        template <typename T, typename = void>
        struct IsComplete : std::false_type {};

        template <typename T>
        struct IsComplete<T, std::void_t<decltype (sizeof (T))>> : std::true_type {};

        /** Hands the writer a stream it may delete without closing the real file, so the
            file can still be flushed and checked after the writer has written its final
            header in its destructor. */
        class NonOwningStream final : public juce::OutputStream
        {
        public:
            explicit NonOwningStream (juce::OutputStream& destination) : target (destination) {}

            void flush() override                           { target.flush(); }
            bool setPosition (juce::int64 position) override { return target.setPosition (position); }
            juce::int64 getPosition() override              { return target.getPosition(); }
            bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }

        private:
            juce::OutputStream& target;
        };

        template <typename WriterOptions, typename Format>
        std::unique_ptr<juce::AudioFormatWriter> createWriter (Format& format, std::unique_ptr<juce::OutputStream> stream,
                                                               double sampleRate, int numChannels, int bitsPerSample,
                                                               int qualityOption)
        {
            if constexpr (IsComplete<WriterOptions>::value)
            {
                const auto options = WriterOptions{}.withSampleRate (sampleRate)
                                                    .withNumChannels (numChannels)
                                                    .withBitsPerSample (bitsPerSample)
                                                    .withQualityOptionIndex (qualityOption);
                return std::unique_ptr<juce::AudioFormatWriter> (format.createWriterFor (stream, options));
            }
            else
            {
                std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate,
                                                                                         (unsigned int) numChannels,
                                                                                         bitsPerSample, {}, qualityOption));
                if (writer != nullptr)
                    stream.release();   // the writer owns it now

                return writer;
            }
        }

        /** New files get the permissions any program's new file gets: 0666 less the umask. */
        mode_t permissionsForNewFiles()
        {
            const auto mask = ::umask (0);
            ::umask (mask);
            return (mode_t) (0666 & ~mask);
        }
    }

    juce::String systemErrorText (const juce::String& text)
    {
        if (text.isEmpty())
            return "unknown error";

        // Keep acronyms ("I/O error") as they are.
        if (text.length() > 1 && juce::CharacterFunctions::isUpperCase (text[1]))
            return text;

        return text.substring (0, 1).toLowerCase() + text.substring (1);
    }

    //==============================================================================
    PendingFile::PendingFile (juce::File targetFile, juce::File temporaryFile)
        : target (std::move (targetFile)), temporary (std::move (temporaryFile)) {}

    std::unique_ptr<PendingFile> PendingFile::create (const juce::File& target, juce::String& error)
    {
        const auto pattern = target.getParentDirectory().getChildFile ("." + target.getFileName() + ".partial-XXXXXX");
        auto path = pattern.getFullPathName().toStdString();
        std::vector<char> name (path.begin(), path.end());
        name.push_back (0);

        const auto fd = ::mkstemp (name.data());

        if (fd < 0)
        {
            error = systemErrorText (std::strerror (errno));
            return nullptr;
        }

        const auto chmodError = ::fchmod (fd, permissionsForNewFiles()) != 0 ? errno : 0;
        ::close (fd);

        std::unique_ptr<PendingFile> file (new PendingFile (target, juce::File (juce::String::fromUTF8 (name.data()))));

        if (chmodError != 0)
        {
            error = systemErrorText (std::strerror (chmodError));
            return nullptr;   // the destructor removes the temporary
        }

        return file;
    }

    PendingFile::~PendingFile()
    {
        discard();
    }

    void PendingFile::discard() noexcept
    {
        if (! finished)
        {
            ::unlink (temporary.getFullPathName().toRawUTF8());
            finished = true;
        }
    }

    bool PendingFile::commit (juce::String& error)
    {
        if (finished)
        {
            error = "the file was already closed";
            return false;
        }

        if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        {
            error = systemErrorText (std::strerror (errno));
            discard();
            return false;
        }

        finished = true;
        return true;
    }

    //==============================================================================
    namespace
    {
        constexpr size_t sinkBufferSize = 1 << 16;
    }

    FileSink::FileSink (int descriptor) : fd (descriptor), buffer (sinkBufferSize) {}

    std::unique_ptr<FileSink> FileSink::open (const juce::File& file, juce::String& error)
    {
        const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);

        if (descriptor < 0)
        {
            error = systemErrorText (std::strerror (errno));
            return nullptr;
        }

        return std::unique_ptr<FileSink> (new FileSink (descriptor));
    }

    FileSink::~FileSink()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool FileSink::writeAll (const char* data, size_t numBytes)
    {
        while (numBytes > 0)
        {
            const auto written = ::write (fd, data, numBytes);

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                errorNumber = errno;
                return false;
            }

            if (written == 0)
            {
                errorNumber = EIO;
                return false;
            }

            // A short write (a full disk, a size limit) is retried: the retry reports why.
            data += written;
            numBytes -= (size_t) written;
        }

        return true;
    }

    bool FileSink::flushBuffer()
    {
        const auto ok = writeAll (buffer.get(), bytesInBuffer);
        bytesInBuffer = 0;
        return ok;
    }

    void FileSink::flush()
    {
        if (! failed())
            flushBuffer();
    }

    bool FileSink::setPosition (juce::int64 newPosition)
    {
        // After a failure nothing more reaches the file, which will be discarded. A
        // writer that seeks back to patch its header on the way out (the WAV writer does,
        // even after a failed write) is let through quietly; the failure is kept.
        if (failed())
        {
            position = newPosition;
            return true;
        }

        if (fd < 0 || ! flushBuffer())
            return false;

        if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
        {
            errorNumber = errno;
            return false;
        }

        position = newPosition;
        return true;
    }

    bool FileSink::write (const void* data, size_t numBytes)
    {
        if (failed() || fd < 0)
            return false;

        if (bytesInBuffer + numBytes > sinkBufferSize)
        {
            if (! flushBuffer())
                return false;

            if (numBytes >= sinkBufferSize)
            {
                if (! writeAll (static_cast<const char*> (data), numBytes))
                    return false;

                position += (juce::int64) numBytes;
                return true;
            }
        }

        std::memcpy (buffer.get() + bytesInBuffer, data, numBytes);
        bytesInBuffer += numBytes;
        position += (juce::int64) numBytes;
        return true;
    }

    bool FileSink::close()
    {
        if (fd < 0)
            return ! failed();

        if (! failed() && flushBuffer() && ::fsync (fd) != 0)
            errorNumber = errno;

        if (::close (fd) != 0 && ! failed())
            errorNumber = errno;

        fd = -1;
        return ! failed();
    }

    juce::String FileSink::getErrorText() const
    {
        return systemErrorText (std::strerror (errorNumber));
    }

    //==============================================================================
    std::unique_ptr<AudioFileOutput> AudioFileOutput::open (PendingFile& file, juce::AudioFormat& format,
                                                            double sampleRate, int numChannels, int bitsPerSample,
                                                            juce::String& error)
    {
        std::unique_ptr<AudioFileOutput> output (new AudioFileOutput());
        output->numChannels = numChannels;
        output->stream = FileSink::open (file.getTemporaryFile(), error);

        if (output->stream == nullptr)
            return nullptr;

        // Compression level 5 where the format has levels (FLAC's own default); the
        // framework's default, 0, is its fastest and largest.
        const auto qualityOptions = format.getQualityOptions();
        const auto quality = qualityOptions.size() > 5 ? 5 : 0;

        output->writer = createWriter<juce::AudioFormatWriterOptions> (format, std::make_unique<NonOwningStream> (*output->stream),
                                                                       sampleRate, numChannels, bitsPerSample, quality);
        if (output->writer == nullptr)
        {
            error = "the " + format.getFormatName() + " writer refused " + juce::String (numChannels) + " channels of "
                  + juce::String (bitsPerSample) + "-bit audio at " + juce::String (sampleRate) + " Hz";
            return nullptr;
        }

        return output;
    }

    AudioFileOutput::~AudioFileOutput() = default;

    juce::String AudioFileOutput::describeFailure() const
    {
        return stream->failed() ? stream->getErrorText() : juce::String ("the audio could not be encoded");
    }

    bool AudioFileOutput::write (const float* const* channels, int numSamples, juce::String& error)
    {
        // The framework's writers expect a null-terminated list of channels.
        const float* list[3] = { channels[0], numChannels > 1 ? channels[1] : nullptr, nullptr };

        if (writer == nullptr || ! writer->writeFromFloatArrays (list, numChannels, numSamples) || stream->failed())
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

        if (! stream->close())
        {
            error = describeFailure();
            return false;
        }

        return true;
    }
}
