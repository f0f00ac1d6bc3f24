#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace spinbrake::tools
{
    /** The system's reason for an errno value, in the lower case that follows a colon
        ("No space left on device" becomes "no space left on device"). */
    juce::String systemErrorText (int errorNumber);

    /** The directory part of a path as the system reads it: "." for a bare name. */
    std::string directoryOf (const std::string& path);

    /** The file a path leads to through its chain of symbolic links; for a link to a
        file that does not exist yet, where that file will be. Paths are the system's
        bytes, whatever their encoding. Fails with errno set (ELOOP for a loop). */
    std::optional<std::string> followLinks (const std::string& path);

    /** Whether two paths lead to one file: the same file where both exist (through
        links, hard ones included), the same place where neither does. */
    bool sameFile (const std::string& a, const std::string& b);

    /** A file descriptor, which it owns, as the audio writer wants one: written and read
        at a position of its own, consecutive writes gathered into large ones (the writer
        hands over a few kilobytes at a time). Short writes are retried, so that a full disk or a size
        limit is reported with the system's reason; the final sync and close are checked.
        After a failure nothing more is written (the file will be dropped), though a
        writer that seeks back to patch its header on the way out is let through. */
    class FileSink
    {
    public:
        explicit FileSink (int descriptor) : fd (descriptor) {}
        ~FileSink();

        bool write (const void* data, juce::int64 numBytes);

        /** Reads up to `numBytes`; the number read, or -1. */
        juce::int64 read (void* destination, juce::int64 numBytes);

        // clang-format off
        void setPosition (juce::int64 newPosition) noexcept    { position = newPosition; }
        juce::int64 getPosition() const noexcept               { return position; }
        // clang-format on

        /** The file's length so far. */
        juce::int64 getLength();

        /** Syncs the file to the disk and closes it. */
        bool close();

        bool failed() const noexcept { return errorNumber != 0; }

        /** Why the last operation failed, e.g. "no space left on device". */
        juce::String getErrorText() const { return systemErrorText (errorNumber); }

    private:
        bool writeAt (const char* bytes, juce::int64 numBytes, juce::int64 at);
        bool flush();

        int fd;
        int errorNumber = 0;
        juce::int64 position = 0;
        std::vector<char> gathered;   // what consecutive writes left to write
        juce::int64 gatheredAt = 0;   // where it goes

        JUCE_DECLARE_NON_COPYABLE (FileSink)
    };

    /** A file's new contents, written aside and put in the file's place only once they
        are complete. What replacing a file does, as sox does it where users rely on it:

        - A file the user may not write is refused with the system's reason ("permission
          denied"), as is a directory that does not exist or takes no new file.
        - A symbolic link is followed and the file it leads to replaced; the link stays a
          link. A loop of links is refused.
        - A new file, or one the user owns with no other hard link, is written beside the
          target (without a name where the system allows) and renamed over it in one
          step: a reader sees the old file or the whole new one, and a process killed
          midway leaves nothing behind. It keeps the old file's permissions and group
          (and owner, when run by root); a new file gets 0666 less the umask.
        - A file with other hard links, one another user owns (a shared file in the
          system's temporary folder) or one in a directory the user may not write cannot
          be renamed over without parting its links or changing its owner: once the new
          contents are complete, it is overwritten in place, its space reserved first
          and the terminating signals held off meanwhile, so its links, owner and
          permissions stay. */
    class PendingFile
    {
    public:
        /** Checks that `path` can be written and opens the staging file; nullptr with
            `error` set otherwise. */
        static std::unique_ptr<PendingFile> create (const std::string& path, juce::String& error);

        ~PendingFile();

        /** A stream onto the staged contents, from their start. */
        std::unique_ptr<FileSink> openSink (juce::String& error);

        /** Stages the whole contents at once; false, with `error` set, unless everything
            reached the disk. */
        bool write (const juce::MemoryBlock& contents, juce::String& error);

        /** Does what can fail before anything visible changes: gives the staged file its
            hidden name beside the target, or reserves the target's space. */
        bool prepare (juce::String& error);

        /** Puts the staged contents in the target's place (preparing first if needed). */
        bool commit (juce::String& error);

        /** Drops the staged contents now (also done by the destructor unless committed). */
        void discard() noexcept;

    private:
        PendingFile() = default;
        bool writeInPlace (juce::String& error);

        std::string target;       // the path with its links followed
        std::string hiddenName;   // the staged file's name beside the target, once it has one
        int staged = -1;          // the new contents
        int existing = -1;        // the target, open for writing, when it is overwritten in place
        bool prepared = false, finished = false;

        JUCE_DECLARE_NON_COPYABLE (PendingFile)
    };

    /** A read-write file in the temporary folder that no other program can open and
        that vanishes with the process. Returns its descriptor, or -1 and sets `error`. */
    int createUnnamedTemporaryFile (juce::String& error);

    /** Sends all of `from`, from its start, to `to`: a file from its current position, or
        a stream, which may be slow to read. Waits for a stream in short polls and gives
        up, with `errorNumber` 0, when `shouldStop` (if given) says so; returns false
        with `errorNumber` set when a read or write fails. `sentAny` tells whether any
        byte went out. */
    bool copyAll (int from, int to, const std::function<bool()>& shouldStop, int& errorNumber, bool& sentAny);
}
