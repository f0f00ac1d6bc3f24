/*
 * Checks the renderer's command-line parser by splitting each test line into arguments the way a
 * shell would, handing them to parseCommandLine, and then reading either the options it filled in
 * or the problem it reports. The cases cover the --name value and --name=value forms, the
 * defaults, the ordering of stop and start moments, the time syntax, the -- end of options, and
 * the --demo and --help forms. Every refusal must be a usage error with a one-line message. The
 * last two tests tie usageText to the README's option table and to the parameter ranges, so
 * changing the help means changing those too.
 */
#include "CommandLine.h"
#include "DemoSignal.h"
#include "DurationOption.h"

#include <gtest/gtest.h>

using namespace spinbrake::render;

namespace
{
    // Splits on spaces with double quotes as quote characters, and the quotes stay in each token
    // until unquoted() removes them. A quoted empty argument such as "" therefore survives
    // removeEmptyStrings and reaches the parser as an empty string, while runs of spaces produce
    // empty tokens that are dropped.
    ParsedCommandLine parse (const char* line)
    {
        juce::StringArray arguments;
        arguments.addTokens (line, " ", "\"");
        arguments.removeEmptyStrings();
        arguments.trim();

        // parseCommandLine takes UTF-8 std::string arguments, as a main function would receive
        // them, so each token is unquoted and converted here.
        std::vector<std::string> utf8;
        for (const auto& argument : arguments)
            utf8.push_back (argument.unquoted().toStdString());

        return parseCommandLine (utf8);
    }
}

TEST (RenderCommandLine, ReadsEveryOption)
{
    // Mixes the separate-value and equals forms, repeats --stop-at and ends with the short -q, so
    // each option is read and both value forms are exercised.
    const auto parsed = parse ("in.wav out.flac --stop-time 1.25 --start-time=0.5 --stop-at 2 --start-at 3.5 "
                               "--stop-at=7.25 --block-size 64 --bits 16 --channels 1 --plot p.png -q");
    ASSERT_FALSE (parsed.problem.has_value()) << parsed.problem->message;

    const auto& o = parsed.options;
    EXPECT_EQ (o.inputPath, "in.wav");
    EXPECT_EQ (o.outputPath, "out.flac");
    EXPECT_EQ (o.plotPath, "p.png");
    EXPECT_FLOAT_EQ (*o.stopTime, 1.25f);
    EXPECT_FLOAT_EQ (*o.startTime, 0.5f);
    EXPECT_EQ (o.blockSize, 64);
    EXPECT_EQ (o.bits, 16);
    EXPECT_EQ (o.channels, 1);
    EXPECT_TRUE (o.quiet);
    EXPECT_FALSE (o.demo);

    // The three moments come from --stop-at 2, --start-at 3.5 and --stop-at=7.25, giving engage,
    // release, engage in time order, which is the alternation the parser demands.
    ASSERT_EQ (o.toggles.size(), 3u);
    EXPECT_DOUBLE_EQ (o.toggles[0].seconds, 2.0);
    EXPECT_TRUE (o.toggles[0].engage);
    EXPECT_DOUBLE_EQ (o.toggles[1].seconds, 3.5);
    EXPECT_FALSE (o.toggles[1].engage);
    EXPECT_DOUBLE_EQ (o.toggles[2].seconds, 7.25);
    EXPECT_TRUE (o.toggles[2].engage);
}

// With only one moment given, stopTime and startTime stay empty so the render leaves those
// parameters alone, the block size is 512 and channels is 0.
TEST (RenderCommandLine, DefaultsLeaveTheParametersAlone)
{
    const auto parsed = parse ("in.wav out.wav --stop-at 1");
    ASSERT_FALSE (parsed.problem.has_value());

    EXPECT_FALSE (parsed.options.stopTime.has_value());
    EXPECT_FALSE (parsed.options.startTime.has_value());
    EXPECT_EQ (parsed.options.blockSize, 512);
    EXPECT_FALSE (parsed.options.bits.has_value()) << "the render takes the input's sample format";
    EXPECT_EQ (parsed.options.channels, 0);
    EXPECT_TRUE (parsed.options.plotPath.empty());
}

// The moments are given as start 4, stop 5, start 6, stop 1, which would open with a release.
// Sorted by time they become stop 1, start 4, stop 5, start 6 and alternate, so the alternation is
// checked only after sorting.
TEST (RenderCommandLine, TogglesAreOrderedByTimeWhateverOrderTheyAreGivenIn)
{
    const auto parsed = parse ("in.wav out.wav --start-at 4 --stop-at 5 --start-at 6 --stop-at 1");
    ASSERT_FALSE (parsed.problem.has_value()) << parsed.problem->message;

    const auto& toggles = parsed.options.toggles;
    ASSERT_EQ (toggles.size(), 4u);

    const double expectedTimes[] = { 1, 4, 5, 6 };
    const bool expectedEngage[] = { true, false, true, false };

    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_DOUBLE_EQ (toggles[i].seconds, expectedTimes[i]);
        EXPECT_EQ (toggles[i].engage, expectedEngage[i]);
    }
}

// A leading zero must not switch to octal: 010 is ten here, where an octal reading would give
// eight.
TEST (RenderCommandLine, WholeNumbersAreDecimalWhateverTheirLeadingZeros)
{
    const auto parsed = parse ("in.wav out.wav --stop-at 1 --bits 016 --block-size 010 --channels 01");
    ASSERT_FALSE (parsed.problem.has_value()) << parsed.problem->message;
    EXPECT_EQ (parsed.options.bits, 16);
    EXPECT_EQ (parsed.options.blockSize, 10);
    EXPECT_EQ (parsed.options.channels, 1);
}

// After -- every argument is a file name even if it begins with a dash, while options before it
// are still read.
TEST (RenderCommandLine, FileNamesMayStartWithADashAfterTheEndOfOptions)
{
    const auto parsed = parse ("--stop-at 1 -- -in.wav -out.wav");
    ASSERT_FALSE (parsed.problem.has_value()) << parsed.problem->message;
    EXPECT_EQ (parsed.options.inputPath, "-in.wav");
    EXPECT_EQ (parsed.options.outputPath, "-out.wav");
}

// In --demo mode the single file is the output and no input is read; stop time and moments stay
// unset because the job supplies the demo's own.
TEST (RenderCommandLine, DemoTakesOneFileAndLeavesItsOwnStopAndRestartToTheJob)
{
    const auto parsed = parse ("--demo demo.wav --plot demo.png");
    ASSERT_FALSE (parsed.problem.has_value()) << parsed.problem->message;

    const auto& o = parsed.options;
    EXPECT_TRUE (o.demo);
    EXPECT_EQ (o.outputPath, "demo.wav");
    EXPECT_TRUE (o.inputPath.empty());
    EXPECT_FALSE (o.stopTime.has_value()) << "the demo's own stop time is the job's to apply";
    EXPECT_TRUE (o.toggles.empty()) << "the demo's own moments are the job's to apply";

    // Given moments and times are read as for any input.
    const auto custom = parse ("--demo d.wav --stop-at 1 --stop-time 0.5");
    ASSERT_FALSE (custom.problem.has_value());
    ASSERT_EQ (custom.options.toggles.size(), 1u);
    EXPECT_DOUBLE_EQ (custom.options.toggles[0].seconds, 1.0);
    EXPECT_FLOAT_EQ (*custom.options.stopTime, 0.5f);
}

// Help and version are accepted with no files and no --stop-at, although both are otherwise
// required.
TEST (RenderCommandLine, HelpAndVersionNeedNoFiles)
{
    EXPECT_TRUE (parse ("--help").options.showHelp);
    EXPECT_TRUE (parse ("-h").options.showHelp);
    EXPECT_FALSE (parse ("--help").problem.has_value());
    EXPECT_TRUE (parse ("--version").options.showVersion);
    EXPECT_FALSE (parse ("--version").problem.has_value());
}

// Accepted forms are plain seconds, mm:ss and hh:mm:ss with an optional fraction, and NNNs as a
// whole sample count. A leading field may exceed 59, so 90:00 is 90 × 60 = 5400 seconds, and
// 1:00:01.25 is 3600 + 1 + 0.25 = 3601.25. A sample count is kept in samples, with seconds left at
// 0.
TEST (RenderCommandLine, ReadsTimesAsSoxWritesThem)
{
    // clang-format off
    struct Case { const char* time; double seconds; juce::int64 samples; };
    const Case cases[] = {
        { "2.5",          2.5,    -1 },
        { "1:02.5",       62.5,   -1 },
        { "01:00:00",     3600.0, -1 },
        { "1:00:01.25",   3601.25, -1 },
        { "1:59.5",       119.5,  -1 },
        { "90:00",        5400.0, -1 },
        { "72000s",       0.0,    72000 },
        { "0s",           0.0,    0 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        const auto parsed = parse ((juce::String ("in.wav out.wav --stop-at ") + c.time).toRawUTF8());
        ASSERT_FALSE (parsed.problem.has_value()) << c.time << ": " << parsed.problem->message;
        const auto& toggle = parsed.options.toggles.at (0);
        EXPECT_DOUBLE_EQ (toggle.seconds, c.seconds) << c.time;
        // -1 stands for no sample count, so the plain time cases expect samples to be empty.
        EXPECT_EQ (toggle.samples.value_or (-1), c.samples) << c.time;
    }

    // A duration takes the colon forms as well, so 0:01.5 is 1.5 seconds, though the NNNs sample
    // form is refused for it.
    const auto duration = parse ("in.wav out.wav --stop-at 1 --stop-time 0:01.5");
    ASSERT_FALSE (duration.problem.has_value());
    EXPECT_FLOAT_EQ (*duration.options.stopTime, 1.5f);
}

// Each case must be refused with exitUsage and a message that begins with the expected text, so
// some cases give only the opening words; no message may span more than one line.
TEST (RenderCommandLine, RefusesWhatCannotBeMeantWithAUsageError)
{
    // clang-format off
    struct Case { const char* line; const char* message; };
    // Moments must begin with a stop and alternate, and two moments at the same time are refused.
    // Any minus sign counts as negative, even on zero. A field after a colon must be below 60, so
    // 0:90 fails where 90:00 passes. Signs, exponents, hexadecimal, nan, inf, overflow, a bare
    // leading or trailing point and empty fields are all not times.
    const Case cases[] = {
        { "",                                                   "missing INPUT and OUTPUT files" },
        { "in.wav --stop-at 1",                                 "missing OUTPUT file" },
        { "a.wav b.wav c.wav --stop-at 1",                      "too many files: 'c.wav'" },
        { "--demo",                                             "--demo needs an OUTPUT file" },
        { "--demo a.wav b.wav",                                 "--demo takes one file" },
        { "in.wav out.wav",                                     "nothing to do: give at least one --stop-at" },
        { "in.wav out.wav --start-at 1",                        "--start-at 1: the stop must be engaged (--stop-at) before it can be released" },
        { "in.wav out.wav --stop-at 2 --start-at 1",            "--start-at 1 is earlier than --stop-at 2: Start / Stop is off when the input begins, "
                                                                "so the first moment must be a --stop-at" },
        { "in.wav out.wav --stop-at 1 --stop-at 2",             "--stop-at 2 follows --stop-at 1 without a --start-at between them" },
        { "in.wav out.wav --stop-at 1 --start-at 2 --start-at 3", "--start-at 3 follows --start-at 2 without a --stop-at between them" },
        { "in.wav out.wav --stop-at 1 --start-at 1",            "--stop-at 1 and --start-at 1 are at the same moment" },
        { "in.wav out.wav --stop-at -1",                        "--stop-at -1: a time cannot be negative" },
        { "in.wav out.wav --stop-at 1 --start-at -0.5",         "--start-at -0.5: a time cannot be negative" },
        { "in.wav out.wav --stop-at 1 --stop-time -2",          "--stop-time -2: a time cannot be negative" },
        { "in.wav out.wav --stop-at abc",                       "--stop-at abc: not a time (seconds, [[hh:]mm:]ss[.frac] or NNNs for samples)" },
        { "in.wav out.wav --stop-at 1.5s",                      "--stop-at 1.5s: not a time" },
        { "in.wav out.wav --stop-at 1:2:3:4",                   "--stop-at 1:2:3:4: not a time" },
        { "in.wav out.wav --stop-at 1:-2",                      "--stop-at 1:-2: not a time" },
        { "in.wav out.wav --stop-at 1.5:20",                    "--stop-at 1.5:20: not a time" },
        { "in.wav out.wav --stop-at :20",                       "--stop-at :20: not a time" },
        { "in.wav out.wav --stop-at 1 --stop-time 100s",        "--stop-time 100s: not a time (seconds or [[hh:]mm:]ss[.frac])" },
        { "in.wav out.wav --stop-at -0:30",                     "--stop-at -0:30: a time cannot be negative" },
        { "in.wav out.wav --stop-at -0",                        "--stop-at -0: a time cannot be negative" },
        { "in.wav out.wav --stop-at -5s",                       "--stop-at -5s: a time cannot be negative" },
        { "in.wav out.wav --stop-at nan",                       "--stop-at nan: not a time" },
        { "in.wav out.wav --stop-at inf",                       "--stop-at inf: not a time" },
        { "in.wav out.wav --stop-at 0x10",                      "--stop-at 0x10: not a time" },
        { "in.wav out.wav --stop-at 1e999",                     "--stop-at 1e999: not a time" },
        // Exactly what the help documents, nothing more.
        { "in.wav out.wav --stop-at \"\"",                      "--stop-at '': not a time" },
        { "in.wav out.wav --stop-at=",                          "--stop-at needs a value" },
        { "in.wav out.wav --stop-at 1 --stop-time \"\"",        "--stop-time '': not a time (seconds or [[hh:]mm:]ss[.frac])" },
        { "in.wav out.wav --stop-at 0-5:03",                    "--stop-at 0-5:03: not a time" },
        { "in.wav out.wav --stop-at 1-2:30",                    "--stop-at 1-2:30: not a time" },
        { "in.wav out.wav --stop-at 1:60",                      "--stop-at 1:60: not a time" },
        { "in.wav out.wav --stop-at 0:90",                      "--stop-at 0:90: not a time" },
        { "in.wav out.wav --stop-at 1:60:00",                   "--stop-at 1:60:00: not a time" },
        { "in.wav out.wav --stop-at 1e1",                       "--stop-at 1e1: not a time" },
        { "in.wav out.wav --stop-at +5",                        "--stop-at +5: not a time" },
        { "in.wav out.wav --stop-at 0:3e0",                     "--stop-at 0:3e0: not a time" },
        { "in.wav out.wav --stop-at .5",                        "--stop-at .5: not a time" },
        { "in.wav out.wav --stop-at 5.",                        "--stop-at 5.: not a time" },
        { "in.wav out.wav --stop-at 1::2",                      "--stop-at 1::2: not a time" },
        { "in.wav out.wav --stop-at",                           "--stop-at needs a value" },
        { "in.wav out.wav --stop-at 1 --block-size 0",          "--block-size 0: the block size must be a whole number from 1 to 65536" },
        { "in.wav out.wav --stop-at 1 --block-size 65537",      "--block-size 65537: the block size must be" },
        { "in.wav out.wav --stop-at 1 --block-size 2.5",        "--block-size 2.5: the block size must be" },
        { "in.wav out.wav --stop-at 1 --channels 3",            "--channels 3: the output has 1 or 2 channels" },
        { "in.wav out.wav --stop-at 1 --frobnicate",            "unknown option '--frobnicate'" },
        { "in.wav out.wav --stop-at -0.5 --frobnicate=3",       "unknown option '--frobnicate'" },
        { "in.wav out.wav --stop-at 1 -x",                      "unknown option '-x'" },
        { "in.wav out.wav --stop-at 1 --start-at",              "--start-at needs a value" },
        { "in.wav out.wav --stop-at 1 --plot",                  "--plot needs a file name" },
        { "in.wav out.wav --stop-at 1 --bits 0x10",             "--bits 0x10: the bit depth must be a whole number" },
        { "in.wav out.wav --stop-at 1 --quiet=yes",             "--quiet takes no value" },
        { "in.wav out.wav --stop-at 1 --plot=",                 "--plot needs a file name" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        const auto parsed = parse (c.line);
        ASSERT_TRUE (parsed.problem.has_value()) << "accepted: " << c.line;
        EXPECT_EQ (parsed.problem->exitCode, exitUsage) << c.line;
        EXPECT_TRUE (parsed.problem->message.startsWith (c.message))
            << c.line << "\n  gave:     " << parsed.problem->message << "\n  expected: " << c.message;
        EXPECT_FALSE (parsed.problem->message.containsChar ('\n')) << c.line;
    }
}

// Collects every word beginning with a dash from the help lines that start with two spaces and a
// dash, splitting on spaces, commas and semicolons so that a line like "-h, --help" yields both.
// Each word must appear in the README table either alone in backticks or followed by a space and
// its value.
TEST (RenderCommandLine, TheReadmeTableListsEveryOptionTheHelpLists)
{
    // Each option as --help introduces it, at the start of an indented line.
    juce::StringArray helpLines, options;
    helpLines.addLines (usageText());

    for (const auto& line : helpLines)
        if (line.startsWith ("  -"))
            for (const auto& word : juce::StringArray::fromTokens (line.trim(), " ,;", ""))
                if (word.startsWith ("-") && word.length() > 1)
                    options.addIfNotAlreadyThere (word);

    // Guards against the extraction silently finding nothing, which would make the README check
    // below pass without checking anything.
    ASSERT_GT (options.size(), 10) << usageText();

    // The README's renderer section, up to the next heading.
    const auto readme = juce::File (SPINBRAKE_SOURCE_DIR).getChildFile ("README.md").loadFileAsString();
    // Takes the text after the "## Offline renderer" heading up to the next level-two heading; if
    // that heading is absent the section is empty and every option then fails.
    const auto section = readme.fromFirstOccurrenceOf ("## Offline renderer", false, false).upToFirstOccurrenceOf ("\n## ", false, false);
    juce::StringArray lines, tableRows;
    lines.addLines (section);

    // Only table rows whose first cell begins with a backtick count, so option names mentioned in
    // prose do not satisfy the check.
    for (const auto& line : lines)
        if (line.startsWith ("| `"))
            tableRows.add (line);

    const auto table = tableRows.joinIntoString ("\n");

    for (const auto& option : options)
        EXPECT_TRUE (table.contains ("`" + option + "`") || table.contains ("`" + option + " "))
            << option << " is in --help but not in the README's option table";
}

TEST (RenderCommandLine, HelpOpensWithUsageLinesAManualPageGeneratorReadsAndTakesRangesFromTheParameters)
{
    juce::StringArray lines;
    lines.addLines (usageText());

    // help2man makes its SYNOPSIS from "Usage:" and "or:" lines at the top.
    ASSERT_GT (lines.size(), 2);
    EXPECT_EQ (lines[0], "Usage: spinbrake-render [OPTIONS] INPUT OUTPUT");
    EXPECT_EQ (lines[1], "  or:  spinbrake-render --demo [OPTIONS] OUTPUT");

    // Each time parameter's range, as describeRange writes it, must appear in the help, so the
    // help text has to follow any change to the ranges.
    for (const auto& range : { spinbrake::parameters::stopTimeRange, spinbrake::parameters::startTimeRange })
        EXPECT_TRUE (usageText().contains (spinbrake::tools::describeRange (range))) << usageText();
}
