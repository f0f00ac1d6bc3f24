/*
 * Checks a WAV, RF64 or AIFF header against the bytes that follow it and, where it can, rebuilds
 * the header in memory. layoutOf reads the 12-byte top-level header to choose the byte order and
 * the name of the audio chunk. checkHeader walks the chunks from offset 12, copying each into a
 * rebuilt head while that stays under largestRepairedHead. At the audio chunk it either reports a
 * truncation or, if a placeholder size or a missing pad byte was found, swaps the rebuilt head in
 * through ByteSource::replaceHead. describeWavEncoding walks the same chunks to name a WAV's
 * format tag.
 */
#include "HeaderCheck.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace spinbrake::render
{
    namespace
    {
        /** The chunks before the audio are small: a header to repair fits in this. */
        constexpr juce::int64 largestRepairedHead = 1 << 20;

        struct Layout
        {
            bool bigEndian = false;   // AIFF's sizes are big-endian, WAV's little-endian
            bool rf64 = false;        // sizes in the ds64 chunk, and none to repair
            // Name of the chunk that holds the samples: "data" for WAV and RF64, "SSND" for AIFF
            // and AIFC; the chunk walks stop there.
            const char* audioChunk = "data";
        };

        /** What kind of file this is, if one the checks read. */
        std::optional<Layout> layoutOf (const ByteSource& bytes)
        {
            char top[12] = {};

            // Fewer than 12 bytes means no layout, so both checks leave the bytes alone.
            if (! bytes.readExactly (top, 0, 12))
                return {};

            const auto is = [&top] (int at, const char* id) { return std::memcmp (top + at, id, 4) == 0; };

            if ((is (0, "RIFF") || is (0, "RF64")) && is (8, "WAVE"))
                return Layout { false, is (0, "RF64"), "data" };

            if (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
                return Layout { true, false, "SSND" };

            return {};
        }

        // Assembles an unsigned value of numBytes bytes in either order: bytes 10 00 00 00 give 16
        // little-endian and 0x10000000 big-endian.
        juce::uint64 readSize (const char* at, int numBytes, bool bigEndian)
        {
            juce::uint64 value = 0;

            for (int i = 0; i < numBytes; ++i)
                value |= (juce::uint64) (unsigned char) at[bigEndian ? numBytes - 1 - i : i] << (8 * i);

            return value;
        }

        void writeSize (std::vector<char>& bytes, size_t at, juce::uint64 value, bool bigEndian)
        {
            // Sizes above 32 bits are written as 0xffffffff rather than wrapping.
            const auto clipped = juce::jmin<juce::uint64> (value, 0xffffffffu);

            for (size_t i = 0; i < 4; ++i)
                bytes[at + (bigEndian ? 3 - i : i)] = (char) ((clipped >> (8 * i)) & 0xffu);
        }

        /** Whether a chunk starts at `at`: four printable characters as its name, and a
            size that fits in the file (the audio's own may be a placeholder). */
        bool chunkStartsAt (const ByteSource& bytes, juce::int64 at, const Layout& layout)
        {
            char header[8] = {};

            if (! bytes.readExactly (header, at, 8) || ! std::all_of (header, header + 4, [] (char c) { return c >= 0x20 && c < 0x7f; }))
                return false;

            // The audio chunk's name alone is enough, since its size may be a placeholder; any
            // other chunk must end within the file, e.g. one at 100 of size 50 needs at least 158
            // bytes.
            return std::memcmp (header, layout.audioChunk, 4) == 0
                || at + 8 + (juce::int64) readSize (header + 4, 4, layout.bigEndian) <= bytes.size();
        }

        bool isPlaceholder (juce::uint64 size)
        {
            return size == 0 || size == 0x7ffff000u || size == 0x80000000u || size == 0xffffffffu;
        }
    }

    juce::String checkHeader (ByteSource& bytes)
    {
        const auto layout = layoutOf (bytes);

        if (! layout)
            return {};

        const auto total = bytes.size();
        // The rebuilt head starts with the top-level header; its RIFF or FORM size is rewritten
        // only when the head is swapped in.
        std::vector<char> head (12);
        bytes.readExactly (head.data(), 0, 12);
        // repaired notes a placeholder or a missing pad; repairable turns false for good once the
        // copied head would pass largestRepairedHead.
        auto repaired = false, repairable = true;
        // The 64-bit data size from a ds64 chunk, which is used only if that chunk comes before
        // the audio chunk.
        std::optional<juce::uint64> ds64Audio;

        // A file with no audio chunk before fewer than 8 bytes remain is returned as fine and left
        // alone.
        for (juce::int64 at = 12; at + 8 <= total;)
        {
            char header[8] = {};
            bytes.readExactly (header, at, 8);
            const auto size = readSize (header + 4, 4, layout->bigEndian);
            const auto payload = at + 8;
            const auto available = total - payload;

            if (std::memcmp (header, layout->audioChunk, 4) == 0)
            {
                auto announced = layout->rf64 && size == 0xffffffffu && ds64Audio ? *ds64Audio : size;
                // Only a little-endian, non-RF64 file with a placeholder size and at least one
                // byte after the header counts as streamed; a size of 0xffffffff with 1000 bytes
                // after it becomes 1000.
                const auto streamed = ! layout->bigEndian && ! layout->rf64 && isPlaceholder (size) && available > 0;

                if (! streamed && announced > (juce::uint64) available)
                    return "the file is shorter than its header says (truncated?)";

                if (streamed)
                {
                    repaired = true;
                    announced = (juce::uint64) available;
                }

                // Nothing is swapped in unless something was repaired, nor once the head outgrew
                // the limit; the audio is then read with its sizes as they are.
                if (repaired && repairable)
                {
                    head.insert (head.end(), header, header + 8);
                    writeSize (head, head.size() - 4, announced, layout->bigEndian);
                    // The top-level size covers everything after its first 8 bytes: a 44-byte
                    // rebuilt head with 1000 bytes of audio gives 1036.
                    writeSize (head, 4, (juce::uint64) ((juce::int64) head.size() + available - 8), layout->bigEndian);
                    bytes.replaceHead (std::move (head), payload);
                }

                return {};
            }

            if (std::memcmp (header, "ds64", 4) == 0 && size >= 16)
            {
                char sizes[16] = {};
                bytes.readExactly (sizes, payload, 16);
                // The ds64 payload holds the RIFF size and then the data size, 8 little-endian
                // bytes each; the second is kept.
                ds64Audio = readSize (sizes + 8, 8, false);
            }

            // An odd size is followed by a pad byte, which some writers leave out.
            auto next = payload + (juce::int64) size + (juce::int64) (size & 1);
            // A pad counts as missing only when no chunk starts after it but one starts a byte
            // earlier: a 5-byte chunk at 100 whose successor sits at 113 rather than 114.
            const auto padMissing = (size & 1) != 0 && ! layout->rf64 && ! chunkStartsAt (bytes, next, *layout)
                                 && chunkStartsAt (bytes, next - 1, *layout);

            if (padMissing)
            {
                repaired = true;
                --next;
            }

            // A header too large to hold is still checked, and read as it is.
            repairable = repairable && next - at + (juce::int64) head.size() + 8 <= largestRepairedHead;

            // With a missing pad the head grows one byte more than is copied, left as zero by
            // resize, so the rebuilt head carries the pad the file lacks.
            if (repairable)
            {
                const auto headEnd = head.size();
                head.resize (headEnd + (size_t) (next - at) + (padMissing ? 1 : 0));
                bytes.readExactly (head.data() + headEnd, at, next - at);
            }

            at = next;
        }

        return {};
    }

    juce::String describeWavEncoding (const ByteSource& bytes)
    {
        const auto layout = layoutOf (bytes);

        // Only WAV and RF64 are looked at; AIFF gives empty.
        if (! layout || layout->bigEndian)
            return {};

        // Each read takes the chunk header plus 2 bytes, which in a fmt chunk are the format tag;
        // odd sizes are stepped over with their pad byte.
        for (juce::int64 at = 12; at + 10 <= bytes.size();)
        {
            char header[10] = {};
            bytes.readExactly (header, at, 10);
            const auto size = (juce::int64) readSize (header + 4, 4, false);

            if (std::memcmp (header, "fmt ", 4) == 0)
            {
                const auto tag = (int) readSize (header + 8, 2, false);

                if (tag == 0x0001 || tag == 0x0003)
                    return {};

                // clang-format off
                static const std::pair<int, const char*> names[] = {
                    { 0x0002, "Microsoft ADPCM" }, { 0x0006, "A-law" },        { 0x0007, "u-law" },
                    { 0x0011, "IMA ADPCM" },       { 0x0031, "GSM 6.10" },     { 0x0050, "MPEG audio" },
                    { 0x0055, "MPEG Layer 3" },    { 0x0092, "Dolby AC-3" },   { 0x00ff, "AAC" },
                    { 0x2000, "Dolby AC-3" },      { 0xfffe, "extensible, with an unknown sub-format" },
                };
                // clang-format on
                juce::String name ("an unknown encoding");

                // A tag not in the table keeps "an unknown encoding"; the hex is padded to 4
                // digits, so 0x55 gives "MPEG Layer 3 (WAV format 0x0055)".
                for (const auto& [code, text] : names)
                    if (code == tag)
                        name = text;

                return name + " (WAV format 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4) + ")";
            }

            at += 8 + size + (size & 1);
        }

        return {};
    }
}
