/*
 * Builds deterministic test audio, writes it to disk as hand-made WAV, as a sparse RF64 file or
 * through libsndfile, and reads rendered files back through libsndfile so tests can compare them.
 * Audio is held as Channels, indexed [channel][sample]; the writers interleave it frame by frame
 * and readAudio deinterleaves it back into the same shape. renderInProcess parses arguments with
 * the program's own parser and runs the render in this process, returning a parse problem as a
 * RenderResult without rendering.
 */
#pragma once

#include "CommandLine.h"
#include "RenderJob.h"
#include "Signals.h"
#include "TempDirectory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace render_testing
{
    using Channels = std::vector<std::vector<float>>;

    //==============================================================================
    // Deterministic test signals.

    inline float noiseSample (int channel, std::int64_t index)
    {
        return 0.5f * signals::noise (channel, index);
    }

    inline Channels makeSignal (int numChannels, int numSamples, const std::function<float (int, int)>& sample)
    {
        // Every channel gets numSamples entries, and sample is called channel by channel, each for
        // indices 0 to numSamples - 1.
        Channels channels ((size_t) numChannels, std::vector<float> ((size_t) numSamples));

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                channels[(size_t) ch][(size_t) i] = sample (ch, i);

        return channels;
    }

    inline Channels noise (int numChannels, int numSamples)
    {
        return makeSignal (numChannels, numSamples, [] (int ch, int i) { return noiseSample (ch, i); });
    }

    inline Channels constant (int numChannels, int numSamples, float value)
    {
        return makeSignal (numChannels, numSamples, [value] (int, int) { return value; });
    }

    //==============================================================================
    /** Writes a plain WAV file byte by byte (PCM 16/24 bit, or 32-bit float), so that
        the test inputs do not depend on the code under test. */
    inline void writeWav (const juce::File& file, const Channels& channels, double sampleRate, int bits)
    {
        const auto numChannels = (int) channels.size();
        // Channel 0's length is taken as the frame count for all channels, and an empty Channels
        // writes a header with no data.
        const auto numFrames = channels.empty() ? 0 : (int) channels[0].size();
        const auto bytesPerSample = bits / 8;
        // Example: 2 channels, 100 frames at 24 bits give 100 * 2 * 3 = 600 bytes.
        const auto dataBytes = (std::uint32_t) (numFrames * numChannels * bytesPerSample);

        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk with its
        // header (24) and the data chunk header (8) make 36, plus the audio.
        out.writeInt ((int) (36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        // WAV format tag 3 is IEEE float and 1 is integer PCM, so only 32 bits is written as
        // float.
        out.writeShort ((short) (bits == 32 ? 3 : 1));
        out.writeShort ((short) numChannels);
        out.writeInt ((int) sampleRate);
        // Byte rate, e.g. 44100 Hz stereo 16-bit gives 44100 * 2 * 2 = 176400; the next field is
        // the bytes per frame.
        out.writeInt ((int) sampleRate * numChannels * bytesPerSample);
        out.writeShort ((short) (numChannels * bytesPerSample));
        out.writeShort ((short) bits);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);

        for (int i = 0; i < numFrames; ++i)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto value = channels[(size_t) ch][(size_t) i];

                if (bits == 32)
                {
                    out.writeFloat (value);
                }
                else
                {
                    const auto scale = bits == 16 ? 32767.0 : 8388607.0;
                    // Clamping first keeps out-of-range floats at full scale, e.g. 0.5 at 16 bits
                    // gives lround (16383.5) = 16384.
                    const auto integer = (int) std::lround (juce::jlimit (-1.0, 1.0, (double) value) * scale);

                    // Bytes go out lowest first (little-endian); negatives come out as two's
                    // complement, e.g. -32767 becomes 0x01 then 0x80.
                    for (int b = 0; b < bytesPerSample; ++b)
                        out.writeByte ((char) ((integer >> (8 * b)) & 0xff));
                }
            }
        }

        file.replaceWithData (out.getData(), out.getDataSize());
    }

    /** Writes through libsndfile, which writes every format and encoding the renderer
        reads; `format` is libsndfile's major format and subtype. Integer encodings get
        the samples as 32-bit integers, so that audio on their steps goes in exactly
        (libsndfile's own float conversion scales by one step less than full scale). */
    inline void writeWithSndfile (const juce::File& file, const Channels& channels, int format, double sampleRate = 44100.0)
    {
        SF_INFO info {};
        info.samplerate = (int) sampleRate;
        info.channels = (int) channels.size();
        info.format = format;
        auto* out = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        jassert (out != nullptr);

        // Assumes at least one channel; channel 0's length is the frame count.
        const auto frames = (sf_count_t) channels[0].size();
        const auto subtype = format & SF_FORMAT_SUBMASK;
        std::vector<double> floating;
        std::vector<int> integers;

        for (size_t i = 0; i < channels[0].size(); ++i)
        {
            for (const auto& channel : channels)
            {
                floating.push_back (channel[i]);
                // Frames are interleaved; scaling by 2^31 puts 0.5 at 1073741824, and 1.0 would be
                // 2147483648, so it is clamped to 2147483647.
                integers.push_back ((int) juce::jlimit (-2147483648.0, 2147483647.0, std::round ((double) channel[i] * 2147483648.0)));
            }
        }

        // Float and double subtypes get the unquantized doubles; every other subtype gets the
        // integers.
        if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE)
            sf_writef_double (out, floating.data(), frames);
        else
            sf_writef_int (out, integers.data(), frames);

        sf_close (out);
    }

    /** An RF64 file of `frames` of 16-bit mono at 48 kHz, all silence, whose audio takes
        no disk space (a sparse file): an input over 4 GiB, for checks made before any
        audio moves. */
    inline void writeSparseRf64 (const juce::File& file, juce::int64 frames)
    {
        juce::MemoryOutputStream header;
        // clang-format off
        header.write ("RF64", 4);  header.writeInt (-1);  header.write ("WAVE", 4);
        // The 32-bit size fields hold -1 (all ones), which in RF64 means the real sizes are in
        // this ds64 chunk.
        header.write ("ds64", 4);  header.writeInt (28);  header.writeInt64 (36 + 28 + 8 + frames * 2 + 8);
        // Data size is frames * 2 bytes (16-bit mono), then the sample count, then an empty table.
        header.writeInt64 (frames * 2);  header.writeInt64 (frames);  header.writeInt (0);
        header.write ("fmt ", 4);  header.writeInt (16);  header.writeShort (1);  header.writeShort (1);
        // Byte rate 96000 = 48000 Hz * 2 bytes, and 2 bytes per frame.
        header.writeInt (48000);  header.writeInt (96000);  header.writeShort (2);  header.writeShort (16);
        header.write ("data", 4);  header.writeInt (-1);
        // clang-format on
        file.replaceWithData (header.getData(), header.getDataSize());
        // Extending the file to header plus frames * 2 bytes leaves the new range reading as
        // zeros, i.e. silence, without writing it; the result is not checked.
        [[maybe_unused]] const auto extended = ::truncate (file.getFullPathName().toRawUTF8(), (off_t) header.getDataSize() + frames * 2);
    }

    // What readAudio fills in; when the file cannot be opened, valid stays false and every other
    // field keeps its default.
    struct AudioFile
    {
        bool valid = false;
        double sampleRate = 0.0;
        int bits = 0;
        bool floatingPoint = false;
        juce::String formatName;   // "WAV", "AIFF", "FLAC"
        Channels channels;

        int numChannels() const { return (int) channels.size(); }
        int numSamples() const { return channels.empty() ? 0 : (int) channels[0].size(); }
    };

    /** Reads a whole file through libsndfile. */
    inline AudioFile readAudio (const juce::File& file)
    {
        SF_INFO info {};
        auto* in = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
        AudioFile result;

        if (in == nullptr)
            return result;

        // Sized for the whole file, interleaved.
        std::vector<float> interleaved ((size_t) (info.frames * info.channels));
        // The count actually read, which may be less than info.frames, sets numSamples.
        const auto frames = sf_readf_float (in, interleaved.data(), info.frames);
        sf_close (in);

        const auto subtype = info.format & SF_FORMAT_SUBMASK;
        const auto major = info.format & SF_FORMAT_TYPEMASK;
        result.valid = true;
        result.sampleRate = info.samplerate;
        result.floatingPoint = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
        // Subtypes other than 16-bit, 24-bit and double, including 32-bit float and 32-bit PCM,
        // report 32 bits.
        result.bits = subtype == SF_FORMAT_PCM_16 ? 16 : subtype == SF_FORMAT_PCM_24 ? 24
                                                   : subtype == SF_FORMAT_DOUBLE     ? 64
                                                                                     : 32;
        // Any major format other than AIFF or FLAC is reported as "WAV".
        result.formatName = major == SF_FORMAT_AIFF ? "AIFF" : major == SF_FORMAT_FLAC ? "FLAC"
                                                                                       : "WAV";
        // Channel ch of frame i sits at i * channels + ch, e.g. the right channel of stereo frame
        // 3 is at index 7.
        result.channels = makeSignal (info.channels, (int) frames, [&] (int ch, int i) { return interleaved[(size_t) (i * info.channels + ch)]; });
        return result;
    }

    //==============================================================================
    /** Parses the arguments as the program does and runs the render in this process. */
    inline spinbrake::render::RenderResult renderInProcess (const juce::StringArray& arguments,
                                                            const spinbrake::render::RenderHooks& hooks = {})
    {
        std::vector<std::string> utf8;
        for (const auto& argument : arguments)
            utf8.push_back (argument.toStdString());

        const auto parsed = spinbrake::render::parseCommandLine (utf8);

        // A parse problem is returned without rendering; the result's other fields keep their
        // defaults.
        if (parsed.problem)
        {
            spinbrake::render::RenderResult result;
            result.problem = parsed.problem;
            return result;
        }

        return spinbrake::render::runRender (parsed.options, hooks);
    }

    /** Whether two files hold the same bytes. */
    inline bool sameContents (const juce::File& a, const juce::File& b)
    {
        juce::MemoryBlock first, second;
        // Both files must load, so two unreadable files compare as different.
        return a.loadFileAsData (first) && b.loadFileAsData (second) && first == second;
    }
}
