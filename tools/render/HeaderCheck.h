#pragma once

#include "ByteSource.h"

namespace spinbrake::render
{
    /** Checks what a WAV, RF64 or AIFF header says of the audio against the bytes that
        are there, before libsndfile reads them: libsndfile reads what it finds, so it
        would take a file cut short for a shorter, complete one.

        - Audio the header announces but the file lacks: the file was cut short, and the
          returned text says so.
        - A WAV data size that a program writing into a pipe could not fill in and left
          as a placeholder (0, 0x7ffff000 as sox writes it, 0x80000000 as arecord does,
          or 0xffffffff): the audio runs to the end, as the repaired header then says.
        - A chunk of odd size without the pad byte that should follow it: the repaired
          header has one, so that the chunks after it are found.

        A repair replaces the first bytes of `bytes`, never the file. Anything that is
        not such a file is left alone. Returns why the audio cannot be trusted, or empty. */
    juce::String checkHeader (ByteSource& bytes);

    /** For a WAV file libsndfile cannot decode: its encoding by name, e.g. "MPEG Layer 3
        (WAV format 0x0055)"; empty for anything else, PCM and floating point included
        (their encoding is known, so the file is damaged instead). */
    juce::String describeWavEncoding (const ByteSource& bytes);
}
