#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace spinbrake::tools
{
    class FileSink;

    /** A file that appears under its final name only once it is complete.

        The data goes into a file without a name in the target's directory (Linux's
        O_TMPFILE), which `commit` links in beside the target and renames over it in one
        step: a reader of the target sees either the old file or the complete new one,
        and a process killed in the middle, even by SIGKILL, leaves nothing behind.
        Where the file system has no unnamed files, a hidden ".NAME.partial-XXXXXX" is
        used instead, removed on any failure the process lives through.

        Replacing a file changes its contents only, as cp and sox do: a symbolic link is
        followed and the file it leads to is replaced (the link stays a link), and an
        existing file's permission bits (and, where allowed, its owner) are kept. */
    class PendingFile
    {
    public:
        /** Creates the staged file, or returns nullptr and sets `error` (e.g.
            "permission denied"). */
        static std::unique_ptr<PendingFile> create (const juce::File& target, juce::String& error);

        ~PendingFile();

        /** A stream onto the staged file, from its start. */
        std::unique_ptr<FileSink> openSink (juce::String& error);

        /** The file that will be replaced: the target with its symbolic links followed. */
        const juce::File& getTarget() const noexcept { return target; }

        /** Moves the staged file into place. */
        bool commit (juce::String& error);

        /** Drops the staged file now (also done by the destructor unless committed). */
        void discard() noexcept;

    private:
        PendingFile (juce::File targetFile, int descriptor, juce::File namedTemporary);

        juce::File target, temporary;   // temporary: only where the file system has no unnamed files
        int fd;
        bool finished = false;

        JUCE_DECLARE_NON_COPYABLE (PendingFile)
    };

    /** A buffered output stream on a file descriptor that, unlike the framework's file
        stream, retries short writes so that a full disk or a file-size limit is reported
        with the system's own reason, and checks the final sync and close. */
    class FileSink final : public juce::OutputStream
    {
    public:
        /** Takes over an open descriptor, which the sink closes. */
        static std::unique_ptr<FileSink> adopt (int descriptor);

        ~FileSink() override;

        void flush() override;
        bool setPosition (juce::int64 newPosition) override;
        juce::int64 getPosition() override { return position; }
        bool write (const void* data, size_t numBytes) override;

        /** Writes what is buffered, syncs the file to the disk and closes it. */
        bool close();

        bool failed() const noexcept { return errorNumber != 0; }

        /** Why the last operation failed, e.g. "no space left on device". */
        juce::String getErrorText() const;

    private:
        explicit FileSink (int descriptor);
        bool writeAll (const char* data, size_t numBytes);
        bool flushBuffer();

        int fd;
        int errorNumber = 0;
        juce::int64 position = 0;
        juce::HeapBlock<char> buffer;
        size_t bytesInBuffer = 0;

        JUCE_DECLARE_NON_COPYABLE (FileSink)
    };

    /** Writes a whole file through a pending file: `writeContents` fills the stream and
        returns false if it could not; the target is replaced only when everything
        reached the disk. Returns false and sets `error` otherwise, leaving any older
        file of that name as it was. */
    bool writeAtomically (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContents,
                          juce::String& error);

    /** A read-write file in the temporary folder that has no name, so that no other
        program can open it and it vanishes with the process, however the process ends.
        Returns its descriptor, or -1 and sets `error`. */
    int createUnnamedTemporaryFile (juce::String& error);

    /** An error text from the system in the lower case that follows a colon
        ("No space left on device" becomes "no space left on device"). */
    juce::String systemErrorText (const juce::String& text);

    /** The same for an errno value. */
    juce::String systemErrorText (int errorNumber);
}
