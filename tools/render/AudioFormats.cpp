/*
 * Holds the single table of formats and the lookups over it: by file extension, by the libsndfile
 * container a file was opened as, and lists of names, extensions and depths for messages. Each
 * lookup scans the table in order and returns a pointer into the static vector, which lives until
 * the program ends, or nullptr when nothing matches.
 */
#include "AudioFormats.h"

#include <sndfile.h>

namespace spinbrake::render
{
    namespace
    {
        // The RIFF and AIFF headers hold 32-bit sizes; RF64 is WAV without that limit.
        constexpr juce::int64 fourGigabytes = 0xffffffffll;

        // An empty list gives "" and one item gives itself; otherwise all but the last are joined
        // with commas and the last follows "or": {16, 24, 32} gives "16, 24 or 32".
        juce::String listed (const juce::StringArray& items)
        {
            return items.size() < 2 ? items.joinIntoString ("")
                                    : items.joinIntoString (", ", 0, items.size() - 1) + " or " + items[items.size() - 1];
        }
    }

    const std::vector<AudioFormat>& audioFormats()
    {
        // clang-format off
        static const std::vector<AudioFormat> formats {
            //  name    extensions          container       read as it                                          bits          float at 32  largest file   beyond it
            { "WAV",  { ".wav" },           SF_FORMAT_WAV,  { SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_RF64 },  { 16, 24, 32 }, true,        fourGigabytes, SF_FORMAT_RF64 },
            { "AIFF", { ".aiff", ".aif" },  SF_FORMAT_AIFF, { SF_FORMAT_AIFF },                                  { 16, 24 },     false,       fourGigabytes, 0 },
            { "FLAC", { ".flac" },          SF_FORMAT_FLAC, {},                                                  { 16, 24 },     false,       0,             0 },
        };
        // clang-format on
        return formats;
    }

    const AudioFormat* formatForExtension (const juce::String& extension)
    {
        // The match ignores case, so ".WAV" finds WAV, but the dot is needed: "wav" finds nothing.
        for (const auto& format : audioFormats())
            for (const auto* candidate : format.extensions)
                if (extension.equalsIgnoreCase (candidate))
                    return &format;

        return nullptr;
    }

    const AudioFormat* formatReading (int container)
    {
        // FLAC lists no containers, so only WAV (including WAVEX and RF64) and AIFF can be found
        // here.
        for (const auto& format : audioFormats())
            if (std::find (format.containersRead.begin(), format.containersRead.end(), container) != format.containersRead.end())
                return &format;

        return nullptr;
    }

    juce::String listOfNames()
    {
        juce::StringArray names;
        for (const auto& format : audioFormats())
            names.add (format.name);

        return listed (names);
    }

    juce::String listOfExtensions()
    {
        juce::StringArray extensions;
        for (const auto& format : audioFormats())
            for (const auto* extension : format.extensions)
                extensions.add (extension);

        return listed (extensions);
    }

    juce::String listOfBits (const AudioFormat& format)
    {
        juce::StringArray depths;
        for (const auto bits : format.bits)
            depths.add (juce::String (bits));

        return listed (depths);
    }

    int sampleEncoding (int bits, bool floatingPoint)
    {
        // Floating point always gives 32-bit float. Otherwise 24 gives 24-bit PCM, and every other
        // depth, 16 included, gives 16-bit PCM.
        return floatingPoint ? SF_FORMAT_FLOAT : bits == 24 ? SF_FORMAT_PCM_24
                                                            : SF_FORMAT_PCM_16;
    }
}
