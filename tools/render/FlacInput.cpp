/*
 * Reads FLAC audio, bare or inside Ogg, through libFLAC's stream decoder, which is fed from a
 * ByteSource. First the source's end is moved in front of any trailing ID3v1 or APE tag. open()
 * then decodes the whole stream once with MD5 checking on, only counting frames, and afterwards
 * rewinds and re-initialises the decoder for a second pass with checking off. read() pulls frames
 * one at a time with process_single, and writeCallback converts each frame into the pending buffer
 * that read() copies from. The static callbacks reach the object through libFLAC's client pointer,
 * and the first failure recorded is the one every later call reports.
 */
#include "FlacInput.h"

#include <FLAC/stream_decoder.h>

#include <cstring>
#include <functional>

namespace spinbrake::render
{
    namespace
    {
        // Any status not listed below gets the generic description.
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

        /** Where the audio ends: before an ID3v1 tag and an APE tag, which taggers append. */
        juce::int64 endOfAudio (const ByteSource& bytes)
        {
            auto end = bytes.size();
            char tag[32] = {};

            // An ID3v1 tag is the last 128 bytes and starts with "TAG". If those three bytes
            // cannot be read, the end stays where it is.
            if (end >= 128 && bytes.readExactly (tag, end - 128, 3) && std::memcmp (tag, "TAG", 3) == 0)
                end -= 128;

            // An APE tag ends with a 32-byte footer that starts "APETAGEX". Its little-endian size
            // at byte 12 covers the items and the footer, and the top bit of the flags at byte 20
            // means a 32-byte header comes before them. Example: a 10000-byte file with an ID3v1
            // tag gives 9872; a footer of size 1000 with a header then gives 9872 − 1032 = 8840.
            // jmin keeps the end from going below zero.
            if (end >= 32 && bytes.readExactly (tag, end - 32, 32) && std::memcmp (tag, "APETAGEX", 8) == 0)
            {
                const auto field = [&tag] (int at) {
                    return (juce::int64) ((juce::uint32) (unsigned char) tag[at] | (juce::uint32) (unsigned char) tag[at + 1] << 8
                                          | (juce::uint32) (unsigned char) tag[at + 2] << 16 | (juce::uint32) (unsigned char) tag[at + 3] << 24);
                };
                const auto hasHeader = (field (20) & 0x80000000) != 0;
                end -= juce::jmin (end, field (12) + (hasHeader ? 32 : 0));
            }

            return end;
        }

        /** A FLAC stream decoded by libFLAC: once when it is opened, to count and check
            it, then in order as it is read. Opening fails on a decoder error, on a
            stream that ends before its length, and on audio whose MD5 signature differs
            from the one stored; reading, should the file change meanwhile. */
        class FlacInput final : public InputSource
        {
        public:
            explicit FlacInput (std::shared_ptr<ByteSource> source) : bytes (std::move (source)) {}

            ~FlacInput() override
            {
                if (decoder != nullptr)
                    FLAC__stream_decoder_delete (decoder);
            }

            /** Reads the metadata and checks the whole stream; false if this is no FLAC
                stream with a stream info block. */
            bool open (bool ogg, const std::function<bool()>& stopWhen)
            {
                // The end is set before the decoder reads anything, so both passes and the length
                // callback see only the audio.
                shouldStop = stopWhen;
                bytes->endAt (endOfAudio (*bytes));
                inOgg = ogg;
                decoder = FLAC__stream_decoder_new();

                if (decoder == nullptr || ! start (true))
                    return false;

                countAndVerify();
                // A failed check still returns true: the caller gets the source with whyFailed
                // set, and every read fails. False is left for data that is no FLAC stream at all.
                return failure.isNotEmpty() || start (false);
            }

            bool read (juce::AudioBuffer<float>& stereo, juce::int64 position, int numSamples) override
            {
                // There is no seeking: each call must start exactly where the previous one
                // stopped.
                if (position != delivered)
                    return fail ("the audio is read in order only");

                for (int done = 0; done < numSamples;)
                {
                    if (failure.isNotEmpty())
                        return false;

                    // First the unread rest of the last decoded frame is copied; a mono stream
                    // fills both output channels.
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

                    // Reaching the end of the stream before numSamples are delivered means it now
                    // holds fewer samples than the first pass counted.
                    if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
                        return fail (cutShort());

                    // Each call decodes at most one frame, through writeCallback into pending. A
                    // call that only reads metadata leaves pending empty, and the loop simply
                    // tries again. If a callback has already set the failure, that reason is kept.
                    if (! FLAC__stream_decoder_process_single (decoder) && failure.isEmpty())
                        return fail ("the FLAC data cannot be decoded ("
                                     + juce::String (FLAC__stream_decoder_get_resolved_state_string (decoder)) + ")");
                }

                // Once the last counted sample is delivered, the rest of the stream is decoded
                // too. That way damage or extra audio after it still fails the read.
                return failure.isEmpty() && (delivered < length || finishReading());
            }

            bool interrupted = false;   // told to stop while the stream was checked

        private:
            /** Starts decoding from the stream's beginning, up to its first frame. */
            bool start (bool checkSignature)
            {
                // The rewind is needed because the second pass begins after the first has read to
                // the end. After FLAC__stream_decoder_finish the decoder can be initialised again,
                // which is how both passes share it.
                bytes->position = 0;
                FLAC__stream_decoder_set_md5_checking (decoder, checkSignature);
                const auto init = inOgg ? FLAC__stream_decoder_init_ogg_stream : FLAC__stream_decoder_init_stream;

                // Fails when initialisation fails, when the metadata cannot be read, or when no
                // stream info block turned up. On the second pass hasStreamInfo is already set
                // from the first.
                return init (decoder, readCallback, seekCallback, tellCallback, lengthCallback, eofCallback, writeCallback,
                             metadataCallback, errorCallback, this)
                        == FLAC__STREAM_DECODER_INIT_STATUS_OK
                    && FLAC__stream_decoder_process_until_end_of_metadata (decoder) && hasStreamInfo;
            }

            /** Decodes the whole stream once before any audio moves: its true length
                (a stream written into a pipe gives none, and a length that is too small
                must not lose what follows), and whether it is whole: every frame's
                checksum, a cut end, and the MD5 signature of all the audio. */
            void countAndVerify()
            {
                // The stream info's total, which is 0 when the encoder did not know it.
                const auto announced = length;
                counting = true;

                // With counting set, writeCallback only adds up frame sizes and polls shouldStop.
                // A stop aborts the decode and sets this failure; openFlac then drops the source
                // because interrupted is true.
                if (! FLAC__stream_decoder_process_until_end_of_stream (decoder))
                    fail ("the FLAC data cannot be decoded");

                counting = false;

                if (failure.isEmpty() && decoded < announced)
                    fail (cutShort());

                // With MD5 checking on, finish returns false when the signature of the decoded
                // audio differs from the stored one.
                if (! FLAC__stream_decoder_finish (decoder))
                    fail ("the decoded audio does not match the file's MD5 signature (the data is corrupt)");

                // From here on, length is what was decoded, not what the header claimed, and
                // decoded restarts at zero for the second pass. Example: a header of 44100 samples
                // over a file holding 48000 renders all 48000 with a warning; a file holding only
                // 40000 fails as cut short.
                length = decoded;
                decoded = 0;

                if (announced != 0 && length > announced)
                    warnings.add ("the FLAC stream info gives " + juce::String (announced) + " samples, but the file holds "
                                  + juce::String (length) + ": all of them are rendered");
            }

            juce::String cutShort() const
            {
                const auto after = juce::String ((double) decoded / sampleRate, 3);

                // A length of 0 means neither the stream info nor the count gave a total, so only
                // the time reached is reported.
                return length > 0 ? "the file ends after " + after + " of its " + juce::String ((double) length / sampleRate, 3) + " s (cut short?)"
                                  : "the file ends inside a frame, after " + after + " s (cut short?)";
            }

            bool fail (const juce::String& why)
            {
                // Only the first reason is kept, and whyFailed is set to it on every call.
                if (failure.isEmpty())
                    failure = why;

                whyFailed = failure;
                return false;
            }

            /** After the last sample: the rest of the stream must still decode. */
            bool finishReading()
            {
                if (! FLAC__stream_decoder_process_until_end_of_stream (decoder) && failure.isEmpty())
                    return fail ("the FLAC data cannot be decoded");

                // Returns true only when nothing has failed; otherwise whyFailed gets the stored
                // reason and the result is false.
                return failure.isEmpty() || fail (failure);
            }

            static FlacInput& self (void* client) { return *static_cast<FlacInput*> (client); }

            static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
            {
                auto& source = *self (client).bytes;
                // A negative count from the source aborts the decode, while zero bytes marks the
                // end of the stream.
                const auto got = source.read (buffer, source.position, (juce::int64) *bytes);
                *bytes = (size_t) juce::jmax<juce::int64> (0, got);
                source.position += juce::jmax<juce::int64> (0, got);

                return got > 0  ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
                     : got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                                : FLAC__STREAM_DECODER_READ_STATUS_ABORT;
            }

            static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
            {
                auto& source = *self (client).bytes;

                // An offset equal to the size is allowed and puts the position at the end.
                if ((juce::int64) offset > source.size())
                    return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;

                source.position = (juce::int64) offset;
                return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
            }

            static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
            {
                *offset = (FLAC__uint64) self (client).bytes->position;
                return FLAC__STREAM_DECODER_TELL_STATUS_OK;
            }

            static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* client)
            {
                *length = (FLAC__uint64) self (client).bytes->size();
                return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
            }

            static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* client)
            {
                const auto& source = *self (client).bytes;
                // Uses only the client pointer, which lets errorCallback call it without a
                // decoder.
                return source.position >= source.size();
            }

            static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                                 const FLAC__int32* const buffer[], void* client)
            {
                auto& input = self (client);
                // blocksize is the number of samples per channel in this frame.
                const auto frames = (int) frame->header.blocksize;

                if (input.counting)
                {
                    input.decoded += frames;
                    // The stop request is polled once per frame, and only in the counting pass.
                    input.interrupted = input.shouldStop != nullptr && input.shouldStop();
                    return input.interrupted ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
                }

                // Every frame must keep the stream info's channel count and bit depth, because
                // read() indexes pending by numChannels and the scale below depends on bits.
                if ((int) frame->header.channels != input.numChannels || (int) frame->header.bits_per_sample != input.bits)
                {
                    input.fail ("a frame's format differs from the stream's");
                    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
                }

                // The first pass fixed length, so a frame that goes past it means the bytes
                // changed between the two passes.
                if (input.decoded + frames > input.length)
                {
                    input.fail ("the file holds more audio than it did a moment ago");
                    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
                }

                // Reuses the existing allocation whenever the frame fits in it.
                input.pending.setSize (input.numChannels, frames, false, false, true);
                // This is full scale for the bit depth. At 16 bits the scale is 1/32768, so −32768
                // becomes −1.0 and 32767 just under 1. The 64-bit shift keeps a 32-bit depth from
                // overflowing.
                const auto scale = 1.0 / (double) (1ll << (input.bits - 1));

                for (int ch = 0; ch < input.numChannels; ++ch)
                {
                    auto* out = input.pending.getWritePointer (ch);

                    for (int i = 0; i < frames; ++i)
                        out[i] = (float) (buffer[ch][i] * scale);
                }

                input.pendingStart = 0;
                input.pendingEnd = frames;
                input.decoded += frames;
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }

            static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
            {
                auto& input = self (client);

                // Read again after a rewind: the length counted by then stays.
                if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || input.hasStreamInfo)
                    return;

                const auto& info = metadata->data.stream_info;
                input.hasStreamInfo = true;
                // These fields set up the counting pass and the frame format check in
                // writeCallback; length is replaced once counting is done.
                input.sampleRate = (double) info.sample_rate;
                input.numChannels = (int) info.channels;
                input.bits = (int) info.bits_per_sample;
                input.length = (juce::int64) info.total_samples;
            }

            static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client)
            {
                auto& input = self (client);

                if (! input.hasStreamInfo)
                    return;   // still looking for the stream's start; open() reports what it finds

                // A frame cut off by the end of the file reads as lost sync; a checksum
                // failure is damage wherever it is.
                if (eofCallback (nullptr, client) && status != FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)
                    input.fail (input.cutShort());
                else
                    input.fail (describeDecoderError (status) + " near " + juce::String ((double) input.decoded / input.sampleRate, 3)
                                + " s (the file is damaged)");
            }

            std::shared_ptr<ByteSource> bytes;
            std::function<bool()> shouldStop;
            FLAC__StreamDecoder* decoder = nullptr;
            bool inOgg = false, hasStreamInfo = false, counting = false;
            // Holds one decoded frame at a time; read() copies the samples from pendingStart up to
            // pendingEnd.
            juce::AudioBuffer<float> pending;
            int pendingStart = 0, pendingEnd = 0;
            // decoded counts the samples decoded in the current pass, and delivered those handed
            // out by read(). read() requires each new position to equal delivered.
            juce::int64 decoded = 0, delivered = 0;
            juce::String failure;
        };
    }

    // interrupted is reported even when opening failed. The source is returned only if it opened
    // and was not stopped, with any failed check left in whyFailed.
    std::unique_ptr<InputSource> openFlac (std::shared_ptr<ByteSource> bytes, bool inOgg, const std::function<bool()>& shouldStop,
                                           bool& interrupted)
    {
        auto input = std::make_unique<FlacInput> (std::move (bytes));
        const auto opened = input->open (inOgg, shouldStop);
        interrupted = input->interrupted;
        return opened && ! interrupted ? std::move (input) : nullptr;
    }
}
