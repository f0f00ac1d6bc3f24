#include "SndfileInput.h"

#include <sndfile.h>

#include <cstring>

namespace spinbrake::render
{
    namespace
    {
        class SndfileInput final : public InputSource
        {
        public:
            explicit SndfileInput (std::unique_ptr<juce::InputStream> s) : stream (std::move (s)) {}

            ~SndfileInput() override
            {
                if (file != nullptr)
                    sf_close (file);
            }

            bool open()
            {
                SF_VIRTUAL_IO io { lengthOf, seek, readBytes, nullptr, tell };
                SF_INFO info {};
                file = sf_open_virtual (&io, SFM_READ, &info, this);

                if (file == nullptr)
                    return false;

                sampleRate = info.samplerate;
                numChannels = info.channels;
                length = info.frames;
                floatingPoint = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE
                             || (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
                bits = bitsOf (info.format & SF_FORMAT_SUBMASK);
                return true;
            }

            bool read (juce::AudioBuffer<float>& stereo, juce::int64 position, int numSamples) override
            {
                if (position != delivered)
                {
                    whyFailed = "the audio is read in order only";
                    return false;
                }

                interleaved.resize ((size_t) (numSamples * numChannels));
                const auto got = sf_readf_float (file, interleaved.data(), numSamples);

                if (got != numSamples)
                {
                    whyFailed = "the file is shorter than its header says (truncated?)";
                    return false;
                }

                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto from = juce::jmin (ch, numChannels - 1);
                    auto* out = stereo.getWritePointer (ch);

                    for (int i = 0; i < numSamples; ++i)
                        out[i] = interleaved[(size_t) (i * numChannels + from)];
                }

                delivered += numSamples;
                return true;
            }

        private:
            static int bitsOf (int subtype)
            {
                // clang-format off
                switch (subtype)
                {
                    case SF_FORMAT_DOUBLE:                              return 64;
                    case SF_FORMAT_FLOAT: case SF_FORMAT_PCM_32:        return 32;
                    case SF_FORMAT_PCM_24:                              return 24;
                    case SF_FORMAT_PCM_16:                              return 16;
                    default:                                            return 8;   // u-law, A-law, ADPCM: 16 bits hold them
                }
                // clang-format on
            }

            static SndfileInput& self (void* user) { return *static_cast<SndfileInput*> (user); }

            // clang-format off
            static sf_count_t lengthOf (void* user)  { return self (user).stream->getTotalLength(); }
            static sf_count_t tell (void* user)      { return self (user).stream->getPosition(); }
            // clang-format on

            static sf_count_t seek (sf_count_t offset, int whence, void* user)
            {
                auto& s = *self (user).stream;
                const auto base = whence == SEEK_CUR ? s.getPosition() : whence == SEEK_END ? s.getTotalLength()
                                                                                            : 0;
                s.setPosition (base + offset);
                return s.getPosition();
            }

            static sf_count_t readBytes (void* destination, sf_count_t count, void* user)
            {
                return self (user).stream->read (destination, (int) juce::jmin<sf_count_t> (count, 1 << 30));
            }

            std::unique_ptr<juce::InputStream> stream;
            SNDFILE* file = nullptr;
            std::vector<float> interleaved;
            juce::int64 delivered = 0;
        };
    }

    std::unique_ptr<InputSource> openWithSndfile (std::unique_ptr<juce::InputStream> stream)
    {
        stream->setPosition (0);
        auto input = std::make_unique<SndfileInput> (std::move (stream));

        if (! input->open())
            return nullptr;

        return input;
    }

    juce::String describeUnreadableWavEncoding (juce::InputStream& stream)
    {
        stream.setPosition (0);
        char header[12] = {};

        if (stream.read (header, 12) != 12 || std::memcmp (header, "RIFF", 4) != 0 || std::memcmp (header + 8, "WAVE", 4) != 0)
            return {};

        for (;;)
        {
            char id[4] = {};

            if (stream.read (id, 4) != 4)
                return {};

            const auto size = (juce::int64) (juce::uint32) stream.readInt();

            if (std::memcmp (id, "fmt ", 4) == 0)
            {
                const auto tag = (int) (juce::uint16) stream.readShort();

                if (tag == 0x0001 || tag == 0x0003)
                    return {};   // PCM or floating point: known, so the file is damaged instead
                static const std::pair<int, const char*> names[] = {
                    { 0x0002, "Microsoft ADPCM" },
                    { 0x0006, "A-law" },
                    { 0x0007, "u-law" },
                    { 0x0011, "IMA ADPCM" },
                    { 0x0031, "GSM 6.10" },
                    { 0x0050, "MPEG audio" },
                    { 0x0055, "MPEG Layer 3" },
                    { 0x0092, "Dolby AC-3" },
                    { 0x00ff, "AAC" },
                    { 0x2000, "Dolby AC-3" },
                    { 0xfffe, "extensible, with an unknown sub-format" }
                };
                juce::String name ("an unknown encoding");

                for (const auto& [code, text] : names)
                    if (code == tag)
                        name = text;

                return name + " (WAV format 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4) + ")";
            }

            if (! stream.setPosition (stream.getPosition() + size + (size & 1)))
                return {};
        }
    }
}
