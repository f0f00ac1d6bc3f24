#pragma once

#include "InputSource.h"

namespace spinbrake::render
{
    /** Whether a stream starts as a FLAC file does ("fLaC", or an ID3 tag before it).
        Leaves the stream's position where it was. */
    bool looksLikeFlac (juce::InputStream& stream);

    /** A FLAC stream read through libFLAC, which reports every frame it cannot decode,
        a stream cut short and audio that fails its MD5 signature. Returns nullptr if
        the stream holds no FLAC stream info; otherwise the source, whose `whyFailed`
        is already set if decoding failed while its length was counted. */
    std::unique_ptr<InputSource> openFlac (std::unique_ptr<juce::InputStream> stream);
}
