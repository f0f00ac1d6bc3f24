/*
 * Turns the output path from the command line into an OutputTarget: it tells a stream (a name that
 * tools::descriptorNamedBy maps to a descriptor, a FIFO, a device or any other existing
 * non-regular file) from a regular file, picks the audio format from the extension, and attaches a
 * destination. A regular file gets a FileDestination, which hands openStage, prepare and deliver
 * to its tools::PendingFile's openSink, prepare and commit. A stream gets a StreamDestination that
 * stages the audio in an unnamed temporary file and copies it out in deliver, opening a named pipe
 * only at that point. resolvePlot reuses the directory check and pending-file creation for the PNG
 * plot and refuses streams.
 */
#include "OutputTarget.h"

#include "OptionParsing.h"
#include "StandardStreams.h"
#include "TerminationSignals.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace spinbrake::render
{
    namespace
    {
        // Passes the path through tools::printable before quoting, so every message shows a name
        // in the same form.
        juce::String quoted (const std::string& path)
        {
            return "'" + tools::printable (path) + "'";
        }

        // Each call goes straight to the pending file it owns; deliver ignores shouldStop, since
        // putting a file in place waits for no reader.
        class FileDestination final : public OutputDestination
        {
        public:
            explicit FileDestination (std::unique_ptr<tools::PendingFile> f) : file (std::move (f)) {}

            // clang-format off
            std::unique_ptr<tools::FileSink> openStage (juce::String& error) override    { return file->openSink (error); }
            bool prepare (juce::String& error) override                                 { return file->prepare (error); }
            bool deliver (const std::function<bool()>&, juce::String& error) override  { return file->commit (error); }
            // clang-format on

        private:
            std::unique_ptr<tools::PendingFile> file;
        };

        /** A stream: open already (standard output, a device), or a named pipe opened once
            the audio is ready. */
        class StreamDestination final : public OutputDestination
        {
        public:
            // descriptor is -1 for a named pipe, which pipePath then names; for other streams
            // pipePath is empty. The destination owns both descriptors from here on.
            StreamDestination (int descriptor, std::string pipePath, int stagingDescriptor)
                : stream (descriptor), pipe (std::move (pipePath)), staging (stagingDescriptor) {}

            // Closes the stream and the staging file, skipping either that is still -1, such as a
            // pipe that never got a reader.
            ~StreamDestination() override
            {
                for (const auto fd : { stream, staging })
                    if (fd >= 0)
                        ::close (fd);
            }

            // Hands out a close-on-exec duplicate of the staging descriptor instead of the
            // descriptor itself, so the sink can close its copy while staging stays open for
            // deliver to read back. A failed duplicate returns nullptr with the errno text in
            // error.
            std::unique_ptr<tools::FileSink> openStage (juce::String& error) override
            {
                const auto copy = ::fcntl (staging, F_DUPFD_CLOEXEC, 0);

                if (copy < 0)
                    error = tools::systemErrorText (errno);

                return copy < 0 ? nullptr : std::make_unique<tools::FileSink> (copy);
            }

            // Nothing is left to fail before sending: the staging file, and any stream that is not
            // a named pipe, were opened in resolveOutput.
            bool prepare (juce::String&) override { return true; }

            // Opens a pending named pipe first, then copies the staged bytes into the stream
            // through tools::copyAll, which also sets sent.
            bool deliver (const std::function<bool()>& shouldStop, juce::String& error) override
            {
                // A pipe's reader may come later: look for one in short waits.
                while (stream < 0)
                {
                    // With O_NONBLOCK, opening a FIFO for writing fails at once with ENXIO while
                    // it has no reader, rather than blocking, which lets the loop check shouldStop
                    // between tries.
                    stream = ::open (pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

                    // ENXIO (no reader yet) and EINTR are retried; any other errno ends delivery
                    // with its text.
                    if (stream < 0 && errno != ENXIO && errno != EINTR)
                        return fail (errno, error);

                    // A stop asked for leaves error empty, which is how the caller tells it apart
                    // from a failure.
                    if (stream < 0 && shouldStop != nullptr && shouldStop())
                        return false;

                    if (stream < 0)
                        juce::Thread::sleep (50);
                }

                ::fcntl (stream, F_SETFL, ::fcntl (stream, F_GETFL) & ~O_NONBLOCK);
                // Blocking writes are back on, so a slow reader makes copyAll wait rather than
                // fail. A false result with errorNumber still 0 returns false without touching
                // error; a set errno becomes its text.
                int errorNumber = 0;

                if (! tools::copyAll (staging, stream, shouldStop, errorNumber, sent))
                    return errorNumber == 0 ? false : fail (errorNumber, error);

                return true;
            }

            bool sentAnything() const override { return sent; }

        private:
            static bool fail (int errorNumber, juce::String& error)
            {
                error = tools::systemErrorText (errorNumber);
                return false;
            }

            // Stays -1 for a named pipe until deliver finds a reader; then this destination owns
            // it.
            int stream;         // -1 until a named pipe has a reader
            std::string pipe;   // the named pipe's path, if it is one
            // The unnamed temporary file holding the staged audio: openStage hands out duplicates
            // of it and deliver copies from it.
            int staging;
            // Set through copyAll once bytes reach the stream, so a later failure can be reported
            // as a partial send.
            bool sent = false;
        };

        /** A stream output: a terminal is refused; a named pipe is opened later. */
        std::optional<Problem> openStream (const std::string& path, int descriptor, bool namedPipe, OutputTarget& target)
        {
            // Refused before any audio is rendered; the descriptor is closed here because no
            // destination will take it over. A named pipe arrives as -1 and is not asked about.
            if (descriptor >= 0 && ::isatty (descriptor) != 0)
            {
                ::close (descriptor);
                return cannotWrite (path, "it is a terminal, and audio would only garble it "
                                          "(redirect it to a file or a program: ... - > out.wav)");
            }

            juce::String error;
            // Created now rather than at the end, so a failure to stage is reported while nothing
            // has been rendered; the opened stream is closed on that path too.
            const auto staging = tools::createUnnamedTemporaryFile (error);

            if (staging < 0)
            {
                if (descriptor >= 0)
                    ::close (descriptor);

                return cannotWrite (path, error);
            }

            // Only a named pipe keeps its path, for deliver to open later; other streams are
            // already open, so the path is dropped.
            target.destination = std::make_unique<StreamDestination> (descriptor, namedPipe ? path : std::string(), staging);
            return {};
        }
    }

    juce::String describeOutput (const std::string& path)
    {
        // The name "-" reads as "standard output"; any other path is quoted.
        return path == "-" ? juce::String ("standard output") : quoted (path);
    }

    Problem cannotWrite (const std::string& path, const juce::String& why)
    {
        return { exitCannotWrite, "cannot write " + describeOutput (path) + ": " + why };
    }

    std::optional<Problem> checkDirectoryOf (const std::string& path)
    {
        // The directory checked is that of the path tools::followLinks returns, or of the path
        // itself when it returns nothing.
        const auto target = tools::followLinks (path).value_or (path);
        const auto directory = tools::directoryOf (target);
        struct stat info {};

        // missing is 0 when stat succeeds and the errno otherwise. Example: for "a/b/out.wav"
        // where "a/b" is a regular file, stat succeeds but S_ISDIR fails; where "a" is a regular
        // file, stat fails with ENOTDIR; both report "not a directory".
        const auto missing = ::stat (directory.c_str(), &info) == 0 ? 0 : errno;

        if (missing == 0 ? ! S_ISDIR (info.st_mode) : missing == ENOTDIR)
            return cannotWrite (path, quoted (directory) + " is not a directory");

        if (missing == ENOENT)
            return cannotWrite (path, "the directory " + quoted (directory) + " does not exist");

        return {};   // anything else, the replacement itself reports
    }

    std::optional<Problem> resolveOutput (const std::string& path, OutputTarget& target)
    {
        // ownStream is the descriptor the path names, negative when it names none; only other
        // paths are looked up with stat.
        const auto ownStream = tools::descriptorNamedBy (path, STDOUT_FILENO);
        struct stat info {};
        const auto exists = ownStream < 0 && ::stat (path.c_str(), &info) == 0;

        // The hint adds "out.wav" to the path, with a '/' only when it lacks one: "renders" and
        // "renders/" both suggest "renders/out.wav".
        if (exists && S_ISDIR (info.st_mode))
            return cannotWrite (path, "it is a directory (give a file name, e.g. "
                                          + quoted ((path.back() == '/' ? path : path + "/") + "out.wav") + ")");

        // A trailing '/' on a name that does not exist cannot become a file, so it is refused here
        // rather than as a failed replacement.
        if (! exists && ! path.empty() && path.back() == '/')
            return cannotWrite (path, "the name ends with '/', as a directory's does, and there is no such directory");

        // Anything that exists and is not a regular file (a FIFO, a device) is written as a
        // stream.
        target.isStream = ownStream >= 0 || (exists && ! S_ISREG (info.st_mode));
        // The format follows the extension; a stream without one gets WAV.
        const auto fileName = path.substr (path.find_last_of ('/') + 1);
        // The extension is taken from the last path component only. Example: "takes.v2/mix" has no
        // dot in "mix", so no extension; "out.WAV" gives ".WAV". A descriptor name never has one.
        const auto dot = fileName.find_last_of ('.');
        const auto extension = ownStream >= 0 || dot == std::string::npos ? juce::String() : tools::printable (fileName.substr (dot));
        target.name = path == "-" ? juce::String ("standard output") : tools::printable (fileName);
        // A stream with no extension uses the first of audioFormats(); every other case goes by
        // formatForExtension, which may give nullptr.
        target.format = target.isStream && extension.isEmpty() ? &audioFormats().front() : formatForExtension (extension);

        // An unknown extension is a mistake on the command line, not a failed write.
        if (target.format == nullptr)
            return Problem { exitUsage, "cannot write " + quoted (path) + ": "
                                            + (extension.isEmpty() ? juce::String ("no file extension") : "unsupported format '" + extension + "'")
                                            + " (use " + listOfExtensions() + ")" };

        // A descriptor that was not open at start is refused; 0 to 2 are reported as closed,
        // higher numbers as not open.
        if (ownStream >= 0 && ! tools::wasOpenAtStart (ownStream))
            return cannotWrite (path, ownStream <= STDERR_FILENO ? juce::String ("it is closed")
                                                                 : "descriptor " + juce::String (ownStream) + " is not open");

        // The descriptor is duplicated close-on-exec, so the destination can close its copy
        // without closing the program's own.
        if (ownStream >= 0)
            return openStream (path, ::fcntl (ownStream, F_DUPFD_CLOEXEC, 0), false, target);

        // A FIFO is not opened here, since opening it for writing would wait for a reader; deliver
        // opens it once the audio is ready.
        if (target.isStream && S_ISFIFO (info.st_mode))
            return openStream (path, -1, true, target);

        if (target.isStream)
        {
            // A device is opened now, so a refused permission shows before any work.
            const auto fd = ::open (path.c_str(), O_WRONLY | O_CLOEXEC);
            return fd < 0 ? cannotWrite (path, tools::systemErrorText (errno)) : openStream (path, fd, false, target);
        }

        if (auto problem = checkDirectoryOf (path))
            return problem;

        juce::String error;
        // The pending file is created now, so a location the user cannot write is refused at once.
        auto file = tools::PendingFile::create (path, error);

        if (file == nullptr)
            return cannotWrite (path, error);

        target.destination = std::make_unique<FileDestination> (std::move (file));
        return {};
    }

    std::optional<Problem> resolvePlot (const std::string& path, std::unique_ptr<tools::PendingFile>& plot)
    {
        // No plot asked for: no problem, and plot is left untouched.
        if (path.empty())
            return {};

        if (tools::descriptorNamedBy (path, STDOUT_FILENO) >= 0)
            return Problem { exitUsage, "--plot " + tools::printable (path) + ": the plot cannot be written to a stream "
                                                                              "such as standard output; give it a file name ending in .png" };

        // The extension test ignores case, so ".PNG" passes.
        if (! tools::printable (path).endsWithIgnoreCase (".png"))
            return Problem { exitUsage, "cannot write " + quoted (path) + ": the plot is a PNG image (give it a .png name)" };

        if (auto problem = checkDirectoryOf (path))
            return problem;

        juce::String error;
        plot = tools::PendingFile::create (path, error);
        // Success leaves the pending file in plot; a failure leaves plot null and reports why.
        return plot == nullptr ? std::optional<Problem> (cannotWrite (path, error)) : std::nullopt;
    }
}
