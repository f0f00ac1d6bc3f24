#pragma once

#include "ByteSource.h"
#include "InputSource.h"

#include <functional>
#include <memory>

namespace spinbrake::render
{
    /** A FLAC stream, native or in an Ogg container, read through libFLAC with every check
        it offers: frame checksums, the MD5 signature of the whole audio, and a stream cut
        short, each of which fails with the reason (libsndfile's FLAC reader would hide
        them). Audio beyond the length the stream info gives is read too, with a
        warning; an ID3v1 or APE tag after the audio is not audio. Returns nullptr if
        the bytes hold no FLAC stream info, or (with `interrupted` set) when `shouldStop`
        says so while the stream is checked; otherwise the source, whose `whyFailed` is
        already set if the check failed. */
    std::unique_ptr<InputSource> openFlac (std::shared_ptr<ByteSource> bytes, bool inOgg, const std::function<bool()>& shouldStop,
                                           bool& interrupted);
}
