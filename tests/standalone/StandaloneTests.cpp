// The Standalone's decisions that need no window: the size it opens at for a screen,
// where it puts itself, what its command line answers and what its status line says.
// The real program under virtual screens, without a display and on JACK is checked by
// standalone-checks.sh beside this file.
#include "AudioStatus.h"
#include "CommandLine.h"
#include "PluginEditor.h"
#include "WindowFit.h"

#include <gtest/gtest.h>

namespace fit = spinbrake::window_fit;
namespace standalone = spinbrake::standalone;
using Editor = SPINbrakeAudioProcessorEditor;

// The usual size is 642 × 882 and the minimum is 428 × 588. Where the height is the limit, the
// width follows the plate's proportion: 700 × 1070 / 1470 ≈ 509.5 rounds to 510, and 881 gives
// 641.3, so 641. A 500-wide room gives 500 × 1470 / 1070 ≈ 686.9, so 687.
TEST (WindowFit, KeepsTheUsualSizeWhereItFitsAndShrinksInProportionWhereNot)
{
    struct Case
    {
        const char* what;
        int roomWidth, roomHeight, width, height;
    };

    for (auto c : { Case { "a large screen", 1920, 1080, 642, 882 },
                    Case { "exactly the usual size", 642, 882, 642, 882 },
                    Case { "one pixel too short", 642, 881, 641, 881 },
                    Case { "a laptop screen under a title bar", 1366, 700, 510, 700 },
                    Case { "a narrow room", 500, 2000, 500, 687 },
                    Case { "smaller than the minimum", 300, 300, 428, 588 },
                    Case { "no room at all", 0, 0, 428, 588 } })
    {
        const auto size = fit::editorSizeFor ({ c.roomWidth, c.roomHeight });
        EXPECT_EQ (size.getWidth(), c.width) << c.what;
        EXPECT_EQ (size.getHeight(), c.height) << c.what;

        // Within the limits and the room (the minimum aside), in the plate's proportion.
        EXPECT_GE (size.getWidth(), Editor::minimumWidth) << c.what;
        EXPECT_LE (size.getHeight(), Editor::initialHeight) << c.what;
        // The size must fit the room only when the room reaches the minimum. A 300 × 300 or empty
        // room still gets 428 × 588.
        if (c.roomWidth >= Editor::minimumWidth && c.roomHeight >= Editor::minimumHeight)
        {
            EXPECT_LE (size.getWidth(), c.roomWidth) << c.what;
            EXPECT_LE (size.getHeight(), c.roomHeight) << c.what;
        }
        // Rounding the width moves it by at most half a pixel, so the ratio may stray by at most
        // 0.5 / height.
        EXPECT_NEAR ((double) size.getWidth() / size.getHeight(), 1070.0 / 1470.0, 0.5 / size.getHeight()) << c.what;
    }
}

TEST (WindowFit, LeavesRoomForAHostsWindowAndKeepsTheTitleBarOnScreen)
{
    // A 1366 x 768 laptop screen: the editor in a host's window must leave the host
    // room for its own title bar and controls.
    const auto inHost = fit::editorSizeFor (fit::roomInsideHostWindow ({ 0, 0, 1366, 768 }));
    // On a 768-high screen, at least 64 pixels are left to the host, so the editor is at most 704
    // high.
    EXPECT_LE (inHost.getHeight(), 768 - 64);
    // A 1920 × 1080 screen leaves enough room inside a host's window for the full initial height.
    EXPECT_EQ (fit::editorSizeFor (fit::roomInsideHostWindow ({ 0, 0, 1920, 1080 })).getHeight(), Editor::initialHeight);

    struct Case
    {
        const char* what;
        juce::Rectangle<int> window, area, expected;
    };

    // The usable area runs from y = 24 to 768.
    const juce::Rectangle<int> screen { 0, 24, 1366, 744 };   // a panel along the top
    // Off the bottom right, the window is pulled back to x = 1366 - 650 = 716 and y = 768 - 700 =
    // 68. A window taller than the 744-high area keeps its size and has its top placed at 24. An
    // empty area leaves the window as it is.
    for (auto c : { Case { "inside stays", { 100, 100, 600, 600 }, screen, { 100, 100, 600, 600 } },
                    Case { "above the top", { 361, -86, 650, 700 }, screen, { 361, 24, 650, 700 } },
                    Case { "off the bottom right", { 1000, 500, 650, 700 }, screen, { 716, 68, 650, 700 } },
                    Case { "taller than the screen: top edge in", { 10, -50, 650, 946 }, screen, { 10, 24, 650, 946 } },
                    Case { "no display: unchanged", { -5, -5, 10, 10 }, {}, { -5, -5, 10, 10 } } })
        EXPECT_EQ (fit::keptOnScreen (c.window, c.area), c.expected) << c.what;
}

TEST (StandaloneCommandLine, AnswersHelpAndVersionWithoutADisplayAndRefusesTheRest)
{
    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        bool display;
        // No exit code means the program goes on to start its window.
        std::optional<int> exitCode;
        const char* messageStart;
    };

    for (const auto& c : { Case { "help", { "--help" }, false, 0, "SPINbrake 1.0.0 - " },
                           Case { "short help", { "-h" }, true, 0, "SPINbrake 1.0.0 - " },
                           Case { "version", { "--version" }, false, 0, "SPINbrake 1.0.0\n" },
                           Case { "version after another option", { "--bogus", "--version" }, false, 0, "SPINbrake 1.0.0\n" },
                           Case { "no display", {}, false, 1, "spinbrake: no display" },
                           Case { "unknown option", { "--bogus" }, true, 2, "spinbrake: unknown option '--bogus'" },
                           Case { "start", {}, true, std::nullopt, "" } })
    {
        // The last argument is the program name that begins each error message, as in "spinbrake:
        // ...".
        const auto decision = standalone::decide (c.arguments, c.display, "spinbrake");
        EXPECT_EQ (decision.exitCode, c.exitCode) << c.what;
        EXPECT_TRUE (decision.message.startsWith (c.messageStart)) << c.what << ": " << decision.message;

        // An error is one line, ending with its newline.
        if (c.exitCode.value_or (0) != 0)
        {
            EXPECT_TRUE (decision.message.endsWith ("\n")) << c.what;
            // The first newline is the last character, so the error has no line break before its
            // end.
            EXPECT_EQ (decision.message.indexOf ("\n"), decision.message.length() - 1) << c.what;
        }
    }

    EXPECT_TRUE (standalone::helpText ("spinbrake").contains ("--version")) << "the help names every option";
}

TEST (StandaloneStatus, SaysWhatIsWrongAndHowToPutItRight)
{
    standalone::AudioStatus none;
    // With no device open, the status line points to where one is chosen.
    EXPECT_EQ (standalone::describe (none), "No audio device is open: choose one in Options > Audio Settings.");

    standalone::AudioStatus jack;
    jack.deviceOpen = true;
    jack.deviceType = "JACK";
    jack.deviceName = "system";
    jack.sampleRate = 48000.0;
    jack.bufferSize = 256;
    // An open device reads as type, name, sample rate and buffer size.
    EXPECT_EQ (standalone::describe (jack), "JACK: system, 48000 Hz, 256 samples");

    // Muting the input adds a sentence after the device line that tells where to undo it.
    jack.inputMuted = true;
    const auto muted = standalone::describe (jack);
    EXPECT_TRUE (muted.startsWith ("JACK: system, 48000 Hz, 256 samples. Input muted")) << muted;
    EXPECT_TRUE (muted.contains ("Options > Audio Settings")) << muted;
}
