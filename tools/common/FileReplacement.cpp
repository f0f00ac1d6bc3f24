#include "FileReplacement.h"

#include "TerminationSignals.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

// Linux can create a file without a name (O_TMPFILE) and give it one once it is complete
// (linkat): a process killed midway then leaves nothing at all. Elsewhere, or built with
// SPINBRAKE_PORTABLE_FILES (which a test program does, so that this path keeps compiling
// and working), the staged file has a hidden name from the start, removed on every
// failure the process lives through.
#if defined(O_TMPFILE) && defined(AT_EMPTY_PATH) && ! defined(SPINBRAKE_PORTABLE_FILES)
#define SPINBRAKE_UNNAMED_FILES 1
#else
#define SPINBRAKE_UNNAMED_FILES 0
#endif

namespace spinbrake::tools
{
    juce::String systemErrorText (int errorNumber)
    {
        const auto text = juce::String::fromUTF8 (std::strerror (errorNumber));

        // Keep acronyms ("I/O error") as they are.
        if (text.length() > 1 && juce::CharacterFunctions::isUpperCase (text[1]))
            return text;

        return text.substring (0, 1).toLowerCase() + text.substring (1);
    }

    std::string directoryOf (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        return slash == std::string::npos ? "." : slash == 0 ? "/"
                                                             : path.substr (0, slash);
    }

    //==============================================================================
    namespace
    {
        std::string nameOf (const std::string& path)
        {
            const auto slash = path.find_last_of ('/');
            return slash == std::string::npos ? path : path.substr (slash + 1);
        }

        /** A hidden name beside `target` that no file has: ".NAME.partial-XXXXXX". */
        std::string unusedNameBeside (const std::string& target)
        {
            for (;;)
            {
                const auto suffix = juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8);
                auto candidate = directoryOf (target) + "/." + nameOf (target) + ".partial-" + suffix.toStdString();
                struct stat info {};

                // Taken only if something is there; any other answer, open() gives again.
                if (::lstat (candidate.c_str(), &info) != 0)
                    return candidate;
            }
        }

        /** New files get the permissions any program's new file gets: 0666 less the umask. */
        mode_t permissionsForNewFiles()
        {
            const auto mask = ::umask (0);
            ::umask (mask);
            return (mode_t) (0666 & ~mask);
        }

        /** A file for the new contents in `target`'s directory: unnamed where the system
            allows, else under a hidden name (returned in `name`). -1 with errno set. */
        int stageBeside (const std::string& target, std::string& name)
        {
#if SPINBRAKE_UNNAMED_FILES
            const auto fd = ::open (directoryOf (target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);

            // What kernels and file systems without unnamed files answer.
            if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
                return fd;
#endif
            name = unusedNameBeside (target);
            const auto named = ::open (name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

            if (named < 0)
                name.clear();

            return named;
        }

        bool isPermissionError (int errorNumber)
        {
            return errorNumber == EACCES || errorNumber == EPERM || errorNumber == EROFS;
        }
    }

    std::optional<std::string> followLinks (const std::string& path)
    {
        auto current = path;

        // As many links as the system follows in one path before it answers ELOOP.
        for (int hops = 0; hops <= 40; ++hops)
        {
            struct stat info {};

            if (::lstat (current.c_str(), &info) != 0)
                return errno == ENOENT ? std::optional<std::string> (current) : std::nullopt;

            if (! S_ISLNK (info.st_mode))
                return current;

            std::vector<char> link ((size_t) info.st_size + PATH_MAX + 1);
            const auto length = ::readlink (current.c_str(), link.data(), link.size() - 1);

            if (length < 0)
                return std::nullopt;

            const std::string leadsTo (link.data(), (size_t) length);
            current = leadsTo.rfind ('/', 0) == 0 ? leadsTo : directoryOf (current) + "/" + leadsTo;
        }

        errno = ELOOP;
        return std::nullopt;
    }

    bool sameFile (const std::string& a, const std::string& b)
    {
        const auto first = followLinks (a), second = followLinks (b);

        if (! first || ! second)
            return false;

        struct stat one {}, two {};
        const auto firstExists = ::stat (first->c_str(), &one) == 0;
        const auto secondExists = ::stat (second->c_str(), &two) == 0;

        if (firstExists || secondExists)
            return firstExists && secondExists && one.st_dev == two.st_dev && one.st_ino == two.st_ino;

        // Neither exists yet: the same name in the same directory.
        const auto where = [] (const std::string& path) -> std::string {
            char resolved[PATH_MAX] = {};
            return ::realpath (directoryOf (path).c_str(), resolved) != nullptr ? resolved + ("/" + nameOf (path)) : path;
        };

        return where (*first) == where (*second);
    }

    //==============================================================================
    FileSink::~FileSink()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool FileSink::writeAt (const char* bytes, juce::int64 numBytes, juce::int64 at)
    {
        while (numBytes > 0 && ! failed())
        {
            const auto written = ::pwrite (fd, bytes, (size_t) numBytes, (off_t) at);

            // A short write (a full disk, a size limit) is retried: the retry says why.
            if (written <= 0 && errno != EINTR)
                errorNumber = written < 0 ? errno : EIO;

            const auto done = juce::jmax<juce::int64> (0, written);
            bytes += done;
            numBytes -= done;
            at += done;
        }

        return ! failed();
    }

    bool FileSink::flush()
    {
        const auto flushed = writeAt (gathered.data(), (juce::int64) gathered.size(), gatheredAt);
        gathered.clear();
        return flushed;
    }

    bool FileSink::write (const void* data, juce::int64 numBytes)
    {
        constexpr size_t gatherUpTo = 1 << 20;

        if (failed() || fd < 0 || (! gathered.empty() && position != gatheredAt + (juce::int64) gathered.size() && ! flush()))
            return false;

        if (gathered.empty())
            gatheredAt = position;

        const auto* bytes = static_cast<const char*> (data);
        gathered.insert (gathered.end(), bytes, bytes + numBytes);
        position += numBytes;
        return gathered.size() < gatherUpTo || flush();
    }

    juce::int64 FileSink::read (void* destination, juce::int64 numBytes)
    {
        const auto got = ! flush() ? -1 : ::pread (fd, destination, (size_t) juce::jmax<juce::int64> (0, numBytes), (off_t) position);
        position += juce::jmax<juce::int64> (0, got);
        return got;
    }

    juce::int64 FileSink::getLength()
    {
        struct stat info {};
        flush();
        return ::fstat (fd, &info) == 0 ? (juce::int64) info.st_size : position;
    }

    bool FileSink::close()
    {
        if (fd < 0)
            return ! failed();

        if (flush() && ::fsync (fd) != 0)
            errorNumber = errno;

        if (::close (fd) != 0 && ! failed())
            errorNumber = errno;

        fd = -1;
        return ! failed();
    }

    //==============================================================================
    std::unique_ptr<PendingFile> PendingFile::create (const std::string& path, juce::String& error)
    {
        std::unique_ptr<PendingFile> file (new PendingFile());
        const auto fail = [&error] (int errorNumber) -> std::unique_ptr<PendingFile> {
            error = systemErrorText (errorNumber);
            return nullptr;   // the destructor drops whatever was staged
        };

        const auto target = followLinks (path);

        if (! target)
            return fail (errno);

        file->target = *target;
        struct stat info {};

        if (::stat (file->target.c_str(), &info) != 0)
        {
            if (errno != ENOENT)
                return fail (errno);

            file->staged = stageBeside (file->target, file->hiddenName);

            if (file->staged < 0 || ::fchmod (file->staged, permissionsForNewFiles()) != 0)
                return fail (errno);

            return file;
        }

        if (! S_ISREG (info.st_mode))
        {
            error = "it exists and is not a regular file";
            return nullptr;
        }

        // The system's own answer to whether this user may write the file (read-only
        // file systems and access lists included); kept open for writing in place.
        file->existing = ::open (file->target.c_str(), O_WRONLY | O_CLOEXEC);

        if (file->existing < 0)
            return fail (errno);

        const auto ownsIt = info.st_uid == ::geteuid() || ::geteuid() == 0;

        if (ownsIt && info.st_nlink == 1)
        {
            file->staged = stageBeside (file->target, file->hiddenName);

            if (file->staged < 0 && ! isPermissionError (errno))
                return fail (errno);

            const auto keepsOwner = file->staged >= 0
                                 && ((info.st_uid == ::geteuid() && info.st_gid == ::getegid())
                                     || ::fchown (file->staged, info.st_uid, info.st_gid) == 0);

            if (keepsOwner)
            {
                if (::fchmod (file->staged, info.st_mode & 07777) != 0)
                    return fail (errno);

                ::close (file->existing);
                file->existing = -1;
                return file;
            }

            // Not renamed over after all: drop what was staged beside it.
            if (file->staged >= 0)
                ::close (file->staged);

            if (! file->hiddenName.empty())
                ::unlink (file->hiddenName.c_str());

            file->staged = -1;
            file->hiddenName.clear();
        }

        file->staged = createUnnamedTemporaryFile (error);
        return file->staged >= 0 ? std::move (file) : nullptr;
    }

    PendingFile::~PendingFile()
    {
        discard();
    }

    std::unique_ptr<FileSink> PendingFile::openSink (juce::String& error)
    {
        const auto copy = finished ? -1 : ::fcntl (staged, F_DUPFD_CLOEXEC, 0);

        if (copy < 0)
        {
            error = finished ? juce::String ("the file was already closed") : systemErrorText (errno);
            return nullptr;
        }

        return std::make_unique<FileSink> (copy);
    }

    bool PendingFile::write (const juce::MemoryBlock& contents, juce::String& error)
    {
        auto sink = openSink (error);

        if (sink == nullptr)
            return false;

        if (! sink->write (contents.getData(), (juce::int64) contents.getSize()) || ! sink->close())
        {
            error = sink->getErrorText();
            return false;
        }

        return true;
    }

    bool PendingFile::prepare (juce::String& error)
    {
        if (finished)
        {
            error = "the file was already closed";
            return false;
        }

        if (prepared)
            return true;

        if (existing >= 0)
        {
#if defined(_POSIX_ADVISORY_INFO) && _POSIX_ADVISORY_INFO > 0
            // Reserving the space first means a full disk is found before the file changes.
            struct stat info {};
            const auto reserved = ::fstat (staged, &info) == 0 ? ::posix_fallocate (existing, 0, info.st_size) : errno;

            if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL)
            {
                error = systemErrorText (reserved);
                return false;
            }
#endif
        }
        else if (hiddenName.empty())
        {
#if SPINBRAKE_UNNAMED_FILES
            // An unnamed file gets a hidden name first: a link cannot replace an existing
            // file, a rename can. Through /proc where it is mounted (any user may), or by
            // the descriptor itself (which needs privileges) where not.
            auto name = unusedNameBeside (target);
            const auto self = "/proc/self/fd/" + std::to_string (staged);

            if (::linkat (AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0
                && ::linkat (staged, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) != 0)
            {
                error = systemErrorText (errno);
                return false;
            }

            hiddenName = std::move (name);
#endif
        }

        prepared = true;
        return true;
    }

    bool PendingFile::commit (juce::String& error)
    {
        if (! prepare (error))
            return false;

        if (existing >= 0)
            return writeInPlace (error);

        if (::rename (hiddenName.c_str(), target.c_str()) != 0)
        {
            error = systemErrorText (errno);
            return false;   // discard() removes the hidden name
        }

        hiddenName.clear();
        discard();
        finished = true;
        return true;
    }

    bool PendingFile::writeInPlace (juce::String& error)
    {
        // Half a file is worse than the old one: a signal waits until this is done.
        HoldTerminationSignals hold;
        struct stat info {};
        int errorNumber = 0;
        bool sentAny = false;

        const auto written = ::fstat (staged, &info) == 0
                          && copyAll (staged, existing, nullptr, errorNumber, sentAny)
                          && ::ftruncate (existing, info.st_size) == 0
                          && ::fsync (existing) == 0;

        if (! written)
        {
            error = systemErrorText (errorNumber != 0 ? errorNumber : errno);
            return false;
        }

        discard();
        finished = true;
        return true;
    }

    void PendingFile::discard() noexcept
    {
        if (finished)
            return;

        for (auto* fd : { &staged, &existing })
        {
            if (*fd >= 0)
                ::close (*fd);

            *fd = -1;
        }

        if (! hiddenName.empty())
            ::unlink (hiddenName.c_str());

        hiddenName.clear();
        finished = true;
    }

    //==============================================================================
    int createUnnamedTemporaryFile (juce::String& error)
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toStdString();
        std::string name;
        const auto fd = stageBeside (folder + "/spinbrake", name);

        // A name for an instant only: removed as soon as the file exists.
        if (! name.empty())
            ::unlink (name.c_str());

        if (fd < 0)
            error = "cannot create a temporary file in " + juce::String::fromUTF8 (folder.c_str()) + ": " + systemErrorText (errno);

        return fd;
    }

    bool copyAll (int from, int to, const std::function<bool()>& shouldStop, int& errorNumber, bool& sentAny)
    {
        struct stat info {};
        const auto toFile = ::fstat (to, &info) == 0 && S_ISREG (info.st_mode);

        // A stream takes no more than a pipe holds at once, so that no write blocks.
        std::vector<char> buffer (toFile ? (size_t) 1 << 20 : (size_t) PIPE_BUF);
        errorNumber = 0;

        for (off_t offset = 0;;)
        {
            const auto got = ::pread (from, buffer.data(), buffer.size(), offset);

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
            {
                errorNumber = got < 0 ? errno : 0;
                return got == 0;
            }

            offset += got;

            for (ssize_t done = 0; done < got;)
            {
                if (shouldStop != nullptr && shouldStop())
                    return false;

                pollfd waiting { to, POLLOUT, 0 };
                const auto ready = toFile ? 1 : ::poll (&waiting, 1, 100);

                if (ready < 0 && errno != EINTR)
                {
                    errorNumber = errno;
                    return false;
                }

                if (ready <= 0)
                    continue;   // not ready yet, or interrupted: look again

                const auto written = ::write (to, buffer.data() + done, (size_t) (got - done));

                if (written < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;

                if (written <= 0)
                {
                    errorNumber = written < 0 ? errno : EIO;
                    return false;
                }

                done += written;
                sentAny = true;
            }
        }
    }
}
