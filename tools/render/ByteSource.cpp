/*
 * Reads a descriptor by position with pread, through a view in which the file's first headReplaces
 * bytes are replaced by an in-memory head and the end may be cut short. The descriptor is closed
 * on destruction.
 */
#include "ByteSource.h"

#include <cstring>

#include <unistd.h>

namespace spinbrake::render
{
    ByteSource::ByteSource (int descriptor, juce::int64 size) : fd (descriptor), length (size) {}

    ByteSource::~ByteSource()
    {
        ::close (fd);
    }

    juce::int64 ByteSource::read (void* destination, juce::int64 from, juce::int64 numBytes) const
    {
        auto* out = static_cast<char*> (destination);
        // The count is clamped to the view's length first, so a read at or past the end returns 0.
        numBytes = juce::jmin (numBytes, length - from);

        if (from < 0 || numBytes <= 0)
            return 0;

        const auto headSize = (juce::int64) head.size();
        juce::int64 done = 0;

        if (from < headSize)
        {
            done = juce::jmin (numBytes, headSize - from);
            std::memcpy (out, head.data() + from, (size_t) done);
        }

        while (done < numBytes)
        {
            // A view position p past the head reads file byte p - head.size() + headReplaces; a
            // 40-byte head that replaces 44 bytes sends p = 40 to byte 44.
            const auto at = from + done - headSize + headReplaces;
            const auto got = ::pread (fd, out + done, (size_t) (numBytes - done), (off_t) at);

            if (got < 0)
                return done > 0 ? done : -1;

            if (got == 0)
                break;

            done += got;
        }

        return done;
    }

    bool ByteSource::readExactly (void* destination, juce::int64 from, juce::int64 numBytes) const
    {
        return read (destination, from, numBytes) == numBytes;
    }

    void ByteSource::replaceHead (std::vector<char> newHead, juce::int64 replacedLength)
    {
        length += (juce::int64) newHead.size() - replacedLength;
        head = std::move (newHead);
        headReplaces = replacedLength;
    }

    void ByteSource::endAt (juce::int64 end)
    {
        length = juce::jlimit<juce::int64> (0, length, end);
    }
}
