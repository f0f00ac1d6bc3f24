#include "FlacInput.h"

#include <FLAC/stream_decoder.h>

#include <cstring>

namespace spinbrake::render
{
    namespace
    {
        juce::String describeDecoderError (FLAC__StreamDecoderErrorStatus status)
        {
            // An if-chain rather than a switch: newer libFLAC versions add statuses.
            // clang-format off
            if (status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC)           return "the data loses its frame sync";
            if (status == FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER)          return "a frame header is corrupt";
            if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)  return "a frame fails its checksum";
            if (status == FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM)  return "the stream cannot be parsed";
            // clang-format on
            return "the data is corrupt";
        }

        /** A FLAC stream decoded by libFLAC itself, sequentially, with every check the
            library offers switched on. The framework's FLAC reader is not used for input:
            it replaces frames it cannot decode, and audio missing from a cut-short file,
            with silence and reports success. Here a decoder error, a stream that ends
            before the length its header gives, or audio whose MD5 signature differs from
            the one stored makes `read` fail with the reason. */
        class FlacInput final : public InputSource
        {
        public:
            explicit FlacInput (std::unique_ptr<juce::InputStream> s) : stream (std::move (s)) {}

            ~FlacInput() override
            {
                if (decoder != nullptr)
                    FLAC__stream_decoder_delete (decoder);
            }

            /** Reads the metadata; false if this is no FLAC stream with a stream info block. */
            bool open()
            {
                decoder = FLAC__stream_decoder_new();

                if (decoder == nullptr)
                    return false;

                FLAC__stream_decoder_set_md5_checking (decoder, true);

                if (FLAC__stream_decoder_init_stream (decoder, readCallback, seekCallback, tellCallback, lengthCallback,
                                                      eofCallback, writeCallback, metadataCallback, errorCallback, this)
                    != FLAC__STREAM_DECODER_INIT_STATUS_OK)
                    return false;

                if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || ! hasStreamInfo)
                    return false;

                if (length == 0)
                    countSamples();

                return true;
            }

            bool read (juce::AudioBuffer<float>& stereo, juce::int64 position, int numSamples) override
            {
                if (position != delivered)
                    return fail ("the audio is read in order only");

                for (int done = 0; done < numSamples;)
                {
                    if (! failure.isEmpty())
                        return false;

                    if (pendingStart < pendingEnd)
                    {
                        const auto n = juce::jmin (numSamples - done, pendingEnd - pendingStart);

                        for (int ch = 0; ch < 2; ++ch)
                            stereo.copyFrom (ch, done, pending, juce::jmin (ch, numChannels - 1), pendingStart, n);

                        pendingStart += n;
                        done += n;
                        delivered += n;
                        continue;
                    }

                    if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
                        return fail (cutShort());

                    if (! FLAC__stream_decoder_process_single (decoder) && failure.isEmpty())
                        return fail ("the FLAC data cannot be decoded ("
                                     + juce::String (FLAC__stream_decoder_get_resolved_state_string (decoder)) + ")");
                }

                return failure.isEmpty() && (delivered < length || finishAndVerify());
            }

        private:
            /** A FLAC encoder writing into a pipe cannot go back to store the length: the
                stream info says 0. The stream is decoded once to count its samples (and
                to find any damage before the render starts), then rewound. */
            void countSamples()
            {
                counting = true;
                const auto decodedToEnd = FLAC__stream_decoder_process_until_end_of_stream (decoder);
                counting = false;

                if (! decodedToEnd && failure.isEmpty())
                    fail ("the FLAC data cannot be decoded");

                length = decoded;
                decoded = 0;

                if (failure.isEmpty() && ! FLAC__stream_decoder_reset (decoder))
                    fail ("the stream cannot be read a second time");
            }

            juce::String cutShort() const
            {
                return "the file ends after " + juce::String ((double) decoded / sampleRate, 3) + " of its "
                     + juce::String ((double) length / sampleRate, 3) + " s (cut short?)";
            }

            bool fail (const juce::String& why)
            {
                if (failure.isEmpty())
                    failure = why;

                whyFailed = failure;
                return false;
            }

            /** After the last sample: the rest of the stream must decode too, and the audio
                must match the MD5 signature the encoder stored. */
            bool finishAndVerify()
            {
                if (! FLAC__stream_decoder_process_until_end_of_stream (decoder) && failure.isEmpty())
                    return fail ("the FLAC data cannot be decoded");

                if (! failure.isEmpty())
                    return fail (failure);

                if (! FLAC__stream_decoder_finish (decoder))
                    return fail ("the decoded audio does not match the file's MD5 signature (the data is corrupt)");

                return true;
            }

            static FlacInput& self (void* client) { return *static_cast<FlacInput*> (client); }

            static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
            {
                const auto got = self (client).stream->read (buffer, (int) juce::jmin<size_t> (*bytes, 1 << 20));
                *bytes = (size_t) juce::jmax (0, got);
                return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
            }

            static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
            {
                return self (client).stream->setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                                : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
            }

            static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
            {
                *offset = (FLAC__uint64) self (client).stream->getPosition();
                return FLAC__STREAM_DECODER_TELL_STATUS_OK;
            }

            static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* client)
            {
                *length = (FLAC__uint64) self (client).stream->getTotalLength();
                return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
            }

            static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* client)
            {
                return self (client).stream->isExhausted();
            }

            static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                                 const FLAC__int32* const buffer[], void* client)
            {
                auto& input = self (client);
                const auto frames = (int) frame->header.blocksize;

                if (input.counting)
                {
                    input.decoded += frames;
                    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
                }

                if ((int) frame->header.channels != input.numChannels || (int) frame->header.bits_per_sample != input.bits)
                {
                    input.fail ("a frame's format differs from the stream's");
                    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
                }

                // Audio beyond the length the header gives is not part of the stream.
                const auto wanted = (int) juce::jmin<juce::int64> (frames, input.length - input.decoded);
                input.pending.setSize (input.numChannels, juce::jmax (1, wanted), false, false, true);
                const auto scale = 1.0 / (double) (1ll << (input.bits - 1));

                for (int ch = 0; ch < input.numChannels; ++ch)
                {
                    auto* out = input.pending.getWritePointer (ch);

                    for (int i = 0; i < wanted; ++i)
                        out[i] = (float) (buffer[ch][i] * scale);
                }

                input.pendingStart = 0;
                input.pendingEnd = juce::jmax (0, wanted);
                input.decoded += frames;
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }

            static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
            {
                if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
                    return;

                auto& input = self (client);
                const auto& info = metadata->data.stream_info;
                input.hasStreamInfo = true;
                input.sampleRate = (double) info.sample_rate;
                input.numChannels = (int) info.channels;
                input.bits = (int) info.bits_per_sample;
                input.length = info.total_samples != 0 ? (juce::int64) info.total_samples : input.length;
            }

            static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client)
            {
                auto& input = self (client);

                if (! input.hasStreamInfo)
                    return;   // still looking for the stream's start; open() reports what it finds

                // A frame cut off by the end of the file reads as lost sync; a checksum
                // failure is damage wherever it is.
                if (input.stream->isExhausted() && status != FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)
                    input.fail (input.cutShort());
                else
                    input.fail (describeDecoderError (status) + " near " + juce::String ((double) input.decoded / input.sampleRate, 3)
                                + " s (the file is damaged)");
            }

            std::unique_ptr<juce::InputStream> stream;
            FLAC__StreamDecoder* decoder = nullptr;
            bool hasStreamInfo = false, counting = false;
            juce::AudioBuffer<float> pending;
            int pendingStart = 0, pendingEnd = 0;
            juce::int64 decoded = 0, delivered = 0;
            juce::String failure;
        };
    }

    bool looksLikeFlac (juce::InputStream& stream)
    {
        char magic[4] = {};
        const auto start = stream.getPosition();
        const auto got = stream.read (magic, 4);
        stream.setPosition (start);
        return got == 4 && (std::memcmp (magic, "fLaC", 4) == 0 || std::memcmp (magic, "ID3", 3) == 0);
    }

    std::unique_ptr<InputSource> openFlac (std::unique_ptr<juce::InputStream> stream)
    {
        auto input = std::make_unique<FlacInput> (std::move (stream));

        if (! input->open())
            return nullptr;

        return input;
    }
}
