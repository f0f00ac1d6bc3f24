#include "AtomicWrite.h"

#include <cerrno>
#include <cstring>
#include <string>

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
    namespace
    {
        /** The file a path leads to through any chain of symbolic links (a link to a file
            that does not exist yet leads to where that file will be). */
        juce::File followLinks (juce::File file)
        {
            for (int hops = 0; hops < 40 && file.isSymbolicLink(); ++hops)
                file = file.getLinkedTarget();

            return file;
        }

        /** A hidden name beside `target` that no file has: ".NAME.partial-XXXXXX". */
        juce::File unusedNameBeside (const juce::File& target)
        {
            for (;;)
            {
                const auto candidate = target.getSiblingFile ("." + target.getFileName() + ".partial-"
                                                              + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                                                    .paddedLeft ('0', 8));
                struct stat info {};

                if (::lstat (candidate.getFullPathName().toRawUTF8(), &info) != 0 && errno == ENOENT)
                    return candidate;
            }
        }

        bool isUnsupported (int errorNumber)
        {
            // What kernels and file systems without O_TMPFILE answer.
            return errorNumber == EOPNOTSUPP || errorNumber == EISDIR || errorNumber == EINVAL;
        }
    }

    PendingFile::PendingFile (juce::File targetFile, int descriptor, juce::File namedTemporary)
        : target (std::move (targetFile)), temporary (std::move (namedTemporary)), fd (descriptor) {}

    std::unique_ptr<PendingFile> PendingFile::create (const juce::File& requested, juce::String& error)
    {
        const auto target = followLinks (requested);
        const auto directory = target.getParentDirectory().getFullPathName();

        // An existing file keeps its permissions and owner; a new one gets what any
        // program's new file gets.
        struct stat existing {};
        const auto replacing = ::stat (target.getFullPathName().toRawUTF8(), &existing) == 0;
        const auto mode = replacing ? (mode_t) (existing.st_mode & 07777) : permissionsForNewFiles();

        auto fd = ::open (directory.toRawUTF8(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        juce::File named;

        if (fd < 0 && isUnsupported (errno))
        {
            named = unusedNameBeside (target);
            fd = ::open (named.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        }

        if (fd < 0)
        {
            error = systemErrorText (errno);
            return nullptr;
        }

        std::unique_ptr<PendingFile> file (new PendingFile (target, fd, named));

        if (replacing && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()))
        {
            // Allowed for root only; where it is refused, the file gets the writer's owner.
            [[maybe_unused]] const auto changed = ::fchown (fd, existing.st_uid, existing.st_gid);
        }

        if (::fchmod (fd, mode) != 0)
        {
            error = systemErrorText (errno);
            return nullptr;   // the destructor drops the staged file
        }

        return file;
    }

    PendingFile::~PendingFile()
    {
        discard();
    }

    std::unique_ptr<FileSink> PendingFile::openSink (juce::String& error)
    {
        const auto copy = finished ? -1 : ::fcntl (fd, F_DUPFD_CLOEXEC, 0);

        if (copy < 0)
        {
            error = finished ? juce::String ("the file was already closed") : systemErrorText (errno);
            return nullptr;
        }

        return FileSink::adopt (copy);
    }

    void PendingFile::discard() noexcept
    {
        if (finished)
            return;

        if (temporary != juce::File())
            ::unlink (temporary.getFullPathName().toRawUTF8());

        ::close (fd);
        finished = true;
    }

    bool PendingFile::commit (juce::String& error)
    {
        if (finished)
        {
            error = "the file was already closed";
            return false;
        }

        // An unnamed file gets a hidden name beside the target first: a link cannot
        // replace an existing file, a rename can. Through /proc where it is mounted (any
        // user may), or by the descriptor itself (which needs privileges) where not.
        auto staged = temporary;

        if (staged == juce::File())
        {
            staged = unusedNameBeside (target);
            const auto name = staged.getFullPathName().toStdString();
            const auto self = "/proc/self/fd/" + std::to_string (fd);

            if (::linkat (AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0
                && ::linkat (fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) != 0)
            {
                error = systemErrorText (errno);
                discard();
                return false;
            }
        }

        if (::rename (staged.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        {
            error = systemErrorText (errno);
            ::unlink (staged.getFullPathName().toRawUTF8());
            temporary = juce::File();
            discard();
            return false;
        }

        ::close (fd);
        finished = true;
        return true;
    }

    //==============================================================================
    FileSink::FileSink (int descriptor) : fd (descriptor), buffer (sinkBufferSize) {}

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
    int createUnnamedTemporaryFile (juce::String& error)
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
        auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);

        if (fd < 0 && isUnsupported (errno))
        {
            // Named for an instant: removed as soon as it exists.
            const auto named = unusedNameBeside (folder.getChildFile ("spinbrake"));
            fd = ::open (named.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

            if (fd >= 0)
                ::unlink (named.getFullPathName().toRawUTF8());
        }

        if (fd < 0)
            error = "cannot create a temporary file in " + folder.getFullPathName() + ": " + systemErrorText (errno);

        return fd;
    }

    //==============================================================================
    bool writeAtomically (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContents,
                          juce::String& error)
    {
        auto pending = PendingFile::create (target, error);

        if (pending == nullptr)
            return false;

        auto sink = pending->openSink (error);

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
