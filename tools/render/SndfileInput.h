#pragma once

#include "InputSource.h"

namespace spinbrake::render
{
    /** A WAV or AIFF file in an encoding the framework does not decode (64-bit float,
        u-law, A-law, IMA and Microsoft ADPCM, ...), read through libsndfile. Returns
        nullptr if libsndfile cannot read it either. Like every source, `read` fails
        when the file holds less audio than its header says. */
    std::unique_ptr<InputSource> openWithSndfile (std::unique_ptr<juce::InputStream> stream);

    /** For a WAV file nothing here can decode: its encoding by name, e.g.
        "MPEG Layer 3 (WAV format 0x0055)"; empty for anything else (PCM and
        floating-point WAV files included: their encoding is known). */
    juce::String describeUnreadableWavEncoding (juce::InputStream& stream);
}
