#include "AtomicWrite.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace spinbrake::tools
{
    namespace
    {
        /** New files get the permissions any program's new file gets: 0666 less the umask. */
        mode_t permissionsForNewFiles()
        {
            const auto mask = ::umask (0);
            ::umask (mask);
            return (mode_t) (0666 & ~mask);
        }

        constexpr size_t sinkBufferSize = 1 << 16;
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

    juce::String systemErrorText (int errorNumber)
    {
        return systemErrorText (juce::String::fromUTF8 (std::strerror (errorNumber)));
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
            error = systemErrorText (errno);
            return nullptr;
        }

        const auto chmodError = ::fchmod (fd, permissionsForNewFiles()) != 0 ? errno : 0;
        ::close (fd);

        std::unique_ptr<PendingFile> file (new PendingFile (target, juce::File (juce::String::fromUTF8 (name.data()))));

        if (chmodError != 0)
        {
            error = systemErrorText (chmodError);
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
            error = systemErrorText (errno);
            discard();
            return false;
        }

        finished = true;
        return true;
    }

    //==============================================================================
    FileSink::FileSink (int descriptor) : fd (descriptor), buffer (sinkBufferSize) {}

    std::unique_ptr<FileSink> FileSink::open (const juce::File& file, juce::String& error)
    {
        const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);

        if (descriptor < 0)
        {
            error = systemErrorText (errno);
            return nullptr;
        }

        return adopt (descriptor);
    }

    std::unique_ptr<FileSink> FileSink::adopt (int descriptor)
    {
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
        return systemErrorText (errorNumber);
    }

    //==============================================================================
    bool writeAtomically (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContents,
                          juce::String& error)
    {
        auto pending = PendingFile::create (target, error);

        if (pending == nullptr)
            return false;

        auto sink = FileSink::open (pending->getTemporaryFile(), error);

        if (sink == nullptr)
            return false;

        const auto written = writeContents (*sink);
        const auto closed = sink->close();

        if (! written || ! closed)
        {
            error = sink->failed() ? sink->getErrorText() : juce::String ("the data could not be encoded");
            return false;   // the pending file removes its temporary
        }

        return pending->commit (error);
    }
}
