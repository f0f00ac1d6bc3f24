#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace spinbrake::render
{
    /** A file format the renderer reads and writes: everything that differs between
        them is in this one table (AudioFormats.cpp). libsndfile writes all of them and
        reads WAV and AIFF; libFLAC reads FLAC. */
    struct AudioFormat
    {
        const char* name;                      // as messages say it: "WAV"
        std::vector<const char*> extensions;   // lower case, with the dot; the first is the usual one
        int container;                         // libsndfile's major format it is written as
        std::vector<int> containersRead;       // libsndfile's major formats read as it (none: libFLAC reads it)
        std::vector<int> bits;                 // the depths it is written with
        bool floatAt32;                        // 32 bits is floating point
        juce::int64 largestFile;               // in bytes, where its sizes are 32-bit fields; 0: no limit
        int largeContainer;                    // written as this instead beyond `largestFile`; 0: refused there
    };

    const std::vector<AudioFormat>& audioFormats();

    /** The format a file name's extension asks for (any case), or nullptr. */
    const AudioFormat* formatForExtension (const juce::String& extension);

    /** The format a file libsndfile has opened is read as, or nullptr. */
    const AudioFormat* formatReading (int container);

    /** The formats' names or their extensions as a list for a message:
        "WAV, AIFF or FLAC", ".wav, .aiff, .aif or .flac". */
    juce::String listOfNames();
    juce::String listOfExtensions();

    /** "16, 24 or 32": a format's depths for a message. */
    juce::String listOfBits (const AudioFormat& format);

    /** libsndfile's subtype for samples of `bits`, floating point or not. */
    int sampleEncoding (int bits, bool floatingPoint);
}
