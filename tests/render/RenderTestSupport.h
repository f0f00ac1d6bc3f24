#pragma once

#include "CommandLine.h"
#include "OutputFile.h"
#include "RenderJob.h"
#include "Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace render_testing
{
    using Channels = std::vector<std::vector<float>>;

    /** A fresh directory under the system's temporary folder, removed with its contents. */
    class TempDirectory
    {
    public:
        TempDirectory()
            // Named after this process and a random number: tests run in parallel, and a
            // name merely checked to be free could be taken by another test meanwhile.
            : directory (juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("spinbrake-render-test-" + juce::String ((int) getpid()) + "-"
                                            + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
        {
            directory.createDirectory();
        }

        ~TempDirectory()
        {
            directory.setReadOnly (false, true);
            directory.deleteRecursively();
        }

        juce::File operator[] (const juce::String& name) const { return directory.getChildFile (name); }
        const juce::File& get() const noexcept { return directory; }

        /** The names of everything in the directory, hidden files included, sorted. */
        juce::StringArray entries() const
        {
            juce::StringArray names;

            if (auto* dir = ::opendir (directory.getFullPathName().toRawUTF8()))
            {
                while (auto* entry = ::readdir (dir))
                    if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                        names.add (juce::String::fromUTF8 (entry->d_name));

                ::closedir (dir);
            }

            names.sort (false);
            return names;
        }

    private:
        juce::File directory;
    };

    //==============================================================================
    // Deterministic test signals.

    inline float noiseSample (int channel, std::int64_t index)
    {
        return 0.5f * signals::noise (channel, index);
    }

    inline Channels makeSignal (int numChannels, int numSamples, const std::function<float (int, int)>& sample)
    {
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
        const auto numFrames = channels.empty() ? 0 : (int) channels[0].size();
        const auto bytesPerSample = bits / 8;
        const auto dataBytes = (std::uint32_t) (numFrames * numChannels * bytesPerSample);

        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt ((int) (36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort ((short) (bits == 32 ? 3 : 1));
        out.writeShort ((short) numChannels);
        out.writeInt ((int) sampleRate);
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
                    const auto integer = (int) std::lround (juce::jlimit (-1.0, 1.0, (double) value) * scale);

                    for (int b = 0; b < bytesPerSample; ++b)
                        out.writeByte ((char) ((integer >> (8 * b)) & 0xff));
                }
            }
        }

        file.replaceWithData (out.getData(), out.getDataSize());
    }

    /** Writes through the framework's own writer (AIFF, FLAC, ...). */
    inline void writeWithFormat (const juce::File& file, const Channels& channels, double sampleRate, int bits)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        auto* format = formats.findFormatForFileExtension (file.getFileExtension());
        jassert (format != nullptr);

        juce::String error;
        auto pending = spinbrake::tools::PendingFile::create (file, error);
        auto output = spinbrake::render::AudioFileOutput::open (pending->openSink (error),
                                                                *format, sampleRate, (int) channels.size(), bits, error);
        const float* pointers[2] = { channels[0].data(), channels.size() > 1 ? channels[1].data() : nullptr };
        output->write (pointers, (int) channels[0].size(), error);
        output->finish (error);
        pending->commit (error);
    }

    struct AudioFile
    {
        bool valid = false;
        double sampleRate = 0.0;
        int bits = 0;
        bool floatingPoint = false;
        juce::String formatName;
        Channels channels;

        int numChannels() const { return (int) channels.size(); }
        int numSamples() const { return channels.empty() ? 0 : (int) channels[0].size(); }
    };

    inline AudioFile readAudio (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        AudioFile result;

        if (reader == nullptr)
            return result;

        const auto numSamples = (int) reader->lengthInSamples;
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, numSamples);
        reader->read (&buffer, 0, numSamples, 0, true, true);

        result.valid = true;
        result.sampleRate = reader->sampleRate;
        result.bits = (int) reader->bitsPerSample;
        result.floatingPoint = reader->usesFloatingPointData;
        result.formatName = reader->getFormatName();

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            result.channels.emplace_back (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + numSamples);

        return result;
    }

    //==============================================================================
    /** Parses the arguments as the program does and runs the render in this process. */
    inline spinbrake::render::RenderResult renderInProcess (const juce::StringArray& arguments,
                                                            const spinbrake::render::RenderHooks& hooks = {})
    {
        const auto parsed = spinbrake::render::parseCommandLine (arguments);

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
        return a.loadFileAsData (first) && b.loadFileAsData (second) && first == second;
    }
}
