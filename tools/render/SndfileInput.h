#pragma once

#include "ByteSource.h"
#include "InputSource.h"

#include <memory>

namespace spinbrake::render
{
    /** A file read through libsndfile, which decodes WAV (RF64 too) and AIFF in every
        encoding they hold; nullptr when libsndfile cannot read the bytes. `container`
        is set to the file's libsndfile major format. Like every source, `read` fails when the file
        holds less audio than its header says. */
    std::unique_ptr<InputSource> openWithSndfile (std::shared_ptr<ByteSource> bytes, int& container);
}
