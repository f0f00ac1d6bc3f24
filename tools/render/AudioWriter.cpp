#include "AudioWriter.h"

#include <sndfile.h>

#include <cstring>

namespace spinbrake::render
{
    namespace
    {
        tools::FileSink& sinkOf (void* user)
        {
            return *static_cast<tools::FileSink*> (user);
        }

        // clang-format off
        sf_count_t lengthOf (void* user)                                { return sinkOf (user).getLength(); }
        sf_count_t tell (void* user)                                    { return sinkOf (user).getPosition(); }
        sf_count_t readBytes (void* data, sf_count_t count, void* user) { return juce::jmax<sf_count_t> (0, sinkOf (user).read (data, count)); }
        // clang-format on

        sf_count_t seek (sf_count_t offset, int whence, void* user)
        {
            auto& sink = sinkOf (user);
            const auto base = whence == SEEK_CUR ? sink.getPosition() : whence == SEEK_END ? sink.getLength()
                                                                                           : 0;
            sink.setPosition (base + offset);
            return sink.getPosition();
        }

        sf_count_t writeBytes (const void* data, sf_count_t count, void* user)
        {
            return sinkOf (user).write (data, count) ? count : 0;
        }
    }

    std::unique_ptr<AudioWriter> AudioWriter::open (std::unique_ptr<tools::FileSink> sink, int container, int encoding,
                                                    double sampleRate, int numChannels, juce::String& error)
    {
        if (sink == nullptr)
            return nullptr;

        std::unique_ptr<AudioWriter> writer (new AudioWriter());
        writer->sink = std::move (sink);
        writer->container = container;
        writer->encoding = encoding;
        writer->numChannels = numChannels;

        SF_VIRTUAL_IO io { lengthOf, seek, readBytes, writeBytes, tell };
        SF_INFO info {};
        info.samplerate = (int) sampleRate;
        info.channels = numChannels;
        info.format = container | encoding;
        writer->file = sf_open_virtual (&io, SFM_WRITE, &info, writer->sink.get());

        if (writer->file == nullptr)
        {
            error = writer->sink->failed() ? writer->sink->getErrorText() : juce::String (sf_strerror (nullptr));
            return nullptr;
        }

        return writer;
    }

    AudioWriter::~AudioWriter()
    {
        if (file != nullptr)
            sf_close (file);
    }

    juce::String AudioWriter::describeFailure() const
    {
        return sink->failed() ? sink->getErrorText() : juce::String (sf_strerror (file));
    }

    bool AudioWriter::write (const float* const* channels, int numSamples, juce::String& error)
    {
        const auto total = (size_t) numSamples * (size_t) numChannels;
        sf_count_t written = 0;

        const auto interleave = [&] (auto& into, auto convert) {
            into.resize (total);

            for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
                for (size_t i = 0; i < (size_t) numSamples; ++i)
                    into[i * (size_t) numChannels + ch] = convert (channels[ch][i]);
        };

        if (encoding == SF_FORMAT_FLOAT)
        {
            interleave (floats, [] (float x) { return x; });
            written = sf_writef_float (file, floats.data(), numSamples);
        }
        else
        {
            // libsndfile takes 32-bit integers with the audio in their top bits and keeps
            // those; its own float conversion scales by one step less than full scale.
            // The samples lie on the output's steps, so scaling them is exact.
            interleave (integers, [] (float x) {
                return x != x ? 0 : (int) juce::jlimit (-2147483648.0, 2147483647.0, (double) x * 2147483648.0);
            });
            written = sf_writef_int (file, integers.data(), numSamples);
        }

        if (written != numSamples || sink->failed())
        {
            error = describeFailure();
            return false;
        }

        return true;
    }

    bool AudioWriter::finish (juce::String& error)
    {
        // Closing writes the final header (sizes, FLAC's stream info); then the file is
        // synced to the disk before it counts.
        const auto closed = sf_close (file) == 0;
        file = nullptr;

        if (closed && container == SF_FORMAT_WAV && encoding == SF_FORMAT_FLOAT)
            giveFloatWavItsExtendedFormat();

        if (! sink->close() || ! closed)
        {
            error = sink->failed() ? sink->getErrorText() : juce::String ("the audio could not be encoded");
            return false;
        }

        return true;
    }

    void AudioWriter::giveFloatWavItsExtendedFormat()
    {
        // Every encoding but PCM has the 18-byte format chunk that ends in the size of an
        // extension (0 here), and readers that follow that rule (sox) warn without it;
        // libsndfile writes float WAV with PCM's 16 bytes, then a fact and a PEAK chunk.
        // The two spare bytes come out of the PEAK chunk, which becomes padding: the
        // header keeps its length, the audio its place.
        char header[12 + 24 + 12 + 8] = {};
        sink->setPosition (0);

        if (sink->read (header, (juce::int64) sizeof (header)) != (juce::int64) sizeof (header)
            || std::memcmp (header + 12, "fmt \x10\0\0\0", 8) != 0 || std::memcmp (header + 36, "fact\x04\0\0\0", 8) != 0
            || std::memcmp (header + 48, "PEAK", 4) != 0)
            return;

        const auto peakSize = (juce::uint32) (unsigned char) header[52] | (juce::uint32) (unsigned char) header[53] << 8;

        if (peakSize < 2 || peakSize > 0xffff)
            return;

        std::vector<char> rewritten (header + 12, header + 36);   // the format chunk
        rewritten[4] = 18;
        rewritten.insert (rewritten.end(), { 0, 0 });                   // no extension
        rewritten.insert (rewritten.end(), header + 36, header + 48);   // the fact chunk
        const char junk[8] = { 'J', 'U', 'N', 'K', (char) ((peakSize - 2) & 0xff), (char) ((peakSize - 2) >> 8), 0, 0 };
        rewritten.insert (rewritten.end(), junk, junk + 8);
        rewritten.resize (rewritten.size() + peakSize - 2);

        sink->setPosition (12);
        sink->write (rewritten.data(), (juce::int64) rewritten.size());
    }
}
