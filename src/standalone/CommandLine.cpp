/*
 * Decides how the Standalone starts from its arguments: help or version text with status 0, an
 * unknown option with status 2, no display with status 1, otherwise a default-constructed decision
 * that lets the window open.
 */
#include "CommandLine.h"

namespace spinbrake::standalone
{
    juce::String helpText (const juce::String& programName)
    {
        const juce::StringArray lines {
            JucePlugin_Name " " JucePlugin_VersionString " - the tape-stop / turntable-brake effect on your audio input, without a host.",
            "",
            "Usage: " + programName + " [--help | --version]",
            "",
            "Opens a window with the effect's controls. Audio comes from and goes to the device",
            "chosen in Options > Audio Settings (ALSA, or JACK where a JACK server runs), kept in",
            "~/.config/" JucePlugin_Name ".settings for the next start.",
            "",
            "  --help     print this text and exit",
            "  --version  print the version and exit",
        };
        // The trailing newline ends the last line too, so the text prints as complete lines.
        return lines.joinIntoString ("\n") + "\n";
    }

    StartDecision decide (const juce::StringArray& arguments, bool hasDisplay, const juce::String& programName)
    {
        // A help or version request anywhere wins, even after an unknown option, which is why this
        // loop runs before the error check.
        for (const auto& argument : arguments)
        {
            if (argument == "--help" || argument == "-h")
                return { 0, helpText (programName) };

            if (argument == "--version" || argument == "-v")
                return { 0, juce::String (JucePlugin_Name) + " " JucePlugin_VersionString "\n" };
        }

        // Empty arguments are skipped; the first non-empty one left is reported as unknown.
        for (const auto& argument : arguments)
            if (argument.isNotEmpty())
                return { 2, programName + ": unknown option '" + argument + "' (try --help)\n" };

        // Checked only after the arguments, so --help and --version work without a display.
        if (! hasDisplay)
            return { 1, programName + ": no display to open the window on (is DISPLAY set, and the X server running?)\n" };

        return {};
    }
}   // namespace spinbrake::standalone
