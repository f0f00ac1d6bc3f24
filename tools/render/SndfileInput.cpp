/*
 * Opens WAV or AIFF audio with libsndfile, reading the bytes through a shared ByteSource via
 * libsndfile's virtual I/O callbacks rather than a file path. `openWithSndfile` builds the decoder
 * and keeps it only if `open` reads a header, which also records rate, channels, length, sample
 * format and the major format. `read` then decodes frames as floats and spreads them onto two
 * output channels. Calls to `read` must follow one another without gaps, starting at frame 0.
 */
#include "SndfileInput.h"

#include <sndfile.h>

#include <vector>

namespace spinbrake::render
{
    namespace
    {
        class SndfileInput final : public InputSource
        {
        public:
            explicit SndfileInput (std::shared_ptr<ByteSource> source) : bytes (std::move (source)) {}

            ~SndfileInput() override
            {
                if (file != nullptr)
                    sf_close (file);
            }

            /** Reads the header; false if libsndfile cannot read this file. */
            bool open (int& container)
            {
                SF_VIRTUAL_IO io { lengthOf, seek, readBytes, nullptr, tell };
                SF_INFO info {};
                // Rewind so libsndfile reads the header from the start, whatever position the
                // shared source was left at.
                bytes->position = 0;
                file = sf_open_virtual (&io, SFM_READ, &info, bytes.get());

                if (file == nullptr)
                    return false;

                const auto subtype = info.format & SF_FORMAT_SUBMASK;
                container = info.format & SF_FORMAT_TYPEMASK;
                sampleRate = info.samplerate;
                numChannels = info.channels;
                length = info.frames;
                floatingPoint = subtype == SF_FORMAT_DOUBLE || subtype == SF_FORMAT_FLOAT;

                // clang-format off
                bits = subtype == SF_FORMAT_DOUBLE                                 ? 64
                     : subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_PCM_32   ? 32
                     : subtype == SF_FORMAT_PCM_24                                 ? 24
                     : subtype == SF_FORMAT_PCM_16                                 ? 16
                     :                                                               8;   // u-law, A-law, ADPCM: 16 bits hold them
                // clang-format on
                return true;
            }

            bool read (juce::AudioBuffer<float>& stereo, juce::int64 position, int numSamples) override
            {
                // `delivered` counts the frames already handed out, so after reading 512 frames
                // from 0 the next call must ask for position 512; there is no seeking.
                if (position != delivered)
                {
                    whyFailed = "the audio is read in order only";
                    return false;
                }

                // The buffer is frames times channels and is reused across calls, e.g. 512 frames
                // of 6 channels needs 3072 floats.
                interleaved.resize ((size_t) numSamples * (size_t) numChannels);

                // The count is in frames, so a short count means the data ended before the
                // header's length.
                if (sf_readf_float (file, interleaved.data(), numSamples) != numSamples)
                {
                    whyFailed = "the file is shorter than its header says (truncated?)";
                    return false;
                }

                for (int ch = 0; ch < 2; ++ch)
                {
                    // Mono feeds both outputs from channel 0, stereo maps 0 and 1 straight across,
                    // and with 5 channels only the first two are kept. `stereo` must hold two
                    // channels of at least `numSamples`.
                    const auto from = (size_t) juce::jmin (ch, numChannels - 1);
                    auto* out = stereo.getWritePointer (ch);

                    for (size_t i = 0; i < (size_t) numSamples; ++i)
                        out[i] = interleaved[i * (size_t) numChannels + from];
                }

                delivered += numSamples;
                return true;
            }

        private:
            // `user` is the pointer given to `sf_open_virtual`, i.e. `bytes.get()`, which the
            // `bytes` member keeps alive while the file is open.
            static ByteSource& source (void* user) { return *static_cast<ByteSource*> (user); }

            // clang-format off
            static sf_count_t lengthOf (void* user)  { return source (user).size(); }
            static sf_count_t tell (void* user)      { return source (user).position; }
            // clang-format on

            static sf_count_t seek (sf_count_t offset, int whence, void* user)
            {
                auto& s = source (user);
                const auto base = whence == SEEK_CUR ? s.position : whence == SEEK_END ? s.size()
                                                                                       : 0;
                // Positions are clamped to [0, size]: with a size of 1000, SEEK_END plus 10 lands
                // on 1000.
                s.position = juce::jlimit<juce::int64> (0, s.size(), base + offset);
                return s.position;
            }

            static sf_count_t readBytes (void* destination, sf_count_t count, void* user)
            {
                auto& s = source (user);
                const auto got = s.read (destination, s.position, count);

                // A failed or empty read reports 0 bytes, which libsndfile takes as end of data,
                // and leaves the position unchanged.
                if (got <= 0)
                    return 0;

                s.position += got;
                return got;
            }

            std::shared_ptr<ByteSource> bytes;
            SNDFILE* file = nullptr;
            std::vector<float> interleaved;
            juce::int64 delivered = 0;
        };
    }

    // When the header cannot be read the decoder is destroyed here and null is returned.
    std::unique_ptr<InputSource> openWithSndfile (std::shared_ptr<ByteSource> bytes, int& container)
    {
        auto input = std::make_unique<SndfileInput> (std::move (bytes));
        return input->open (container) ? std::move (input) : nullptr;
    }
}
