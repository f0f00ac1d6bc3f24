#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace spinbrake::render
{
    /** The bytes of an input (a file, or a stream spooled to a temporary file), read by
        position, as the audio libraries want them. Where a header had to be repaired
        its first bytes are replaced by the repaired ones, and a tag after the audio can
        be cut off its end, without touching the file. */
    class ByteSource
    {
    public:
        /** Takes over an open descriptor of a regular file holding `size` bytes. */
        ByteSource (int descriptor, juce::int64 size);
        ~ByteSource();

        juce::int64 size() const noexcept { return length; }

        /** Reads up to `numBytes` from `position`; the number read (0 at the end), or -1. */
        juce::int64 read (void* destination, juce::int64 position, juce::int64 numBytes) const;

        /** Reads exactly `numBytes` from `position`, or fails. */
        bool readExactly (void* destination, juce::int64 position, juce::int64 numBytes) const;

        /** From now on the first `replacedLength` bytes read as `head` (of any length). */
        void replaceHead (std::vector<char> head, juce::int64 replacedLength);

        /** From now on the bytes end at `end`. */
        void endAt (juce::int64 end);

        /** A read position for the libraries' stream callbacks. */
        juce::int64 position = 0;

    private:
        int fd;
        juce::int64 length;
        std::vector<char> head;
        juce::int64 headReplaces = 0;   // bytes of the original that `head` stands for

        JUCE_DECLARE_NON_COPYABLE (ByteSource)
    };
}
