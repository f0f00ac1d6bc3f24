#include "RendererProcess.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace render_testing;

namespace
{
    constexpr const char* errorPrefix = "spinbrake-render: error: ";

    /** A working directory laid out as a new user's might be: inputs and outputs side
        by side, addressed by relative paths. */
    struct Workspace
    {
        Workspace()
        {
            writeWav (dir["song.wav"], noise (2, 44100), 44100.0, 16);          // 1 s stereo
            writeWav (dir["mono.wav"], noise (1, 22050), 44100.0, 24);          // 0.5 s mono
            writeWav (dir["surround.wav"], noise (3, 4410), 44100.0, 16);       // three channels
            writeWav (dir["empty-data.wav"], Channels (2), 44100.0, 16);        // a header and no audio

            juce::Random random (1234);
            juce::MemoryBlock garbage (4096);
            random.fillBitsRandomly (garbage.getData(), garbage.getSize());
            dir["garbage.wav"].replaceWithData (garbage.getData(), garbage.getSize());
            dir["notes.flac"].replaceWithText ("These are notes, not audio.\n");
            dir["zero-bytes.wav"].create();

            juce::MemoryBlock song;
            dir["song.wav"].loadFileAsData (song);
            dir["truncated.wav"].replaceWithData (song.getData(), song.getSize() / 2);   // a download cut short
            dir["folder.wav"].createDirectory();
            dir["song.wav"].createSymbolicLink (dir["link-to-song.wav"], true);
            ::mkfifo (dir["pipe.wav"].getFullPathName().toRawUTF8(), 0644);
            initialEntries = listing();
        }

        /** The directory's entries, hidden ones included, as one line for readable failures. */
        juce::String listing() const
        {
            return dir.entries().joinIntoString (", ");
        }

        ChildOutcome run (const juce::StringArray& arguments, ChildSettings settings = {})
        {
            settings.workingDirectory = dir.get();
            return runRenderer (arguments, settings);
        }

        TempDirectory dir;
        juce::String initialEntries;
    };

    juce::StringArray split (const char* line)
    {
        juce::StringArray arguments;
        arguments.addTokens (line, " ", "");
        arguments.removeEmptyStrings();
        return arguments;
    }
}

//==============================================================================
TEST (RenderCli, SucceedsSilentlyWhenNotOnATerminal)
{
    Workspace w;
    const auto outcome = w.run (split ("song.wav out.wav --stop-at 0.25 --start-at 0.6 --plot out.png"));

    ASSERT_TRUE (outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ (outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ (outcome.out, "");
    EXPECT_EQ (outcome.err, "") << "no progress bar, no summary, no framework assertion or leak report";

    auto expected = w.dir.entries();
    expected.removeString ("out.png");
    expected.removeString ("out.wav");
    EXPECT_EQ (expected.joinIntoString (", "), w.initialEntries) << "no temporary file left behind";
    EXPECT_TRUE (w.dir["out.png"].existsAsFile());

    const auto out = readAudio (w.dir["out.wav"]);
    EXPECT_EQ (out.numSamples(), 44100);
    EXPECT_EQ (out.bits, 24);

    auto image = juce::ImageFileFormat::loadFrom (w.dir["out.png"]);
    EXPECT_EQ (image.getWidth(), 1600);
    EXPECT_EQ (image.getHeight(), 900);
}

TEST (RenderCli, HelpAndVersionGoToStandardOutput)
{
    Workspace w;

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
    struct Case { const char* line; int exitCode; const char* message; };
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
        { "song.wav folder.wav --stop-at 0.1",        4, "cannot write 'folder.wav': it is a directory" },
        { "song.wav pipe.wav --stop-at 0.1",          4, "cannot write 'pipe.wav': it exists and is not a regular file" },
        { "song.wav nowhere/out.wav --stop-at 0.1",   4, "cannot write 'nowhere/out.wav': the directory '" },
        { "song.wav song.wav/out.wav --stop-at 0.1",  4, "cannot write 'song.wav/out.wav': '" },
        { "song.wav /dev/null --stop-at 0.1",         2, "cannot write '/dev/null': no file extension" },
        { "song.wav out.wav --stop-at 0.1 --plot out.jpg", 2, "cannot write 'out.jpg': the plot is a PNG image" },
        { "song.wav out.wav --stop-at 0.1 --plot song.wav", 2, "cannot write 'song.wav': the plot is a PNG image" },
        { "song.wav out.wav --stop-at 0.1 --plot nowhere/p.png", 4, "cannot write 'nowhere/p.png': the directory '" },
        // The toggles and times.
        { "song.wav out.wav",                         2, "nothing to do: give at least one --stop-at" },
        { "song.wav out.wav --start-at 0.5",          2, "--start-at 0.5: the stop must be engaged (--stop-at) before it can be released" },
        { "song.wav out.wav --stop-at 0.1 --stop-at 0.2", 2, "--stop-at 0.2 follows --stop-at 0.1 without a --start-at between them" },
        { "song.wav out.wav --stop-at -0.1",          2, "--stop-at -0.1: a time cannot be negative" },
        { "song.wav out.wav --stop-at 1.5",           2, "--stop-at 1.5: past the end of the input (1.000 s)" },
        { "song.wav out.wav --stop-at 0.1 --start-at 0.1", 2, "--stop-at 0.1 and --start-at 0.1 are at the same moment" },
        { "song.wav out.wav --stop-at 0.1 --stop-time 9", 2, "--stop-time 9: out of range (0.08 to 4 s)" },
        { "song.wav out.wav --stop-at 0.1 --start-time 0.01", 2, "--start-time 0.01: out of range (0.04 to 2 s)" },
        { "song.wav out.wav --stop-at soon",          2, "--stop-at soon: not a number of seconds" },
        { "song.wav out.wav --stop-at 0.1 --block-size 0", 2, "--block-size 0: the block size must be a whole number from 1 to 65536" },
        { "song.wav out.wav --stop-at 0.1 --colour red", 2, "unknown option '--colour' (try --help)" },
        { "song.wav",                                 2, "missing OUTPUT file (try --help)" },
    };

    Workspace w;

    for (const auto& c : cases)
    {
        const auto outcome = w.run (split (c.line));
        const auto lines = outcome.errLines();

        ASSERT_TRUE (outcome.exited) << c.line << ": ended by signal " << outcome.signal;
        EXPECT_EQ (outcome.exitCode, c.exitCode) << c.line << "\n" << outcome.err;
        EXPECT_EQ (outcome.out, "") << c.line;
        ASSERT_EQ (lines.size(), 1) << c.line << "\n" << outcome.err;
        EXPECT_TRUE (lines[0].startsWith (juce::String (errorPrefix) + c.message))
            << c.line << "\n  gave:     " << lines[0] << "\n  expected: " << errorPrefix << c.message;
        EXPECT_EQ (w.listing(), w.initialEntries) << c.line << ": no output, no temporary file";
    }

    EXPECT_TRUE (readAudio (w.dir["song.wav"]).valid) << "the input survived every attempt";
}

TEST (RenderCli, AFailedWriteLeavesNoPartialFileAndTheOldOutputIntact)
{
    // Each file the renderer writes may grow to 64 kB only, so the 24-bit output of
    // ten seconds of stereo (about 2.6 MB) fails part-way, like a full disk would.
    Workspace w;
    writeWav (w.dir["long.wav"], noise (2, 441000), 44100.0, 16);
    w.dir["out.wav"].replaceWithText ("the previous render");
    const auto before = w.listing();

    ChildSettings settings;
    settings.fileSizeLimit = 64 * 1024;
    const auto outcome = w.run (split ("long.wav out.wav --stop-at 1 --start-at 2"), settings);

    ASSERT_TRUE (outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ (outcome.exitCode, 4);
    EXPECT_EQ (outcome.err, juce::String (errorPrefix) + "cannot write 'out.wav': file too large\n");
    EXPECT_EQ (w.listing(), before);
    EXPECT_EQ (w.dir["out.wav"].loadFileAsString(), "the previous render");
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
    settings.dropPrivileges = true;
    const auto outcome = w.run (split ("song.wav locked/out.wav --stop-at 0.1"), settings);

    if (outcome.exitCode == 126 || outcome.exitCode == 127)
        GTEST_SKIP() << "cannot run the renderer as an unprivileged user here";

    EXPECT_EQ (outcome.exitCode, 4) << outcome.err;
    EXPECT_EQ (outcome.err, juce::String (errorPrefix) + "cannot write 'locked/out.wav': permission denied\n");
    EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

/** Ten minutes of noise: processed one sample per block, long enough to be watched
    and interrupted half-way. Written once for the tests that need it. */
class RenderCliLongInput : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        inputs = std::make_unique<TempDirectory>();
        writeWav ((*inputs)["ten-minutes.wav"], noise (1, 48000 * 600), 48000.0, 16);
    }

    static void TearDownTestSuite()  { inputs.reset(); }

    static juce::String longInput()  { return (*inputs)["ten-minutes.wav"].getFullPathName(); }

    static inline std::unique_ptr<TempDirectory> inputs;
};

TEST_F (RenderCliLongInput, AnInterruptedRenderLeavesNoPartialFile)
{
    // As soon as the temporary output exists, a signal arrives.
    for (const auto signalNumber : { SIGTERM, SIGINT })
    {
        TempDirectory outputs;
        outputs["out.wav"].replaceWithText ("the previous render");

        RendererProcess process ({ longInput(), outputs["out.wav"].getFullPathName(),
                                   "--stop-at", "300", "--block-size", "1", "--plot", outputs["out.png"].getFullPathName() });
        ASSERT_TRUE (process.started());

        // Wait for the temporary file, so the signal lands while the render runs.
        bool rendering = false;

        for (int i = 0; i < 4000 && ! rendering; ++i)
        {
            rendering = outputs.entries().size() > 1;
            if (! rendering)
                juce::Thread::sleep (5);
        }

        ASSERT_TRUE (rendering) << "the renderer never started writing";
        process.sendSignal (signalNumber);
        const auto outcome = process.wait (60.0);

        ASSERT_FALSE (outcome.timedOut);
        ASSERT_TRUE (outcome.exited) << "killed by signal " << outcome.signal << " instead of cleaning up";
        EXPECT_EQ (outcome.exitCode, 128 + signalNumber);
        EXPECT_EQ (outcome.err, "spinbrake-render: interrupted; nothing was written\n");
        EXPECT_EQ (outputs.entries().joinIntoString (", "), "out.wav") << "no partial output, no partial plot";
        EXPECT_EQ (outputs["out.wav"].loadFileAsString(), "the previous render");
    }
}

TEST (RenderCli, DemoWritesTheGrooveAndItsPlot)
{
    Workspace w;
    const auto outcome = w.run (split ("--demo demo.wav --plot demo.png"));

    EXPECT_EQ (outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ (outcome.err, "");

    const auto demo = readAudio (w.dir["demo.wav"]);
    EXPECT_EQ (demo.sampleRate, 48000.0);
    EXPECT_EQ (demo.numChannels(), 2);
    EXPECT_EQ (demo.numSamples(), 8 * 48000);
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (w.dir["demo.png"]).isValid());
}

TEST_F (RenderCliLongInput, ShowsProgressOnATerminalAndClearsIt)
{
    TempDirectory outputs;
    ChildSettings settings;
    settings.onTerminal = true;

    RendererProcess process ({ longInput(), outputs["out.wav"].getFullPathName(), "--stop-at", "300", "--block-size", "1" },
                             settings);
    ASSERT_TRUE (process.started());

    // The bar appears once the render has run for a moment; interrupt it there.
    ASSERT_TRUE (process.waitForTerminalText ("rendering [", 60.0)) << "no progress bar on a terminal";
    process.sendSignal (SIGINT);
    const auto outcome = process.wait (60.0);

    EXPECT_EQ (outcome.exitCode, 128 + SIGINT);
    EXPECT_TRUE (outcome.terminal.contains ("% "));
    EXPECT_TRUE (outcome.terminal.contains ("/ 600.0 s"));
    EXPECT_TRUE (outcome.terminal.contains ("\r\x1b[Kspinbrake-render: interrupted; nothing was written"))
        << "the bar is erased before the message";
    EXPECT_EQ (outputs.entries().size(), 0);
}

TEST (RenderCli, OnATerminalASummaryLineUnlessQuiet)
{
    Workspace w;
    ChildSettings settings;
    settings.onTerminal = true;

    const auto chatty = w.run (split ("song.wav out.wav --stop-at 0.25 --start-at 0.6"), settings);
    EXPECT_EQ (chatty.exitCode, 0);
    EXPECT_EQ (chatty.terminal.trimEnd(),
               "wrote out.wav: 1.000 s, 44100 Hz, stereo, 24-bit WAV (stop time 0.75 s, start time 0.30 s)")
        << "one line, and no progress bar for a short input";

    const auto quiet = w.run (split ("song.wav quiet.wav --stop-at 0.25 --quiet"), settings);
    EXPECT_EQ (quiet.exitCode, 0);
    EXPECT_EQ (quiet.terminal, "");
    EXPECT_TRUE (w.dir["quiet.wav"].existsAsFile());
}
