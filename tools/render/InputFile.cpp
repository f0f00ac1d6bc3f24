/*
 * Opens the input named on the command line, turning it into a checked InputSource or a Problem.
 * openInput resolves the path: standard input and anything that is not a regular file are first
 * copied by spooled and spoolToEnd into an unnamed temporary file, while a regular file is read
 * through its own descriptor. openReader then sorts the bytes with kindOf: lossy streams are
 * refused by name, FLAC goes to openFlac, and everything else has its header checked by
 * checkHeader before libsndfile opens it. Last, openInput refuses sources that failed a check,
 * have an unsupported channel count or sample rate, or hold no audio.
 */
#include "InputFile.h"

#include "AudioFormats.h"
#include "DurationOption.h"
#include "FileReplacement.h"
#include "FlacInput.h"
#include "HeaderCheck.h"
#include "OptionParsing.h"
#include "PluginProcessor.h"
#include "SndfileInput.h"
#include "StandardStreams.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace spinbrake::render
{
    namespace
    {
        /** Copies a stream to its end into `spool`, so that memory stays flat however long
            it is. Waits in short polls, so that an interruption is noticed while no data
            arrives. Returns the problem, if any; sets `interrupted` if told to stop. */
        std::optional<juce::String> spoolToEnd (int fd, int spool, const std::function<bool()>& shouldStop,
                                                juce::int64& size, bool& interrupted)
        {
            // One mebibyte per read, reused each round; the spool holds the rest, so memory does
            // not grow with the stream.
            std::vector<char> buffer ((size_t) 1 << 20);

            for (;;)
            {
                // Checked before every poll, so a stop is seen within about 100 ms even while
                // nothing arrives; an interruption returns no problem, only the flag.
                if (shouldStop != nullptr && shouldStop())
                {
                    interrupted = true;
                    return {};
                }

                pollfd waiting { fd, POLLIN, 0 };
                // Waits at most 100 ms; a timeout or EINTR goes back to the stop check.
                const auto ready = ::poll (&waiting, 1, 100);

                if (ready < 0 && errno != EINTR)
                    return tools::systemErrorText (errno);

                if (ready <= 0)
                    continue;

                // A descriptor opened non-blocking may report EAGAIN; that, like EINTR, gives a
                // negative count that skips the copy loop and polls again.
                const auto got = ::read (fd, buffer.data(), buffer.size());

                // End of stream is the only successful way out; size then holds every byte
                // written.
                if (got == 0)
                    return {};

                if (got < 0 && errno != EINTR && errno != EAGAIN)
                    return tools::systemErrorText (errno);

                // write may take only part of the bytes, so the rest is retried until all are in
                // the spool; a write of zero is reported as EIO.
                for (ssize_t done = 0; done < got;)
                {
                    const auto written = ::write (spool, buffer.data() + done, (size_t) (got - done));

                    if (written < 0 && errno == EINTR)
                        continue;

                    if (written <= 0)
                        return "cannot keep it in a temporary file: " + tools::systemErrorText (written < 0 ? errno : EIO);

                    done += written;
                    size += written;
                }
            }
        }

        /** What the first bytes say a file is. */
        struct Kind
        {
            // flac and oggFlac go to openFlac, lossy is refused with its name, and other is left
            // to checkHeader and libsndfile.
            enum
            {
                flac,
                oggFlac,
                lossy,   // named in `name`
                other    // for libsndfile to tell
            } what = other;

            juce::String name;
        };

        Kind kindOf (const ByteSource& bytes)
        {
            unsigned char start[10] = {};
            juce::int64 at = 0;

            // An ID3v2 tag may come first: a 10-byte header and a size in 7-bit bytes.
            if (bytes.readExactly (start, 0, 10) && std::memcmp (start, "ID3", 3) == 0)
                at = 10 + (start[6] << 21 | start[7] << 14 | start[8] << 7 | start[9]) + ((start[5] & 0x10) != 0 ? 10 : 0);

            // Past an ID3v2 tag, at is its 10-byte header plus its size in 7-bit bytes (00 00 02
            // 01 give 257, so the audio starts at 267), plus 10 more when flag 0x10 announces a
            // footer. Fewer than 4 bytes there give other.
            unsigned char magic[4] = {};

            if (! bytes.readExactly (magic, at, 4))
                return {};

            if (std::memcmp (magic, "fLaC", 4) == 0)
                return { Kind::flac, {} };

            if (std::memcmp (magic, "OggS", 4) == 0)
            {
                // The first packet follows the page header and its segment table.
                unsigned char segments = 0;
                char packet[8] = {};
                // An Ogg page header is 27 bytes, its last holding the segment count; if these
                // reads fall short, packet stays zeroed and the stream is named as an unknown Ogg
                // codec.
                bytes.readExactly (&segments, at + 26, 1);
                bytes.readExactly (packet, at + 27 + segments, 8);

                // clang-format off
                if (std::memcmp (packet, "\x7f" "FLAC", 5) == 0)  return { Kind::oggFlac, {} };
                if (std::memcmp (packet, "\x01vorbis", 7) == 0)   return { Kind::lossy, "Ogg Vorbis" };
                if (std::memcmp (packet, "OpusHead", 8) == 0)     return { Kind::lossy, "Opus" };
                // clang-format on
                return { Kind::lossy, "an Ogg stream of a codec not read here" };
            }

            // An MPEG audio frame starts with 11 bits set; the layer follows.
            if (magic[0] == 0xff && (magic[1] & 0xe0) == 0xe0)
            {
                // Bits 1 and 2 of the second byte: 0xfb gives 1, named MP3; 0xf1 gives 0, named
                // AAC; the rest are called MPEG audio.
                const auto layer = (magic[1] >> 1) & 3;
                return { Kind::lossy, layer == 1 ? "MP3" : layer == 0 ? "AAC"
                                                                      : "MPEG audio" };
            }

            // An ID3v2 tag in front of anything unrecognised is taken as MP3.
            return at > 0 ? Kind { Kind::lossy, "MP3" } : Kind {};
        }

        // Returns a ByteSource over the spool with its byte count; on failure it sets why and
        // returns nullptr, and on interruption returns nullptr with why left empty.
        std::shared_ptr<ByteSource> spooled (int fd, const std::function<bool()>& shouldStop, juce::String& why, bool& interrupted)
        {
            // A terminal is refused before spooling, whose reads would wait on typed input.
            if (::isatty (fd) != 0)
            {
                why = "it is a terminal, not audio (send a file to it: spinbrake-render - OUTPUT ... < INPUT.wav)";
                return nullptr;
            }

            // On failure createUnnamedTemporaryFile gives a negative descriptor and puts its
            // reason in why.
            const auto spool = tools::createUnnamedTemporaryFile (why);
            juce::int64 size = 0;

            if (spool < 0)
                return nullptr;

            // A stream that ended without a single byte is refused, but not one cut short by a
            // stop.
            if (auto failed = spoolToEnd (fd, spool, shouldStop, size, interrupted))
                why = *failed;
            else if (! interrupted && size == 0)
                why = "nothing arrived (the stream was empty)";

            // The spool is closed on every failure; on success the ByteSource is given its
            // descriptor.
            if (why.isNotEmpty() || interrupted)
            {
                ::close (spool);
                return nullptr;
            }

            return std::make_shared<ByteSource> (spool, size);
        }

        juce::String notReadable()
        {
            return "not a " + listOfNames() + " file, or damaged";
        }

        /** Reads what the bytes hold, or says why not. */
        std::unique_ptr<InputSource> openReader (std::shared_ptr<ByteSource> bytes, const std::function<bool()>& shouldStop,
                                                 juce::String& why, bool& interrupted)
        {
            const auto kind = kindOf (*bytes);

            // Lossy kinds are refused from their first bytes alone, before any decoder is tried.
            if (kind.what == Kind::lossy)
            {
                why = "it is " + kind.name + ", a lossy format, which is not read here: its decoders differ in where the "
                                             "audio starts, so no moment would fall on an exact sample; decode it to WAV or "
                                             "FLAC first (e.g. ffmpeg -i INPUT OUTPUT.wav)";
                return nullptr;
            }

            if (kind.what != Kind::other)
            {
                // A nullptr without interruption means no FLAC stream info; a source that failed
                // libFLAC's checks still comes back, with whyFailed set for openInput to report.
                auto input = openFlac (bytes, kind.what == Kind::oggFlac, shouldStop, interrupted);

                if (input != nullptr)
                    input->formatName = "FLAC";
                else if (! interrupted)
                    why = notReadable();

                return input;
            }

            // The header check runs first because it may replace the head of bytes that libsndfile
            // then reads; a truncation stops here with its reason.
            if (why = checkHeader (*bytes); why.isNotEmpty())
                return nullptr;

            int container = 0;
            // container receives libsndfile's format code for what it opened.
            auto input = openWithSndfile (bytes, container);

            if (input == nullptr)
            {
                // A WAV whose format tag names a non-PCM encoding says which one; anything else is
                // just unreadable.
                const auto encoding = describeWavEncoding (*bytes);
                why = encoding.isEmpty() ? notReadable()
                                         : "its encoding, " + encoding + ", cannot be decoded here; convert it to PCM first "
                                                                         "(e.g. ffmpeg -i INPUT.wav -c:a pcm_s24le OUTPUT.wav)";
                return nullptr;
            }

            const auto* format = formatReading (container);

            // A null format means libsndfile opened a container the renderer does not take.
            if (format == nullptr)
            {
                SF_FORMAT_INFO info {};
                info.format = container;
                // With a null handle, SFC_GET_FORMAT_INFO fills info.name for the code in
                // info.format, for the message.
                sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info));
                why = "it is a " + juce::String (info.name) + " file; the renderer reads " + listOfNames();
                return nullptr;
            }

            input->formatName = format->name;
            return input;
        }
    }

    juce::String describeInput (const std::string& path)
    {
        // Other paths go through tools::printable before quoting.
        return path == "-" ? juce::String ("standard input") : "'" + tools::printable (path) + "'";
    }

    Problem cannotRead (const std::string& path, const juce::String& why)
    {
        return { exitCannotRead, "cannot read " + describeInput (path) + ": " + why };
    }

    std::unique_ptr<InputSource> openInput (const std::string& path, const std::function<bool()>& shouldStop,
                                            std::optional<Problem>& problem, bool& interrupted)
    {
        // Every refusal records a Problem with exitCannotRead and returns nullptr; interruptions
        // return nullptr without one.
        const auto refuse = [&] (const juce::String& why) -> std::unique_ptr<InputSource> {
            problem = cannotRead (path, why);
            return nullptr;
        };

        const auto ownStream = tools::descriptorNamedBy (path, STDIN_FILENO);

        // A path that names a descriptor (ownStream non-negative) is refused when it was not open
        // at start; the first three get "it is closed".
        if (ownStream >= 0 && ! tools::wasOpenAtStart (ownStream))
            return refuse (ownStream <= STDERR_FILENO ? juce::String ("it is closed")
                                                      : "descriptor " + juce::String (ownStream) + " is not open");

        std::shared_ptr<ByteSource> bytes;
        juce::String why;
        struct stat info {};

        if (path == "-")
        {
            bytes = spooled (STDIN_FILENO, shouldStop, why, interrupted);
        }
        else if (::stat (path.c_str(), &info) != 0)
        {
            // ENOENT gets a plain message; any other stat error its system text.
            return refuse (errno == ENOENT ? juce::String ("file not found") : tools::systemErrorText (errno));
        }
        else if (S_ISDIR (info.st_mode))
        {
            return refuse ("it is a directory");
        }
        else
        {
            // Not waiting for a writer to open a named pipe: the spooling polls instead.
            const auto fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | (S_ISREG (info.st_mode) ? 0 : O_NONBLOCK));

            // O_NONBLOCK lets the open of a pipe with no writer return at once, so only real
            // failures such as permissions land here.
            if (fd < 0)
                return refuse (tools::systemErrorText (errno));

            if (S_ISREG (info.st_mode))
            {
                // A regular file is read in place with its size from stat; an empty one is refused
                // after the ByteSource already holds the descriptor.
                bytes = std::make_shared<ByteSource> (fd, (juce::int64) info.st_size);

                if (info.st_size == 0)
                    return refuse ("the file is empty");
            }
            else
            {
                // The original descriptor is closed after spooling; only the spool lives on,
                // inside the ByteSource.
                bytes = spooled (fd, shouldStop, why, interrupted);
                ::close (fd);
            }
        }

        // why is set only by a failed spool; a stop leaves it empty.
        if (why.isNotEmpty())
            return refuse (why);

        if (interrupted)
            return nullptr;

        // libFLAC's check can also be interrupted; an interruption wins over every other outcome.
        auto input = openReader (std::move (bytes), shouldStop, why, interrupted);

        if (interrupted)
            return nullptr;

        if (input == nullptr)
            return refuse (why);

        // A source that opened but failed its checks, such as a FLAC checksum, is refused with its
        // own reason.
        if (input->whyFailed.isNotEmpty())
            return refuse (input->whyFailed);

        if (input->numChannels < 1 || input->numChannels > 2)
            return refuse ("it has " + juce::String (input->numChannels) + " channels; only mono and stereo are supported");

        // Written as a negation so that a NaN rate, failing both comparisons, is refused too.
        if (! (input->sampleRate >= 1.0 && input->sampleRate <= StopStartEngine::maxSampleRate))
            return refuse ("its sample rate (" + tools::plainNumber (input->sampleRate) + " Hz) is not supported");

        // Checked after channels, so an empty file with 6 channels is reported for its channels.
        if (input->length <= 0)
            return refuse ("it contains no audio");

        return input;
    }
}
