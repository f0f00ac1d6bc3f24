/*
 * Runs the spinbrake-render and spinbrake-snapshot programs as child processes and checks their
 * exit codes, the exact text on standard error and output, the files they write and the directory
 * listing. Workspace builds a fresh temporary directory of inputs (good, damaged and odd files,
 * links, a FIFO) and runs the child with that directory as its working directory, so relative
 * names resolve inside it. The listing taken right after setup lets a test show that a run left
 * nothing behind. Most tests loop over a table of cases and apply the same checks to each. Small
 * helpers craft file bytes as other writers or damaged disks leave them. The long-input fixture
 * writes one ten-minute file that its tests share.
 */
#include "RendererProcess.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <FLAC/stream_encoder.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <thread>

using namespace render_testing;

namespace
{
    // Every error line starts with this prefix. Tests match with startsWith, so a table message
    // may be only the start of the line; a message ending in a newline must match the whole line.
    constexpr const char* errorPrefix = "spinbrake-render: error: ";

    /** A working directory laid out as a new user's might be: inputs and outputs side
        by side, addressed by relative paths. */
    struct Workspace
    {
        Workspace()
        {
            // noise (channels, samples) at 44100 Hz: 44100 samples are 1 s, 22050 are 0.5 s, and
            // 4410 are 0.1 s.
            writeWav (dir["song.wav"], noise (2, 44100), 44100.0, 16);      // 1 s stereo
            writeWav (dir["mono.wav"], noise (1, 22050), 44100.0, 24);      // 0.5 s mono
            writeWav (dir["surround.wav"], noise (3, 4410), 44100.0, 16);   // three channels
            writeWav (dir["empty-data.wav"], Channels (2), 44100.0, 16);    // a header and no audio

            // A fixed seed gives the same 4096 bytes on every run, so garbage.wav is the same each
            // time.
            juce::Random random (1234);
            juce::MemoryBlock garbage (4096);
            random.fillBitsRandomly (garbage.getData(), garbage.getSize());
            dir["garbage.wav"].replaceWithData (garbage.getData(), garbage.getSize());
            dir["notes.flac"].replaceWithText ("These are notes, not audio.\n");
            dir["zero-bytes.wav"].create();

            juce::MemoryBlock song;
            dir["song.wav"].loadFileAsData (song);
            // Half of song.wav's bytes: the header still gives the full length, which the file no
            // longer holds.
            dir["truncated.wav"].replaceWithData (song.getData(), song.getSize() / 2);   // a download cut short
            dir["folder.wav"].createDirectory();
            dir["renders"].createDirectory();
            // A link to song.wav. After it come a FIFO and two links that point at each other, so
            // that loop-a.wav never resolves to a file.
            dir["song.wav"].createSymbolicLink (dir["link-to-song.wav"], true);
            ::mkfifo (dir["pipe.wav"].getFullPathName().toRawUTF8(), 0644);
            ::symlink ("loop-b.wav", dir["loop-a.wav"].getFullPathName().toRawUTF8());
            ::symlink ("loop-a.wav", dir["loop-b.wav"].getFullPathName().toRawUTF8());
            // Taken after every fixture is in place, so a later listing equal to this one shows
            // that a run created and removed nothing.
            initialEntries = listing();
        }

        /** The directory's entries, hidden ones included, as one line for readable failures. */
        juce::String listing() const
        {
            // The entries are joined into one string so that a mismatch prints both listings in
            // full.
            return dir.entries().joinIntoString (", ");
        }

        ChildOutcome run (const juce::StringArray& arguments, ChildSettings settings = {})
        {
            // Replaces any working directory the caller set, so relative names always resolve
            // inside the workspace.
            settings.workingDirectory = dir.get();
            return runRenderer (arguments, settings);
        }

        /** The same with arguments as the system's bytes, which need not be UTF-8. */
        ChildOutcome runWithBytes (const std::vector<std::string>& arguments, ChildSettings settings = {})
        {
            settings.workingDirectory = dir.get();
            // Built from std::string arguments, so the child gets their bytes as they are; wait
            // blocks until the child ends.
            RendererProcess process (arguments, settings);
            return process.wait();
        }

        TempDirectory dir;
        juce::String initialEntries;
    };

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    juce::StringArray split (const char* line)
    {
        juce::StringArray arguments;
        arguments.addTokens (line, " ", "");
        // Splits on single spaces and drops empty tokens. No argument can therefore contain a
        // space, and "" gives no arguments at all.
        arguments.removeEmptyStrings();
        return arguments;
    }
}

//==============================================================================
TEST (RenderCli, SucceedsSilentlyWhenNotOnATerminal)
{
    Workspace w;
    // Standard output and error are not a terminal here, so no progress bar and no summary are
    // expected.
    const auto outcome = w.run (split ("song.wav out.wav --stop-at 0.25 --stop-time 0.3 --start-at 0.6 --plot out.png"));

    ASSERT_TRUE (outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ (outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ (outcome.out, "");
    EXPECT_EQ (outcome.err, "") << "no progress bar, no summary, no framework assertion or leak report";

    // Removing the two expected outputs from the current listing must give back exactly the
    // initial listing. Any leftover, such as a temporary copy, makes the check fail.
    auto expected = w.dir.entries();
    expected.removeString ("out.png");
    expected.removeString ("out.wav");
    EXPECT_EQ (expected.joinIntoString (", "), w.initialEntries) << "no temporary file left behind";
    EXPECT_TRUE (w.dir["out.png"].existsAsFile());

    const auto out = readAudio (w.dir["out.wav"]);
    EXPECT_EQ (out.numSamples(), 44100);
    // song.wav is 16-bit, and with no --bits option the output keeps that depth.
    EXPECT_EQ (out.bits, 16) << "the input's bit depth";

    auto image = juce::ImageFileFormat::loadFrom (w.dir["out.png"]);
    // With no size option the plot is 1600 × 900.
    EXPECT_EQ (image.getWidth(), 1600);
    EXPECT_EQ (image.getHeight(), 900);
}

TEST (RenderCli, HelpAndVersionGoToStandardOutput)
{
    Workspace w;

    // Help and version both exit 0 and write only to standard output.
    const auto help = w.run ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.out.startsWith ("Usage:"));
    EXPECT_TRUE (help.out.contains ("--stop-at"));
    EXPECT_EQ (help.err, "");

    const auto version = w.run ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (version.out, "spinbrake-render 1.0.0\n");
}

TEST (RenderCli, BadInputGivesOneClearLineAndLeavesNothingBehind)
{
    // clang-format off
    struct Case { const char* line; int exitCode; const char* message; };
    // The exit codes group the failures: 2 for bad arguments and output names, 3 for input that
    // cannot be read, 4 for output the system will not let be created. Times round to samples: 1.5
    // × 44100 = 66150, and 0.99999 × 44100 = 44099.56 rounds to 44100, one past the last sample
    // 44099 (0.999977 s). The twenty-digit values must be refused as past the end, not reduced
    // into the input's range.
    const Case cases[] = {
        // The input.
        { "missing.wav out.wav --stop-at 0.1",        3, "cannot read 'missing.wav': file not found" },
        { "garbage.wav out.wav --stop-at 0.1",        3, "cannot read 'garbage.wav': not a WAV, AIFF or FLAC file, or damaged" },
        { "notes.flac out.wav --stop-at 0.1",         3, "cannot read 'notes.flac': not a WAV, AIFF or FLAC file, or damaged" },
        { "zero-bytes.wav out.wav --stop-at 0.1",     3, "cannot read 'zero-bytes.wav': the file is empty" },
        { "empty-data.wav out.wav --stop-at 0.1",     3, "cannot read 'empty-data.wav': it contains no audio" },
        { "folder.wav out.wav --stop-at 0.1",         3, "cannot read 'folder.wav': it is a directory" },
        { "truncated.wav out.wav --stop-at 0.1",      3, "cannot read 'truncated.wav': the file is shorter than its header says (truncated?)" },
        { "surround.wav out.wav --stop-at 0.01",      3, "cannot read 'surround.wav': it has 3 channels; only mono and stereo are supported" },
        // The output.
        { "song.wav out.mp3 --stop-at 0.1",           2, "cannot write 'out.mp3': unsupported format '.mp3' (use .wav, .aiff, .aif or .flac)" },
        { "song.wav out --stop-at 0.1",               2, "cannot write 'out': no file extension (use .wav, .aiff, .aif or .flac)" },
        { "song.wav out.flac --stop-at 0.1 --bits 32", 2, "--bits 32: FLAC files can be written with 16 or 24 bits" },
        { "song.wav out.aiff --stop-at 0.1 --bits 32", 2, "--bits 32: AIFF files can be written with 16 or 24 bits" },
        { "song.wav song.wav --stop-at 0.1",          2, "refusing to write the output over the input 'song.wav'" },
        { "song.wav ./song.wav --stop-at 0.1",        2, "refusing to write the output over the input './song.wav'" },
        { "song.wav link-to-song.wav --stop-at 0.1",  2, "refusing to write the output over the input 'link-to-song.wav'" },
        { "song.wav folder.wav --stop-at 0.1",        4, "cannot write 'folder.wav': it is a directory (give a file name, e.g. 'folder.wav/out.wav')" },
        { "song.wav renders --stop-at 0.1",           4, "cannot write 'renders': it is a directory (give a file name, e.g. 'renders/out.wav')" },
        { "song.wav renders/ --stop-at 0.1",          4, "cannot write 'renders/': it is a directory (give a file name, e.g. 'renders/out.wav')" },
        { "song.wav nowhere/ --stop-at 0.1",          4, "cannot write 'nowhere/': the name ends with '/', as a directory's does, and there is no such directory" },
        { "song.wav nowhere/out.wav --stop-at 0.1",   4, "cannot write 'nowhere/out.wav': the directory '" },
        { "song.wav loop-a.wav --stop-at 0.1",        4, "cannot write 'loop-a.wav': too many levels of symbolic links\n" },
        { "song.wav song.wav/out.wav --stop-at 0.1",  4, "cannot write 'song.wav/out.wav': '" },
        { "song.wav out.wav --stop-at 0.1 --plot out.jpg", 2, "cannot write 'out.jpg': the plot is a PNG image" },
        { "song.wav out.wav --stop-at 0.1 --plot song.wav", 2, "cannot write 'song.wav': the plot is a PNG image" },
        { "song.wav out.wav --stop-at 0.1 --plot nowhere/p.png", 4, "cannot write 'nowhere/p.png': the directory '" },
        { "song.wav out.wav --stop-at 0.1 --plot -",  2, "--plot -: the plot cannot be written to a stream such as standard output; "
                                                         "give it a file name ending in .png" },
        // Standard input here is /dev/null: a stream that ends at once.
        { "- out.wav --stop-at 0.1",                  3, "cannot read standard input: nothing arrived (the stream was empty)" },
        // The toggles and times.
        { "song.wav out.wav",                         2, "nothing to do: give at least one --stop-at" },
        { "song.wav out.wav --start-at 0.5",          2, "--start-at 0.5: the stop must be engaged (--stop-at) before it can be released" },
        { "song.wav out.wav --stop-at 0.1 --stop-at 0.2", 2, "--stop-at 0.2 follows --stop-at 0.1 without a --start-at between them" },
        { "song.wav out.wav --stop-at -0.1",          2, "--stop-at -0.1: a time cannot be negative" },
        { "song.wav out.wav --stop-at 1.5",           2, "--stop-at 1.5 is past the end of the input (1.000 s): it rounds to sample 66150" },
        { "song.wav out.wav --stop-at 0.99999",       2, "--stop-at 0.99999 is past the end of the input (1.000 s): it rounds to sample 44100 "
                                                         "at 44100 Hz, and the last sample is 44099 (0.999977 s)" },
        { "song.wav out.wav --stop-at 0.3 --start-at 0.2", 2, "--start-at 0.2 is earlier than --stop-at 0.3: Start / Stop is off when the input "
                                                              "begins, so the first moment must be a --stop-at" },
        { "song.wav out.wav --stop-at 0.1 --start-at 0.1", 2, "--stop-at 0.1 and --start-at 0.1 are at the same moment" },
        { "song.wav out.wav --stop-at 0.1 --stop-time 9", 2, "--stop-time 9: out of range (0.08 to 4 s)" },
        { "song.wav out.wav --stop-at 0.1 --start-time 0.01", 2, "--start-time 0.01: out of range (0.04 to 2 s)" },
        { "song.wav out.wav --stop-at soon",          2, "--stop-at soon: not a time (seconds, [[hh:]mm:]ss[.frac] or NNNs for samples)" },
        { "song.wav out.wav --stop-at 30000s --start-at 0.5", 2, "--start-at 0.5 is earlier than --stop-at 30000s" },
        { "song.wav out.wav --stop-at 44100s",        2, "--stop-at 44100s is past the end of the input (1.000 s): it rounds to sample 44100" },
        // Moments far beyond any input: refused at once, never wrapped into one inside it.
        { "song.wav out.wav --stop-at 99999999999999999999", 2, "--stop-at 99999999999999999999 is past the end of the input (1.000 s)\n" },
        { "song.wav out.wav --stop-at 0.1 --start-at 99999999999999999999", 2, "--start-at 99999999999999999999 is past the end of the input (1.000 s)\n" },
        { "song.wav out.wav --stop-at 99999999999999999999s", 2, "--stop-at 99999999999999999999s is past the end of the input (1.000 s)\n" },
        { "song.wav out.wav --stop-at 0.1 --start-at 200000000000000", 2, "--start-at 200000000000000 is past the end of the input (1.000 s): it rounds to sample" },
        { "song.wav out.wav --stop-at 1e15",          2, "--stop-at 1e15: not a time" },
        { "song.wav out.wav --stop-at 0.1 --block-size 0", 2, "--block-size 0: the block size must be a whole number from 1 to 65536" },
        { "song.wav out.wav --stop-at 0.1 --colour red", 2, "unknown option '--colour' (try --help)" },
        { "song.wav",                                 2, "missing OUTPUT file (try --help)" },
    };
    // clang-format on

    Workspace w;

    for (const auto& c : cases)
    {
        // Every table line is a plain argument list, since split breaks only on spaces.
        const auto outcome = w.run (split (c.line));
        const auto lines = outcome.errLines();

        ASSERT_TRUE (outcome.exited) << c.line << ": ended by signal " << outcome.signal;
        EXPECT_EQ (outcome.exitCode, c.exitCode) << c.line << "\n"
                                                 << outcome.err;
        EXPECT_EQ (outcome.out, "") << c.line;
        // Exactly one line on stderr: the message alone, with nothing printed before or after it.
        ASSERT_EQ (lines.size(), 1) << c.line << "\n"
                                    << outcome.err;
        EXPECT_TRUE (outcome.err.startsWith (juce::String (errorPrefix) + c.message))   // a message ending in "\n" is the whole line
            << c.line << "\n  gave:     " << lines[0] << "\n  expected: " << errorPrefix << c.message;
        // The listing is checked after every case, so a failed run must also remove anything it
        // created.
        EXPECT_EQ (w.listing(), w.initialEntries) << c.line << ": no output, no temporary file";
    }

    // Several cases aimed the output at song.wav under other names; the input must still read as
    // valid audio.
    EXPECT_TRUE (readAudio (w.dir["song.wav"]).valid) << "the input survived every attempt";
}

TEST (RenderCli, ADamagedOrCutShortInputOfAnyFormatIsRefusedNotFilledWithSilence)
{
    // Each format as the framework writes it, then damaged as downloads and disks do.
    // A reader that stands in silence for what it cannot decode would render these
    // "successfully"; every one must be refused, naming the file and the fault.
    Workspace w;
    // One second of stereo noise, written below in three more formats.
    const auto song = noise (2, 44100);

    // libsndfile writes AIFF, FLAC and RF64 copies, each as 16-bit PCM.
    for (const auto& [name, format] : { std::pair { "song.aiff", SF_FORMAT_AIFF }, std::pair { "song.flac", SF_FORMAT_FLAC }, std::pair { "song-rf64.wav", SF_FORMAT_RF64 } })
        writeWithSndfile (w.dir[name], song, format | SF_FORMAT_PCM_16);

    // Copies a file's bytes to a new name after applying change. The source is left as it was, so
    // several kinds of damage can start from the same file.
    const auto damage = [&w] (const char* from, const char* to, const std::function<void (juce::MemoryBlock&)>& change) {
        juce::MemoryBlock bytes;
        w.dir[from].loadFileAsData (bytes);
        change (bytes);
        w.dir[to].replaceWithData (bytes.getData(), bytes.getSize());
    };

    // cutTo keeps the first percent of the bytes: 60 keeps 60 %, and 1 keeps only the start of the
    // header.
    const auto cutTo = [] (size_t percent) { return [percent] (juce::MemoryBlock& b) { b.setSize (b.getSize() * percent / 100); }; };
    // flipBytesAt changes 8 bytes starting at the given fraction of the size. The file length
    // stays the same, so only decoding can reveal the damage.
    const auto flipBytesAt = [] (size_t percent) {
        return [percent] (juce::MemoryBlock& b) {
            for (size_t i = 0; i < 8; ++i)
                b[b.getSize() * percent / 100 + i] ^= (char) 0x5a;
        };
    };

    // A FLAC encoder writing into a pipe cannot store the length or the MD5 signature
    // in the stream info at the start (after "fLaC" and the block's 4-byte header).
    const auto asStreamedFlac = [] (juce::MemoryBlock& b) {
        // Byte 21 keeps its high nibble. Its low nibble and bytes 22 to 25 hold the 36-bit sample
        // count, and bytes 26 to 41 the 16-byte signature, so clearing these empties both.
        b[8 + 13] = (char) (b[8 + 13] & 0xf0);
        for (size_t i = 8 + 14; i < 8 + 34; ++i)
            b[i] = 0;
    };

    // The MD5 signature of the audio follows the stream info's sizes, rate and length.
    const auto wrongSignature = [] (juce::MemoryBlock& b) { b[8 + 18 + 5] ^= (char) 0x01; };

    damage ("song.wav", "cut.wav", cutTo (60));
    damage ("song.aiff", "cut.aiff", cutTo (60));
    damage ("song-rf64.wav", "cut-rf64.wav", cutTo (60));
    damage ("song.flac", "cut.flac", cutTo (60));
    damage ("song.flac", "cut-header.flac", cutTo (1));
    damage ("song.flac", "flipped.flac", flipBytesAt (50));
    damage ("song.flac", "flipped-near-end.flac", flipBytesAt (97));
    // Byte 8 + 18 + 5 = 31 lies inside the signature (26 to 41). Flipping one bit there leaves the
    // audio decodable, but the check against it must fail.
    damage ("song.flac", "wrong-signature.flac", wrongSignature);
    damage ("song.flac", "streamed.flac", asStreamedFlac);
    // Damaging streamed.flac, which has neither length nor signature to reveal the fault, leaves
    // the decoder alone to find it.
    damage ("streamed.flac", "streamed-cut.flac", cutTo (60));
    damage ("streamed.flac", "streamed-flipped.flac", flipBytesAt (50));
    // Taken after all the damaged copies exist, so the loop can check that no run adds to them.
    const auto before = w.listing();

    // clang-format off
    struct Case { const char* input; const char* message; };
    // An empty message accepts any reason after "cannot read 'name': ". The file only has to be
    // refused.
    const Case cases[] = {
        { "cut.wav",               "the file is shorter than its header says (truncated?)" },
        { "cut.aiff",              "the file is shorter than its header says (truncated?)" },
        { "cut-rf64.wav",          "the file is shorter than its header says (truncated?)" },
        { "cut.flac",              "the file ends after 0." },
        { "cut-header.flac",       "the file ends after 0.000 of its 1.000 s (cut short?)" },
        { "flipped.flac",          "" },
        { "flipped-near-end.flac", "" },
        { "wrong-signature.flac",  "the decoded audio does not match the file's MD5 signature" },
        { "streamed-cut.flac",     "" },
        { "streamed-flipped.flac", "" },
    };
    // clang-format on

    // Each from the file and through a pipe: the same bytes are refused the same way.
    for (const auto& c : cases)
    {
        // When piped, the same bytes arrive on standard input, named "-", and the message must
        // then name standard input.
        for (const auto piped : { false, true })
        {
            ChildSettings settings;

            if (piped)
                settings.pipedInput = bytesOf (w.dir[c.input]);

            const auto outcome = w.run ({ piped ? "-" : c.input, "out.wav", "--stop-at", "0.2" }, settings);
            const auto expected = juce::String (errorPrefix) + "cannot read " + (piped ? juce::String ("standard input") : "'" + juce::String (c.input) + "'")
                                + ": " + c.message;

            EXPECT_EQ (outcome.exitCode, 3) << c.input << (piped ? " piped" : "") << "\n"
                                            << outcome.err;
            EXPECT_TRUE (outcome.err.startsWith (expected)) << c.input << "\n  gave:     " << outcome.err << "  expected: " << expected;
            EXPECT_EQ (outcome.errLines().size(), 1) << c.input << "\n"
                                                     << outcome.err;
            EXPECT_EQ (w.listing(), before) << c.input << ": no output";
        }
    }

    // The undamaged files still render, the streamed FLAC (length unknown until
    // decoded) to the same audio.
    for (const auto* name : { "song.flac", "streamed.flac", "song-rf64.wav" })
    {
        // The undamaged sources must still render, so the refusals above come from the damage and
        // not from the format.
        const auto outcome = w.run ({ name, "out.wav", "--stop-at", "0.2" });
        EXPECT_EQ (outcome.exitCode, 0) << name << "\n"
                                        << outcome.err;
        // Each render yields 44100 samples, the whole second, including the streamed FLAC whose
        // length is unknown until it is decoded.
        EXPECT_EQ (readAudio (w.dir["out.wav"]).numSamples(), 44100) << name;
    }
}

namespace
{
    /** A FLAC file in an Ogg container, as libFLAC's encoder writes one. */
    void writeOggFlac (const juce::File& file, const Channels& channels)
    {
        // Channels, bits and rate are set before init, since libFLAC takes settings only before
        // the stream starts.
        auto* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels (encoder, (unsigned) channels.size());
        FLAC__stream_encoder_set_bits_per_sample (encoder, 16);
        FLAC__stream_encoder_set_sample_rate (encoder, 44100);
        FLAC__stream_encoder_init_ogg_file (encoder, file.getFullPathName().toRawUTF8(), nullptr, nullptr);

        // Frames are interleaved channel by channel, with each float scaled by 32768 and rounded
        // to an integer sample.
        std::vector<FLAC__int32> interleaved;
        for (size_t i = 0; i < channels[0].size(); ++i)
            for (const auto& channel : channels)
                interleaved.push_back ((FLAC__int32) std::lround (channel[i] * 32768.0f));

        // The count passed is in frames, not in interleaved values.
        FLAC__stream_encoder_process_interleaved (encoder, interleaved.data(), (unsigned) channels[0].size());
        // finish flushes and closes the file, and only then is the encoder deleted.
        FLAC__stream_encoder_finish (encoder);
        FLAC__stream_encoder_delete (encoder);
    }

    /** Sets the length a FLAC file's stream info gives (36 bits, after "fLaC", the
        block's header and the sizes and rate). */
    void setFlacLength (juce::MemoryBlock& b, std::uint64_t samples)
    {
        // The count has 36 bits. Bits 32 to 35 go into the low nibble of byte 21, whose high
        // nibble is kept; the low 32 bits go into bytes 22 to 25, most significant first. For
        // example, 20000 = 0x4E20 gives a nibble of 0 and bytes 00 00 4E 20.
        b[8 + 13] = (char) ((b[8 + 13] & 0xf0) | (char) ((samples >> 32) & 0x0f));
        for (size_t i = 0; i < 4; ++i)
            b[8 + 14 + i] = (char) ((samples >> (8 * (3 - i))) & 0xff);
    }
}

TEST (RenderCli, ReadsAllTheAudioAFlacFileHolds)
{
    // Each of these holds the whole second of song.flac, sample for sample.
    Workspace w;
    // The decoded song.wav is the reference each FLAC variant must reproduce exactly.
    const auto song = readAudio (w.dir["song.wav"]).channels;
    writeWithSndfile (w.dir["song.flac"], song, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeOggFlac (w.dir["ogg.flac"], song);

    // 128 bytes starting with "TAG" and a title, appended after the FLAC audio, as an ID3v1 tag
    // sits.
    auto tagged = bytesOf (w.dir["song.flac"]);
    juce::MemoryBlock tag (128);
    std::memcpy (tag.getData(), "TAGa title", 10);
    tagged.append (tag.getData(), tag.getSize());
    w.dir["tagged.flac"].replaceWithData (tagged.getData(), tagged.getSize());

    // An APEv2 tag without items: its header and footer, each giving the tag's size
    // without the header, and whether there is one.
    auto apeTagged = bytesOf (w.dir["song.flac"]);
    // Two 32-byte parts, each the 8-byte marker, four 32-bit values and 8 zero bytes, written
    // little-endian by the stream. The loop writes the header first and the footer second.
    for (const auto flags : { 0xa0000000u, 0x80000000u })
    {
        juce::MemoryOutputStream part;
        part.write ("APETAGEX", 8);
        part.writeInt (2000);
        part.writeInt (32);
        part.writeInt (0);
        part.writeInt ((int) flags);
        part.writeInt64 (0);
        apeTagged.append (part.getData(), part.getDataSize());
    }
    w.dir["ape.flac"].replaceWithData (apeTagged.getData(), apeTagged.getSize());

    auto understated = bytesOf (w.dir["song.flac"]);
    // The stream info now claims 20000 samples while the file holds 44100. The renderer must read
    // all of them and warn.
    setFlacLength (understated, 20000);
    w.dir["understated.flac"].replaceWithData (understated.getData(), understated.getSize());

    // clang-format off
    struct Case { const char* input; const char* warning; };
    const Case cases[] = {
        { "song.flac",        "" },
        { "ogg.flac",         "" },
        { "tagged.flac",      "" },   // an ID3v1 tag after the audio
        { "ape.flac",         "" },   // an APE tag
        { "understated.flac", "spinbrake-render: warning: the FLAC stream info gives 20000 samples, but the file holds 44100: "
                              "all of them are rendered\n" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // With -q, stderr stays empty unless there is a warning, which the table gives exactly.
        const auto outcome = w.run ({ c.input, "out.wav", "--stop-at", "0.9", "-q" });
        EXPECT_EQ (outcome.exitCode, 0) << c.input << "\n"
                                        << outcome.err;
        EXPECT_EQ (outcome.err, c.warning) << c.input;

        const auto out = readAudio (w.dir["out.wav"]);
        ASSERT_GE (out.numSamples(), 44100) << c.input;

        // 39690 samples are the first 0.9 s at 44100 Hz, all before --stop-at 0.9, so the output
        // must equal the input sample for sample.
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < 39690; ++i)
                ASSERT_EQ (out.channels[(size_t) ch][i], song[(size_t) ch][i]) << c.input << ", sample " << i;
    }
}

TEST (RenderCli, LossyFormatsAreRefusedSayingWhatTheyAre)
{
    Workspace w;
    const auto song = noise (2, 48000);

    // clang-format off
    struct Case { const char* input; int format; const char* name; };
    const Case cases[] = {
        { "song.mp3",  SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "MP3" },
        { "song.ogg",  SF_FORMAT_OGG | SF_FORMAT_VORBIS,          "Ogg Vorbis" },
        { "song.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS,            "Opus" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // Written at 48000 Hz with libsndfile's MP3, Vorbis and Opus encoders.
        writeWithSndfile (w.dir[c.input], song, c.format, 48000.0);
        const auto outcome = w.run ({ c.input, "out.wav", "--stop-at", "0.5" });

        EXPECT_EQ (outcome.exitCode, 3) << c.input;
        // Exactly one line, so no message from a decoder library reached stderr.
        EXPECT_EQ (outcome.errLines().size(), 1) << c.input << ": one line, nothing from a decoder\n"
                                                 << outcome.err;
        EXPECT_TRUE (outcome.err.startsWith (juce::String (errorPrefix) + "cannot read '" + c.input + "': it is " + c.name + ", a lossy format"))
            << outcome.err;
    }
}

TEST (RenderCli, ClosedOrStalledStandardStreamsNeverHoldTheProgram)
{
    // A program started with a standard stream closed must not let the next descriptor
    // it opens take that number, and write its audio into its own socket or pipe; a
    // reader that stops reading must not keep it from ending on a signal.
    Workspace w;
    // Four seconds of stereo, so a successful run writes 176400 frames.
    writeWav (w.dir["long.wav"], noise (2, 44100 * 4), 44100.0, 16);

    struct Case
    {
        const char* line;
        std::vector<int> closed;
        int exitCode;
        const char* message;   // the one line on stderr; empty: none (or stderr is closed)
    };

    // clang-format off
    const Case cases[] = {
        { "long.wav - --stop-at 0.1",            { STDOUT_FILENO }, 4, "cannot write standard output: it is closed" },
        { "long.wav /dev/stdout --stop-at 0.1",  { STDOUT_FILENO }, 4, "cannot write '/dev/stdout': it is closed" },
        { "long.wav /dev/fd/7 --stop-at 0.1",    {},                4, "cannot write '/dev/fd/7': descriptor 7 is not open" },
        { "- out.wav --stop-at 0.1",             { STDIN_FILENO },  3, "cannot read standard input: it is closed" },
        { "long.wav out.wav --stop-at 0.1",      { STDIN_FILENO, STDOUT_FILENO }, 0, "" },
        { "long.wav out.wav --stop-at 0.1",      { STDERR_FILENO }, 0, "" },
        { "missing.wav out.wav --stop-at 0.1",   { STDERR_FILENO }, 3, "" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // Removing out.wav first means readAudio below sees only this run's output.
        w.dir["out.wav"].deleteFile();
        ChildSettings settings;
        // The listed descriptors are closed in the child before it starts.
        settings.closedDescriptors = c.closed;
        settings.workingDirectory = w.dir.get();
        RendererProcess process (split (c.line), settings);
        // Waits at most 20 s; timedOut marks a child that blocked.
        const auto outcome = process.wait (20.0);

        ASSERT_FALSE (outcome.timedOut) << c.line << ": the program blocked";
        EXPECT_EQ (outcome.exitCode, c.exitCode) << c.line << "\n"
                                                 << outcome.err;
        // An empty message means nothing at all on stderr, and a given one means that line and
        // nothing else.
        EXPECT_EQ (outcome.err, juce::String (c.message).isEmpty() ? juce::String() : errorPrefix + juce::String (c.message) + "\n") << c.line;
        // A success must write all 176400 frames; a failure must write nothing, which reads back
        // as 0 samples.
        EXPECT_EQ (readAudio (w.dir["out.wav"]).numSamples(), c.exitCode == 0 ? 44100 * 4 : 0) << c.line;
    }

    // A full device: the write fails at once.
    ChildSettings full;
    // /dev/full accepts the open and fails every write with no space left.
    full.standardOutput = juce::File ("/dev/full");
    const auto onFull = w.run (split ("long.wav - --stop-at 0.1"), full);
    EXPECT_EQ (onFull.exitCode, 4);
    EXPECT_EQ (onFull.err, juce::String (errorPrefix) + "cannot write standard output: no space left on device\n");

    // A pipe nobody reads: the render finishes, the copy out waits, and a signal ends it.
    ChildSettings stalled;
    // Standard output is a pipe that nobody reads, so the child blocks once the pipe is full.
    stalled.stalledOutput = true;
    stalled.workingDirectory = w.dir.get();
    RendererProcess process (split ("long.wav - --stop-at 0.1"), stalled);
    // 1.5 s lets the render finish and start waiting on the full pipe before the signal.
    juce::Thread::sleep (1500);
    process.sendSignal (SIGTERM);
    const auto outcome = process.wait (20.0);

    ASSERT_FALSE (outcome.timedOut) << "SIGTERM did not end a program waiting on its reader";
    // 128 + the signal number is the exit status after a caught signal: 143 for SIGTERM.
    EXPECT_EQ (outcome.exitCode, 128 + SIGTERM);
    EXPECT_EQ (outcome.err, "spinbrake-render: interrupted; standard output got only part of the audio\n");
}

TEST (RenderCli, ReplacingAnOutputChangesOnlyItsContents)
{
    // As cp and sox do: a link is written through to the file it leads to, and the
    // file keeps its permissions.
    Workspace w;
    const auto old = juce::String ("the previous render");

    // Three existing outputs hold placeholder text that each render must replace.
    for (const auto* name : { "renders/real.wav", "private.wav", "script.wav" })
        w.dir[name].replaceWithText (old);

    // link.wav points to renders/real.wav and link-to-link.wav to link.wav, so both resolve to the
    // same file. dangling.wav points to a file that does not yet exist.
    w.dir["renders/real.wav"].createSymbolicLink (w.dir["link.wav"], true);
    w.dir["link.wav"].createSymbolicLink (w.dir["link-to-link.wav"], true);
    ::symlink ("renders/new.wav", w.dir["dangling.wav"].getFullPathName().toRawUTF8());
    ::chmod (w.dir["private.wav"].getFullPathName().toRawUTF8(), 0600);
    ::chmod (w.dir["script.wav"].getFullPathName().toRawUTF8(), 0751);

    // clang-format off
    struct Case { const char* output; const char* written; mode_t mode; };
    // written is the path where the audio must land, and mode is that file's permission bits
    // afterwards. Under umask 022 a new file gets 0666 & ~022 = 0644, the mode expected for the
    // dangling link's new target.
    const Case cases[] = {
        { "link.wav",          "renders/real.wav", 0644 },
        { "link-to-link.wav",  "renders/real.wav", 0644 },
        { "dangling.wav",      "renders/new.wav",  0644 },
        { "private.wav",       "private.wav",      0600 },
        { "script.wav",        "script.wav",       0751 },
    };
    // clang-format on

    const auto mask = ::umask (022);

    // Each pass resets renders/real.wav to 0644, since two cases write through to it.
    for (const auto& c : cases)
    {
        ::chmod (w.dir["renders/real.wav"].getFullPathName().toRawUTF8(), 0644);
        const auto outcome = w.run ({ "song.wav", c.output, "--stop-at", "0.2" });
        EXPECT_EQ (outcome.exitCode, 0) << c.output << "\n"
                                        << outcome.err;

        // lstat shows whether the output is still a link; stat on the written path gives the
        // target's mode.
        struct stat link {}, written {};
        ::lstat (w.dir[c.output].getFullPathName().toRawUTF8(), &link);
        ::stat (w.dir[c.written].getFullPathName().toRawUTF8(), &written);

        // The output must still be a link exactly when it names a different path from the one
        // written.
        EXPECT_EQ (S_ISLNK (link.st_mode), juce::String (c.output) != c.written) << c.output << ": still a link";
        EXPECT_EQ (written.st_mode & 07777, c.mode) << c.output;
        EXPECT_EQ (readAudio (w.dir[c.written]).numSamples(), 44100) << c.output;
    }

    ::umask (mask);
    // No name containing ".partial" may remain after the runs.
    EXPECT_EQ (w.dir.entries().joinIntoString (", ").contains (".partial"), false) << w.listing();
}

namespace
{
    /** The first `numFrames` frames as libsndfile decodes them. */
    Channels decodeWithSndfile (const juce::File& file, int numFrames)
    {
        // Reads numFrames interleaved frames and splits them back into channels by index i ×
        // channels + ch.
        SF_INFO info {};
        auto* in = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
        std::vector<float> interleaved ((size_t) (numFrames * info.channels));
        sf_readf_float (in, interleaved.data(), numFrames);
        sf_close (in);
        return makeSignal (info.channels, numFrames, [&] (int ch, int i) { return interleaved[(size_t) (i * info.channels + ch)]; });
    }
}

TEST (RenderCli, ReadsEveryWavEncodingLibsndfileDecodesAndNamesTheOthers)
{
    Workspace w;
    const auto signal = noise (2, 44100);

    // clang-format off
    struct Case { const char* name; int format; int outputBits; bool floatingPoint; };
    // A double input gives 32-bit floating point output; the other encodings come out as 16-bit
    // integers.
    const Case cases[] = {
        { "double.wav",    SF_FORMAT_WAV | SF_FORMAT_DOUBLE,    32, true },
        { "ulaw.wav",      SF_FORMAT_WAV | SF_FORMAT_ULAW,      16, false },
        { "alaw.wav",      SF_FORMAT_WAV | SF_FORMAT_ALAW,      16, false },
        { "ima-adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 16, false },
        { "ms-adpcm.wav",  SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM,  16, false },
        { "ulaw.aiff",     SF_FORMAT_AIFF | SF_FORMAT_ULAW,     16, false },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        writeWithSndfile (w.dir[c.name], signal, c.format);
        const auto outcome = w.run ({ c.name, "out.wav", "--stop-at", "0.9" });
        EXPECT_EQ (outcome.exitCode, 0) << c.name << "\n"
                                        << outcome.err;

        // Before the stop the audio is the input's, as the library decodes it.
        const auto out = readAudio (w.dir["out.wav"]);
        // 30000 samples are 0.68 s, well before the stop at 0.9 s, where output must still be the
        // input.
        const auto expected = decodeWithSndfile (w.dir[c.name], 30000);
        EXPECT_GE (out.numSamples(), 44100) << c.name << ": all of the input, and the stop's tail";
        EXPECT_EQ (out.bits, c.outputBits) << c.name;
        EXPECT_EQ (out.floatingPoint, c.floatingPoint) << c.name;

        float worst = 0.0f;
        // The channel-count guard keeps the loop from indexing a second channel that the output
        // lacks.
        for (int ch = 0; ch < 2 && out.numChannels() == 2; ++ch)
            for (size_t i = 0; i < 30000; ++i)
                worst = juce::jmax (worst, std::abs (out.channels[(size_t) ch][i] - expected[(size_t) ch][i]));

        // The tolerance is 1e-7 for floating point; otherwise it is one 16-bit step, 1/32767.
        EXPECT_LT (worst, c.floatingPoint ? 1.0e-7f : 1.0f / 32767.0f) << c.name;
    }

    // An encoding nothing here decodes (MPEG Layer 3 in a WAV wrapper) is named.
    juce::MemoryOutputStream mp3;
    // clang-format off
    mp3.write ("RIFF", 4);  mp3.writeInt (4 + 24 + 8 + 100);  mp3.write ("WAVEfmt ", 8);  mp3.writeInt (16);
    // After "RIFF", the size 4 + 24 + 8 + 100 covers "WAVE", the 24-byte fmt chunk, the data
    // header and 100 zero bytes. The fmt fields give format tag 0x55, 2 channels, 44100 Hz, then
    // byte rate, block align and bits.
    mp3.writeShort (0x55);  mp3.writeShort (2);  mp3.writeInt (44100);  mp3.writeInt (16000);  mp3.writeShort (1);  mp3.writeShort (0);
    mp3.write ("data", 4);  mp3.writeInt (100);  mp3.writeRepeatedByte (0, 100);
    // clang-format on
    w.dir["mp3.wav"].replaceWithData (mp3.getData(), mp3.getDataSize());

    const auto outcome = w.run (split ("mp3.wav other.wav --stop-at 0.01"));
    EXPECT_EQ (outcome.exitCode, 3);
    EXPECT_TRUE (outcome.err.startsWith (juce::String (errorPrefix) + "cannot read 'mp3.wav': its encoding, MPEG Layer 3 "
                                                                      "(WAV format 0x0055), cannot be decoded here; convert it"))
        << outcome.err;
}

TEST (RenderCli, SaysWhenTheOutputsSampleFormatDiffersOrTheInputHoldsNonNumbers)
{
    Workspace w;
    writeWithSndfile (w.dir["int32.wav"], noise (2, 44100), SF_FORMAT_WAV | SF_FORMAT_PCM_32);

    auto withNaN = noise (1, 44100);
    // Sample 22050 is 0.500 s, the first of the two non-numbers the warning counts.
    withNaN[0][22050] = std::numeric_limits<float>::quiet_NaN();
    withNaN[0][30000] = std::numeric_limits<float>::infinity();
    writeWav (w.dir["nan.wav"], withNaN, 44100.0, 32);

    // clang-format off
    struct Case { const char* line; const char* err; };
    // Without -q the sample-format change is reported as a note; -q silences the note but not the
    // warning about non-numbers.
    const Case cases[] = {
        { "int32.wav out.wav --stop-at 0.9",    "spinbrake-render: note: the input is 32-bit integer, the output 32-bit floating point" },
        { "int32.wav out.wav --stop-at 0.9 -q", "" },
        { "nan.wav out.wav --stop-at 0.9 -q",   "spinbrake-render: warning: the input holds 2 samples that are not numbers "
                                                "(NaN or infinite), the first at 0.500 s; they reach the output as they are\n" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        const auto outcome = w.run (split (c.line));
        EXPECT_EQ (outcome.exitCode, 0) << c.line;
        EXPECT_TRUE (juce::String (c.err).isEmpty() ? outcome.err.isEmpty() : outcome.err.startsWith (c.err)) << c.line << "\n"
                                                                                                              << outcome.err;
    }
}

TEST (RenderCli, WarnsWhenAToggleTurnsARunningRampAroundEvenWhenQuiet)
{
    Workspace w;

    // clang-format off
    struct Case { const char* line; const char* warning; };
    // The default stop ramp is 0.75 s: a stop at 0.2 ends at 0.95, and 0.4 is 0.2 / 0.75 = 27 %
    // into it. In the last case the restart at 0.2 runs 0.3 s to 0.5, and 0.3 is 0.1 / 0.3 = 33 %
    // in. A stop at 0.1 ends at 0.85, before 0.9, so no warning.
    const Case cases[] = {
        { "--stop-at 0.1 --start-at 0.9",  "" },
        { "--stop-at 0.2 --start-at 0.4",  "--start-at 0.4 turns the stop around at 0.400 s, 27 % into its ramp, which clicks; "
                                           "a toggle at or after 0.950 s, when the ramp is complete, does not" },
        { "--stop-at 0.05 --stop-time 0.1 --start-at 0.2 --stop-at 0.3",
                                           "--stop-at 0.3 turns the restart around at 0.300 s, 33 % into its ramp, which clicks; "
                                           "a toggle at or after 0.500 s, when the ramp is complete, does not" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // -q comes before the toggles, and the warning must still appear.
        const auto outcome = w.run (split (("song.wav out.wav -q " + juce::String (c.line)).toRawUTF8()));
        EXPECT_EQ (outcome.exitCode, 0) << c.line;
        EXPECT_EQ (outcome.err, juce::String (c.warning).isEmpty() ? juce::String()
                                                                   : "spinbrake-render: warning: " + juce::String (c.warning) + "\n")
            << c.line;
    }
}

TEST (RenderCli, AFailedWriteLeavesNoPartialFileAndTheOldOutputIntact)
{
    // Each file the renderer writes may grow to 64 kB only, so the 24-bit output of
    // ten seconds of stereo (about 2.6 MB) fails part-way, like a full disk would.
    Workspace w;
    // 441000 frames are 10 s of stereo at 44100 Hz.
    writeWav (w.dir["long.wav"], noise (2, 441000), 44100.0, 16);
    w.dir["out.wav"].replaceWithText ("the previous render");
    const auto before = w.listing();

    ChildSettings settings;
    // Limits every file the child writes to 65536 bytes, so the write fails part-way.
    settings.fileSizeLimit = 64 * 1024;
    const auto outcome = w.run (split ("long.wav out.wav --stop-at 1 --start-at 2"), settings);

    ASSERT_TRUE (outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ (outcome.exitCode, 4);
    // The system's file-too-large error must be reported as one line, with exit code 4.
    EXPECT_EQ (outcome.err, juce::String (errorPrefix) + "cannot write 'out.wav': file too large\n");
    EXPECT_EQ (w.listing(), before);
    EXPECT_EQ (w.dir["out.wav"].loadFileAsString(), "the previous render");
}

namespace
{
    constexpr uid_t nobody = 65534;   // the unprivileged user the renderer runs as below
    constexpr gid_t nogroup = 65534;

    struct Owned
    {
        uid_t owner;
        mode_t mode;
    };

    // Returns the owner and only the permission bits (mode & 07777), so the file type does not
    // enter comparisons.
    Owned ownershipOf (const juce::File& file)
    {
        struct stat info {};
        ::stat (file.getFullPathName().toRawUTF8(), &info);
        return { info.st_uid, (mode_t) (info.st_mode & 07777) };
    }

    // Gives the file to nogroup when the owner is nobody and to group 0 otherwise, then sets the
    // mode.
    void setOwnership (const juce::File& file, uid_t owner, mode_t mode)
    {
        ::chown (file.getFullPathName().toRawUTF8(), owner, owner == nobody ? nogroup : 0);
        ::chmod (file.getFullPathName().toRawUTF8(), mode);
    }
}

TEST (RenderCli, ReplacingAFileKeepsItsLinksOwnerAndPermissionsOrIsRefused)
{
    // As an ordinary user, as sox does: a file the user may not write is refused; one the
    // user may write keeps its hard links, owner and permissions, even where it can only
    // be overwritten in place (another user's file in a shared folder, a folder that
    // takes no new file).
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make files of another user and to run the renderer as one";

    Workspace w;
    const auto old = juce::String ("the previous render");

    // shared (0777) lets anyone add or rename entries. sticky (01777) lets anyone add entries, but
    // only an entry's owner may rename over it. closed keeps the mode it was created with.
    for (const auto* folder : { "shared", "sticky", "closed" })
        w.dir[folder].createDirectory();

    ::chmod (w.dir["shared"].getFullPathName().toRawUTF8(), 0777);
    ::chmod (w.dir["sticky"].getFullPathName().toRawUTF8(), 01777);   // as the system's temporary folder

    // clang-format off
    struct Case { const char* output; uid_t owner; mode_t mode; const char* refusal; };
    // A null refusal means the write must succeed. A refusal text is the exact reason the error
    // line must give.
    const Case cases[] = {
        { "shared/roots.wav",      0,      0644, "permission denied" },
        { "shared/read-only.wav",  nobody, 0444, "permission denied" },
        { "shared/private.wav",    nobody, 0640, nullptr },   // renamed over, keeping its permissions
        { "shared/linked.wav",     nobody, 0644, nullptr },   // written in place: "shared/other-name.wav" is the same file
        { "sticky/theirs.wav",     0,      0666, nullptr },   // in place: renaming over it is not allowed, and would change its owner
        { "closed/mine.wav",       nobody, 0644, nullptr },   // in place: the folder takes no new name
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // Each case's file gets the old text and the owner and mode from the table.
        w.dir[c.output].replaceWithText (old);
        setOwnership (w.dir[c.output], c.owner, c.mode);
    }

    ::link (w.dir["shared/linked.wav"].getFullPathName().toRawUTF8(), w.dir["shared/other-name.wav"].getFullPathName().toRawUTF8());

    // dropPrivileges runs the renderer as the unprivileged user.
    ChildSettings asNobody;
    asNobody.dropPrivileges = true;

    for (const auto& c : cases)
    {
        // Counts the visible files in the case's folder before the run.
        const auto before = w.dir[juce::String (c.output).upToFirstOccurrenceOf ("/", false, false)].getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*");
        const auto outcome = w.run ({ "song.wav", c.output, "--stop-at", "0.2" }, asNobody);

        // Exit codes 126 and 127 are taken to mean that the child could not be started as that
        // user, so the test skips.
        if (outcome.exitCode == 126 || outcome.exitCode == 127)
            GTEST_SKIP() << "cannot run the renderer as an unprivileged user here";

        // Whether refused or replaced, the file keeps its owner and mode.
        const auto owned = ownershipOf (w.dir[c.output]);
        EXPECT_EQ (owned.owner, c.owner) << c.output;
        EXPECT_EQ (owned.mode, c.mode) << c.output;

        if (c.refusal != nullptr)
        {
            EXPECT_EQ (outcome.exitCode, 4) << c.output;
            EXPECT_EQ (outcome.err, juce::String (errorPrefix) + "cannot write '" + c.output + "': " + c.refusal + "\n");
            EXPECT_EQ (w.dir[c.output].loadFileAsString(), old) << c.output;
        }
        else
        {
            EXPECT_EQ (outcome.exitCode, 0) << c.output << "\n"
                                            << outcome.err;
            EXPECT_EQ (readAudio (w.dir[c.output]).numSamples(), 44100) << c.output;
        }

        const auto folder = w.dir[juce::String (c.output).upToFirstOccurrenceOf ("/", false, false)];
        // The count after includes hidden files and the count before does not, so a hidden
        // leftover makes them differ.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), before) << c.output << ": nothing left beside it";
    }

    // Both names share one file, so a write in place must show the new audio under both.
    EXPECT_TRUE (sameContents (w.dir["shared/linked.wav"], w.dir["shared/other-name.wav"])) << "the hard link sees the new audio";

    // Root replacing another user's file keeps that user as its owner.
    const auto asRoot = w.run ({ "song.wav", "shared/private.wav", "--stop-at", "0.3" });
    // Even as root, replacing nobody's file keeps nobody as owner and 0640 as mode.
    EXPECT_EQ (asRoot.exitCode, 0) << asRoot.err;
    EXPECT_EQ (ownershipOf (w.dir["shared/private.wav"]).owner, nobody);
    EXPECT_EQ (ownershipOf (w.dir["shared/private.wav"]).mode, (mode_t) 0640);
}

TEST (RenderCli, NothingIsReplacedUnlessTheWholeRenderSucceeds)
{
    // The plot is put in place only after the audio has gone where it goes: a full
    // device or a pipe whose reader has gone leaves an older plot as it was; and the plot
    // cannot take the output's place under another name.
    Workspace w;
    const auto old = juce::String ("the previous plot");
    w.dir["plot.png"].replaceWithText (old);
    w.dir["out.wav"].replaceWithText ("the previous render");
    // out-link.png is a link to out.wav, so as a plot name it resolves to the output file.
    w.dir["out.wav"].createSymbolicLink (w.dir["out-link.png"], true);

    ChildSettings full, broken;
    full.standardOutput = juce::File ("/dev/full");
    broken.brokenOutput = true;

    // clang-format off
    struct Case { const char* line; ChildSettings settings; int exitCode; const char* message; };
    // In every case the older plot and output must stay as they were.
    const Case cases[] = {
        { "song.wav /dev/full --stop-at 0.2 --plot plot.png", {},     4, "cannot write '/dev/full': no space left on device\n" },
        { "song.wav - --stop-at 0.2 --plot plot.png",         full,   4, "cannot write standard output: no space left on device\n" },
        { "song.wav - --stop-at 0.2 --plot plot.png",         broken, 4, "cannot write standard output: broken pipe\n" },
        { "song.wav out.wav --stop-at 0.2 --plot out-link.png", {},   2, "the plot 'out-link.png' must not be the input or the output file\n" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        const auto outcome = w.run (split (c.line), c.settings);
        EXPECT_EQ (outcome.exitCode, c.exitCode) << c.line << "\n"
                                                 << outcome.err;
        EXPECT_EQ (outcome.err, juce::String (errorPrefix) + c.message) << c.line;
        EXPECT_EQ (w.dir["plot.png"].loadFileAsString(), old) << c.line;
        EXPECT_EQ (w.dir["out.wav"].loadFileAsString(), "the previous render") << c.line;
    }
}

TEST (RenderCli, FileNamesAreTheSystemsBytesWhateverTheirEncoding)
{
    // A name in Latin-1, not UTF-8: written under exactly that name, and shown with the
    // byte that is not UTF-8 escaped.
    Workspace w;
    // The name holds the byte 0xe9, which is Latin-1 and not a complete UTF-8 sequence, so it
    // cannot pass through a UTF-8 string unchanged.
    const std::string latin1 = "caf\xe9.wav";
    const auto path = w.dir.get().getFullPathName().toStdString() + "/" + latin1;

    const auto written = w.runWithBytes ({ "song.wav", latin1, "--stop-at", "0.2" });
    EXPECT_EQ (written.exitCode, 0) << written.err;
    // access checks that a file with exactly those bytes as its name exists.
    EXPECT_EQ (::access (path.c_str(), F_OK), 0) << "no file of that name";

    const auto read = w.runWithBytes ({ latin1, "again.wav", "--stop-at", "0.2" });
    EXPECT_EQ (read.exitCode, 0) << read.err;

    const auto missing = w.runWithBytes ({ "gone-\xff.wav", "out.wav", "--stop-at", "0.2" });
    // The byte 0xff is not UTF-8, so the message shows it escaped as \xff.
    EXPECT_EQ (missing.err, juce::String (errorPrefix) + "cannot read 'gone-\\xff.wav': file not found\n");
}

TEST (RenderCli, AFormatsSizeLimitIsCheckedBeforeTheRender)
{
    // Over 4 GiB of 16-bit mono (a sparse RF64 file, so that it takes no disk space):
    // AIFF cannot hold its render, which is refused at once rather than after it.
    Workspace w;
    // 2,300,000,000 16-bit samples are 4.6e9 bytes, about 4.28 GiB, which the message rounds to
    // 4.3. That is above AIFF's 4 GiB limit.
    writeSparseRf64 (w.dir["huge.wav"], 2300000000);

    const auto outcome = w.run (split ("huge.wav out.aiff --stop-at 1"));
    EXPECT_EQ (outcome.exitCode, 4) << outcome.err;
    EXPECT_TRUE (outcome.err.startsWith (juce::String (errorPrefix) + "cannot write 'out.aiff': AIFF files hold at most 4 GiB, "
                                                                      "and this render may reach 4.3 GiB"))
        << outcome.err;
    EXPECT_FALSE (w.dir["out.aiff"].exists());
}

TEST (RenderCli, AnUnwritableDirectoryIsReported)
{
    Workspace w;
    const auto locked = w.dir["locked"];
    ASSERT_TRUE (locked.createDirectory());
    ::chmod (locked.getFullPathName().toRawUTF8(), 0555);
    ::chmod (w.dir.get().getFullPathName().toRawUTF8(), 0755);

    // Root may write anywhere, so the renderer runs as an unprivileged user there.
    ChildSettings settings;
    // Root passes permission checks, so the renderer runs as the unprivileged user to meet the
    // 0555 directory.
    settings.dropPrivileges = true;
    const auto outcome = w.run (split ("song.wav locked/out.wav --stop-at 0.1"), settings);

    if (outcome.exitCode == 126 || outcome.exitCode == 127)
        GTEST_SKIP() << "cannot run the renderer as an unprivileged user here";

    EXPECT_EQ (outcome.exitCode, 4) << outcome.err;
    EXPECT_EQ (outcome.err, juce::String (errorPrefix) + "cannot write 'locked/out.wav': permission denied\n");
    // The refusal must leave nothing at all inside locked.
    EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

/** Ten minutes of noise: processed one sample per block, long enough to be watched
    and interrupted half-way. Written once for the tests that need it. */
class RenderCliLongInput : public ::testing::Test
{
protected:
    // Ten minutes at 48 kHz are 28,800,000 mono samples, written once for the whole suite and
    // removed in TearDownTestSuite.
    static void SetUpTestSuite()
    {
        inputs = std::make_unique<TempDirectory>();
        writeWav ((*inputs)["ten-minutes.wav"], noise (1, 48000 * 600), 48000.0, 16);
    }

    // clang-format off
    static void TearDownTestSuite()  { inputs.reset(); }

    static juce::String longInput()  { return (*inputs)["ten-minutes.wav"].getFullPathName(); }
    // clang-format on

    static inline std::unique_ptr<TempDirectory> inputs;
};

TEST_F (RenderCliLongInput, AnInterruptedOrKilledRenderLeavesNoPartialFile)
{
    // As soon as the output is being written, a signal arrives. A catchable one lets
    // the renderer say so; after SIGKILL nothing may be left either.
    for (const auto signalNumber : { SIGTERM, SIGINT, SIGKILL })
    {
        TempDirectory outputs;
        outputs["out.wav"].replaceWithText ("the previous render");

        // A block size of 1 makes the render slow enough to catch with a signal; the stop at 300 s
        // is half-way through.
        RendererProcess process ({ longInput(), outputs["out.wav"].getFullPathName(),
                                   "--stop-at", "300", "--block-size", "1", "--plot", outputs["out.png"].getFullPathName() });
        ASSERT_TRUE (process.started());
        // Waits until the renderer has started writing in the outputs directory, so the signal
        // arrives mid-write.
        ASSERT_TRUE (process.waitUntilWritingIn (outputs.get())) << "the renderer never started writing";

        process.sendSignal (signalNumber);
        const auto outcome = process.wait (60.0);

        ASSERT_FALSE (outcome.timedOut);

        if (signalNumber == SIGKILL)
        {
            // SIGKILL cannot be caught, so the outcome is the signal itself and nothing is
            // printed.
            EXPECT_EQ (outcome.signal, SIGKILL);
        }
        else
        {
            ASSERT_TRUE (outcome.exited) << "killed by signal " << outcome.signal << " instead of cleaning up";
            EXPECT_EQ (outcome.exitCode, 128 + signalNumber);
            EXPECT_EQ (outcome.err, "spinbrake-render: interrupted; nothing was written\n");
        }

        // Only the old out.wav may remain: no partial audio and no partial plot.
        EXPECT_EQ (outputs.entries().joinIntoString (", "), "out.wav") << "signal " << signalNumber << ": no partial output, no partial plot";
        EXPECT_EQ (outputs["out.wav"].loadFileAsString(), "the previous render");
    }
}

TEST (RenderCli, DemoWritesTheGrooveAndItsPlot)
{
    Workspace w;
    // --demo needs no input file and writes its own audio and plot.
    const auto outcome = w.run (split ("--demo demo.wav --plot demo.png"));

    EXPECT_EQ (outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ (outcome.err, "");

    const auto demo = readAudio (w.dir["demo.wav"]);
    EXPECT_EQ (demo.sampleRate, 48000.0);
    EXPECT_EQ (demo.numChannels(), 2);
    // 8 s at 48 kHz: 384000 frames in each of two channels.
    EXPECT_EQ (demo.numSamples(), 8 * 48000);
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (w.dir["demo.png"]).isValid());
}

TEST_F (RenderCliLongInput, ASignalIgnoredAtStartStaysIgnored)
{
    // nohup, `trap '' HUP` and a shell's background jobs start a program with signals
    // ignored: the render must then go on to its end. The same signal not ignored ends it.
    for (const auto ignored : { true, false })
    {
        TempDirectory outputs;
        ChildSettings settings;

        // SIGHUP starts out ignored in the child, and the renderer must leave it ignored.
        if (ignored)
            settings.ignoredSignals = { SIGHUP };

        RendererProcess process ({ longInput(), outputs["out.wav"].getFullPathName(), "--stop-at", "300", "--block-size", "1" }, settings);
        ASSERT_TRUE (process.waitUntilWritingIn (outputs.get())) << "the renderer never started writing";
        process.sendSignal (SIGHUP);
        const auto outcome = process.wait (60.0);

        // Ignored, the render completes with exit 0; not ignored, it ends with 128 + SIGHUP = 129
        // and no output.
        EXPECT_EQ (outcome.exitCode, ignored ? 0 : 128 + SIGHUP) << outcome.err;
        EXPECT_EQ (outputs["out.wav"].existsAsFile(), ignored);
    }
}

TEST_F (RenderCliLongInput, ShowsProgressOnATerminalAndClearsIt)
{
    TempDirectory outputs;
    ChildSettings settings;
    // onTerminal gives the child a terminal, where the renderer shows progress.
    settings.onTerminal = true;

    RendererProcess process ({ longInput(), outputs["out.wav"].getFullPathName(), "--stop-at", "300", "--block-size", "1" },
                             settings);
    ASSERT_TRUE (process.started());

    // The bar appears once the render has run for a moment; interrupt it there.
    ASSERT_TRUE (process.waitForTerminalText ("rendering [", 60.0)) << "no progress bar on a terminal";
    // The bar is shown by now, so SIGINT interrupts a render in progress.
    process.sendSignal (SIGINT);
    const auto outcome = process.wait (60.0);

    EXPECT_EQ (outcome.exitCode, 128 + SIGINT);
    EXPECT_TRUE (outcome.terminal.contains ("% "));
    EXPECT_TRUE (outcome.terminal.contains ("/ 600.0 s"));
    // \r returns to the start of the line and ESC [K erases to its end, so the message replaces
    // the bar.
    EXPECT_TRUE (outcome.terminal.contains ("\r\x1b[Kspinbrake-render: interrupted; nothing was written"))
        << "the bar is erased before the message";
    EXPECT_EQ (outputs.entries().size(), 0);
}

TEST (RenderCli, OnATerminalASummaryLineUnlessQuiet)
{
    Workspace w;
    ChildSettings settings;
    settings.onTerminal = true;

    const auto chatty = w.run (split ("song.wav out.wav --stop-at 0.25 --stop-time 0.3 --start-at 0.6"), settings);
    EXPECT_EQ (chatty.exitCode, 0);
    // A one-second input gets no progress bar, only this summary line.
    EXPECT_EQ (chatty.terminal.trimEnd(),
               "wrote out.wav: 1.000 s, 44100 Hz, stereo, 16-bit WAV (stop time 0.30 s, start time 0.30 s)")
        << "one line, and no progress bar for a short input";

    const auto quiet = w.run (split ("song.wav quiet.wav --stop-at 0.25 --quiet"), settings);
    EXPECT_EQ (quiet.exitCode, 0);
    // --quiet prints nothing on the terminal, yet the file is still written.
    EXPECT_EQ (quiet.terminal, "");
    EXPECT_TRUE (w.dir["quiet.wav"].existsAsFile());
}

//==============================================================================
namespace
{
    /** A WAV file as a program writing into a pipe sends it: it cannot go back to fill
        in the RIFF and data sizes, so it leaves them at `placeholder` (0 or 0xffffffff).
        The file must have the canonical 44-byte header. */
    juce::MemoryBlock asStreamedWav (const juce::File& file, std::uint32_t placeholder)
    {
        // Offset 4 holds the RIFF size and offset 40 the data size, little-endian, in the
        // canonical layout the jassert checks with "data" at 36.
        auto block = bytesOf (file);
        auto* bytes = static_cast<char*> (block.getData());
        jassert (std::memcmp (bytes + 36, "data", 4) == 0);

        for (const auto at : { 4, 40 })
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = (char) ((placeholder >> (8 * i)) & 0xffu);

        return block;
    }

    /** The same WAV file with an odd-sized chunk before the audio that lacks the pad
        byte it should have, as some writers leave it out. */
    juce::MemoryBlock withUnpaddedChunk (const juce::File& file)
    {
        const auto original = bytesOf (file);
        const auto* bytes = static_cast<const char*> (original.getData());
        juce::MemoryOutputStream wav;
        wav.write (bytes, 4);
        // The RIFF size grows by 13: the LIST chunk's 8-byte header plus its 5-byte body, with no
        // pad byte after the odd body.
        wav.writeInt ((int) original.getSize() - 8 + 13);
        // Bytes 8 to 35 are "WAVE" and the 16-byte fmt chunk with its header, copied as they are.
        wav.write (bytes + 8, 28);   // "WAVE" and the format chunk
        wav.write ("LIST", 4);
        wav.writeInt (5);
        wav.write ("INFOa", 5);
        // The rest of the original, from the data chunk on, follows the unpadded chunk directly.
        wav.write (bytes + 36, original.getSize() - 36);
        return wav.getMemoryBlock();
    }
}

TEST (RenderCli, ReadsStandardInputAndNamedPipesAndWritesStreams)
{
    // Every way in and out gives the bytes a render from file to file gives.
    Workspace w;
    const auto toggles = juce::String (" --stop-at 0.25 --stop-time 0.3 --start-at 0.6");
    // Each way in and out below must give these exact bytes, the render from file to file.
    ASSERT_EQ (w.run (split (("song.wav reference.wav" + toggles).toRawUTF8())).exitCode, 0);
    const auto reference = bytesOf (w.dir["reference.wav"]);

    const auto save = [&w] (const char* name, const juce::MemoryBlock& bytes) { w.dir[name].replaceWithData (bytes.getData(), bytes.getSize()); };
    // pipe.wav is then replaced with a fresh FIFO for the named-pipe cases at the end.
    const auto fromFifo = w.dir["from-fifo.wav"];
    ::unlink (w.dir["pipe.wav"].getFullPathName().toRawUTF8());
    ::mkfifo (w.dir["pipe.wav"].getFullPathName().toRawUTF8(), 0644);

    struct Case
    {
        const char* name;
        const char* files;   // INPUT OUTPUT
        std::function<void (ChildSettings&)> setUp;
        // When set, the bytes captured from standard output are compared instead of out.wav.
        bool outputOnStdout;
    };

    // clang-format off
    const Case cases[] = {
        { "stdin from a file",         "- out.wav",        [&] (ChildSettings& s) { s.standardInput = w.dir["song.wav"]; }, false },
        { "stdin from a pipe",         "- out.wav",        [&] (ChildSettings& s) { s.pipedInput = bytesOf (w.dir["song.wav"]); }, false },
        { "streamed WAV, sizes ~0",    "- out.wav",        [&] (ChildSettings& s) { s.pipedInput = asStreamedWav (w.dir["song.wav"], 0xffffffffu); }, false },
        { "streamed WAV, sizes 0",     "- out.wav",        [&] (ChildSettings& s) { s.pipedInput = asStreamedWav (w.dir["song.wav"], 0); }, false },
        // The same bytes saved as files read the same, whichever placeholder the writer used.
        { "saved, sizes ~0 (ffmpeg)",  "saved.wav out.wav", [&] (ChildSettings&) { save ("saved.wav", asStreamedWav (w.dir["song.wav"], 0xffffffffu)); }, false },
        { "saved, sizes 0",            "saved.wav out.wav", [&] (ChildSettings&) { save ("saved.wav", asStreamedWav (w.dir["song.wav"], 0)); }, false },
        { "saved, sox's placeholder",  "saved.wav out.wav", [&] (ChildSettings&) { save ("saved.wav", asStreamedWav (w.dir["song.wav"], 0x7ffff000u)); }, false },
        { "saved, arecord's",          "saved.wav out.wav", [&] (ChildSettings&) { save ("saved.wav", asStreamedWav (w.dir["song.wav"], 0x80000000u)); }, false },
        { "a chunk without its pad",   "saved.wav out.wav", [&] (ChildSettings&) { save ("saved.wav", withUnpaddedChunk (w.dir["song.wav"])); }, false },
        { "piped without its pad",     "- out.wav",        [&] (ChildSettings& s) { s.pipedInput = withUnpaddedChunk (w.dir["song.wav"]); }, false },
        { "/dev/stdin from a pipe",    "/dev/stdin out.wav", [&] (ChildSettings& s) { s.pipedInput = bytesOf (w.dir["song.wav"]); }, false },
        { "stdout into a file",        "song.wav -",       [] (ChildSettings&) {}, true },
        { "stdout into a pipe",        "song.wav -",       [] (ChildSettings& s) { s.pipedOutput = true; }, true },
        { "/dev/stdout into a pipe",   "song.wav /dev/stdout", [] (ChildSettings& s) { s.pipedOutput = true; }, true },
        { "pipe to pipe",              "- -",              [&] (ChildSettings& s) { s.pipedInput = bytesOf (w.dir["song.wav"]); s.pipedOutput = true; }, true },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        ChildSettings settings;
        // setUp either fills in the child's streams or saves the input file to read.
        c.setUp (settings);
        w.dir["out.wav"].deleteFile();

        const auto outcome = w.run (split ((juce::String (c.files) + toggles).toRawUTF8()), settings);
        ASSERT_TRUE (outcome.exited) << c.name << ": signal " << outcome.signal;
        EXPECT_EQ (outcome.exitCode, 0) << c.name << ": " << outcome.err;
        EXPECT_EQ (outcome.err, "") << c.name;

        const auto written = c.outputOnStdout ? outcome.outBytes : bytesOf (w.dir["out.wav"]);
        // The comparison is byte for byte against the reference, header included.
        EXPECT_TRUE (written == reference) << c.name << ": " << written.getSize() << " bytes against " << reference.getSize();
    }

    // A named pipe as the input, written by another program once the renderer listens.
    std::thread writer ([&] {
        const auto song = bytesOf (w.dir["song.wav"]);
        // Opening a FIFO for writing blocks until a reader opens it, so this waits for the
        // renderer.
        const auto fd = ::open (w.dir["pipe.wav"].getFullPathName().toRawUTF8(), O_WRONLY);   // waits for the reader
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::write (fd, song.getData(), song.getSize()), (ssize_t) song.getSize());
        ::close (fd);
    });

    const auto outcome = w.run (split (("pipe.wav from-fifo.wav" + toggles).toRawUTF8()));
    // Joined before the checks, so the writer's assertions are complete.
    writer.join();
    EXPECT_EQ (outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE (bytesOf (fromFifo) == reference) << "from a named pipe";

    // A named pipe as the output: the renderer waits for its reader, as sox does, and a
    // signal ends the wait with nothing sent.
    juce::MemoryBlock received;
    std::thread reader ([&] {
        // The reader opens 300 ms late, so the renderer must wait for a reader before writing.
        juce::Thread::sleep (300);
        const auto fd = ::open (w.dir["pipe.wav"].getFullPathName().toRawUTF8(), O_RDONLY);
        char buffer[4096];

        for (ssize_t got; fd >= 0 && (got = ::read (fd, buffer, sizeof (buffer))) > 0;)
            received.append (buffer, (size_t) got);

        ::close (fd);
    });

    const auto toPipe = w.run (split (("song.wav pipe.wav" + toggles).toRawUTF8()));
    reader.join();
    EXPECT_EQ (toPipe.exitCode, 0) << toPipe.err;
    EXPECT_TRUE (received == reference) << "into a named pipe: " << received.getSize() << " bytes";

    ChildSettings inDirectory;
    inDirectory.workingDirectory = w.dir.get();
    // No reader this time: the renderer waits at the FIFO until SIGTERM arrives after 0.5 s.
    RendererProcess waiting (split (("song.wav pipe.wav" + toggles).toRawUTF8()), inDirectory);
    juce::Thread::sleep (500);
    waiting.sendSignal (SIGTERM);
    const auto abandoned = waiting.wait (20.0);
    EXPECT_EQ (abandoned.exitCode, 128 + SIGTERM);
    EXPECT_EQ (abandoned.err, "spinbrake-render: interrupted; nothing was written\n");

    // A device that swallows everything: a render to /dev/null writes nothing else.
    const auto before = w.listing();
    // Writing to /dev/null must add nothing to the listing.
    const auto discarded = w.run (split (("song.wav /dev/null" + toggles).toRawUTF8()));
    EXPECT_EQ (discarded.exitCode, 0) << discarded.err;
    EXPECT_EQ (w.listing(), before);
}

TEST (RenderCli, AStreamedInputIsNotHeldInMemory)
{
    // WAV through a pipe, sizes unknown as a program writing into a pipe leaves them:
    // the renderer's memory must not grow with the stream. Its peak for 128 MB is held
    // to its peak for 4 MB, in the same build, so that a sanitizer's own memory (which
    // raises both) does not count; holding the stream would add 128 MB.
    const auto streamOf = [] (size_t audioBytes) {
        juce::MemoryOutputStream wav;
        // clang-format off
        wav.write ("RIFF", 4);  wav.writeInt (-1);  wav.write ("WAVEfmt ", 8);  wav.writeInt (16);
        // Stereo, 16-bit, 48 kHz: byte rate 48000 × 4 = 192000 and block align 4. Both sizes are
        // −1, which is 0xffffffff.
        wav.writeShort (1);  wav.writeShort (2);  wav.writeInt (48000);  wav.writeInt (48000 * 4);  wav.writeShort (4);  wav.writeShort (16);
        wav.write ("data", 4);  wav.writeInt (-1);
        // clang-format on
        wav.preallocate (44 + audioBytes);

        // A fixed seed fills the audio with 4 random bytes per int, the same on every run.
        juce::Random random (17);
        for (size_t i = 0; i < audioBytes / 4; ++i)
            wav.writeInt (random.nextInt());
        return wav.getMemoryBlock();
    };

    const auto peakFor = [&] (size_t audioBytes) {
        Workspace w;
        ChildSettings settings;
        settings.pipedInput = streamOf (audioBytes);
        // The output goes to /dev/null, so no file holds the render and only the process's own
        // memory counts.
        const auto outcome = w.run (split ("- /dev/null --stop-at 10 --start-at 12"), settings);
        EXPECT_EQ (outcome.exitCode, 0) << outcome.err;
        return outcome.peakMemoryKilobytes;
    };

    const auto small = peakFor ((size_t) 4 << 20);
    const auto large = peakFor ((size_t) 128 << 20);
    // 32 × 1024 KB is a 32 MB allowance, a quarter of the 128 MB that holding the stream would
    // add.
    EXPECT_LT (large, small + 32 * 1024) << "the renderer held the stream in memory (peak " << large
                                         << " KB for 128 MB, " << small << " KB for 4 MB)";
}

TEST (RenderCli, ATerminalIsNeitherAudioInNorAudioOut)
{
    // clang-format off
    struct Case { const char* line; int exitCode; const char* message; };
    // On a terminal, neither "-" as input nor "-" as output is accepted.
    const Case cases[] = {
        { "- out.wav --stop-at 0.1",  3, "cannot read standard input: it is a terminal, not audio" },
        { "song.wav - --stop-at 0.1", 4, "cannot write standard output: it is a terminal, and audio would only garble it" },
    };
    // clang-format on

    Workspace w;
    ChildSettings settings;
    settings.onTerminal = true;

    for (const auto& c : cases)
    {
        const auto outcome = w.run (split (c.line), settings);
        EXPECT_EQ (outcome.exitCode, c.exitCode) << c.line << "\n"
                                                 << outcome.terminal;
        EXPECT_TRUE (outcome.terminal.contains (juce::String (errorPrefix) + c.message)) << c.line << "\n"
                                                                                         << outcome.terminal;
        EXPECT_EQ (w.listing(), w.initialEntries) << c.line;
    }
}

TEST (RenderCli, KeepsAFloatInputsPeaksAndCountsWhatAnIntegerFormatClips)
{
    // Floating-point audio peaking at 1.6: by default the output stays floating point
    // and keeps every peak; asked for 24 bits, it is clipped, and the renderer says by
    // how much, even when asked to be quiet.
    Workspace w;
    // Noise scaled by 3.2, written as 32-bit floating point, so many samples exceed 1.0.
    writeWav (w.dir["hot.wav"], makeSignal (2, 44100, [] (int ch, int i) { return 3.2f * noiseSample (ch, i); }), 44100.0, 32);
    const auto toggles = juce::String (" --stop-at 0.25 --stop-time 0.3 --start-at 0.6 -q");

    const auto keep = w.run (split (("hot.wav default.wav" + toggles).toRawUTF8()));
    EXPECT_EQ (keep.exitCode, 0);
    EXPECT_EQ (keep.err, "") << "nothing clipped, nothing to say";

    const auto floating = readAudio (w.dir["default.wav"]);
    ASSERT_TRUE (floating.valid);
    EXPECT_TRUE (floating.floatingPoint);
    EXPECT_EQ (floating.bits, 32);

    int beyondFullScale = 0;
    float peak = 0.0f;

    for (const auto& channel : floating.channels)
        for (const auto x : channel)
        {
            beyondFullScale += std::abs (x) > 1.0f ? 1 : 0;
            peak = juce::jmax (peak, std::abs (x));
        }

    // Counted in the float output, which keeps every value. This count is the number the clipping
    // warning must report.
    ASSERT_GT (beyondFullScale, 10000) << "the test signal must go well beyond full scale";
    EXPECT_GT (peak, 1.55f);

    for (const auto* format : { "out.wav --bits 24", "out.flac", "out.aiff --bits 16" })
    {
        const auto clipped = w.run (split (("hot.wav " + juce::String (format) + toggles).toRawUTF8()));
        EXPECT_EQ (clipped.exitCode, 0) << format;
        // 88200 = 2 × 44100 samples in all, and the clipped count must equal the float count
        // beyond full scale.
        EXPECT_TRUE (clipped.err.startsWith ("spinbrake-render: warning: " + juce::String (beyondFullScale) + " of 88200 samples ("))
            << format << "\n"
            << clipped.err;
        // juce::String (peak, 2) formats the peak with two decimals, as the warning prints it.
        EXPECT_TRUE (clipped.err.contains ("were clipped: the audio peaks at " + juce::String (peak, 2))) << clipped.err;
        EXPECT_EQ (clipped.errLines().size(), 1) << clipped.err;
    }
}

//==============================================================================
TEST (SnapshotCli, HelpUsageErrorsAndPngOnly)
{
    Workspace w;
    ChildSettings settings;
    // The same Workspace runs the snapshot program instead of the renderer.
    settings.program = SPINBRAKE_SNAPSHOT_BINARY;

    const auto help = w.run ({ "--help" }, settings);
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.out.startsWith ("Usage: spinbrake-snapshot OUTPUT.png")) << help.out;
    for (const auto* option : { "--width W", "--stop-time S", "--start-time S", "--stopped", "-h,--help" })
        EXPECT_TRUE (help.out.contains (option)) << option << " is not in\n"
                                                 << help.out;
    EXPECT_EQ (help.err, "");

    // clang-format off
    struct Case { const char* line; int exitCode; const char* message; };
    // Every error exits 2 except the unreachable directory, which exits 4, and each error leaves
    // the listing unchanged.
    const Case cases[] = {
        { "",                          2, "missing the OUTPUT.png file (try --help)" },
        { "--stopped",                 2, "missing the OUTPUT.png file (try --help)" },
        { "editor.png second.png",     2, "too many files: 'second.png' (give one OUTPUT.png)" },
        { "editor.jpg",                2, "cannot write 'editor.jpg': the snapshot is a PNG image (give it a .png name)" },
        { "editor",                    2, "cannot write 'editor': the snapshot is a PNG image" },
        { "editor.png --width 20",     2, "--width 20: the width must be a whole number from 428 to 1070" },
        { "editor.png --stop-time 9",  2, "--stop-time 9: out of range" },
        { "editor.png --stop-time 1s", 2, "--stop-time 1s: not a time (seconds or [[hh:]mm:]ss[.frac])" },
        { "editor.png --width",        2, "--width needs a value" },
        { "editor.png --colour red",   2, "unknown option '--colour' (try --help)" },
        { "editor.png --stopped=yes",  2, "--stopped takes no value" },
        { "editor.png --width 5e2",    2, "--width 5e2: the width must be a whole number from 428 to 1070" },
        { "nowhere/editor.png",        4, "cannot write 'nowhere/editor.png': no such file or directory" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        const auto outcome = w.run (split (c.line), settings);
        EXPECT_EQ (outcome.exitCode, c.exitCode) << c.line << "\n"
                                                 << outcome.err;
        EXPECT_TRUE (outcome.err.startsWith (juce::String ("spinbrake-snapshot: error: ") + c.message)) << c.line << "\n"
                                                                                                        << outcome.err;
        EXPECT_EQ (outcome.out, "") << c.line;
        EXPECT_EQ (w.listing(), w.initialEntries) << c.line << ": nothing written";
    }

    // Options may come before the file.
    const auto written = w.run (split ("--width 428 editor.png --stopped"), settings);
    EXPECT_EQ (written.exitCode, 0) << written.err;
    const auto image = juce::ImageFileFormat::loadFrom (w.dir["editor.png"]);
    // 428, the lowest width allowed, gives an image 588 high.
    EXPECT_EQ (image.getWidth(), 428);
    EXPECT_EQ (image.getHeight(), 588);

    // Durations as the renderer reads them, sox's [[hh:]mm:]ss[.frac] too.
    const auto soxTime = w.run (split ("editor.png --stop-time 0:01.5"), settings);
    // 0:01.5 reads as one minute-and-second time, 1.5 s, and is accepted with nothing on stderr.
    EXPECT_EQ (soxTime.exitCode, 0) << soxTime.err;
    EXPECT_EQ (soxTime.err, "");
}
