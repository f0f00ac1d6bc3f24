#pragma once

#include <juce_core/juce_core.h>

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>

namespace spinbrake::tools
{
    /** An argument, as the system passes it (UTF-8), as the framework's string. */
    juce::String fromUtf8 (const std::string& text);

    /** A check of an option's value: `why` gives the whole one-line refusal, naming
        the option and the value as typed, or nothing when the value is good. */
    CLI::Validator refusing (std::function<juce::String (const juce::String& value)> why);

    /** A whole number: digits only, short enough for an int. */
    std::optional<int> wholeNumber (const juce::String& text);

    /** --help in the form help2man reads: "Usage:" lines first (its SYNOPSIS), then
        what the program does (its DESCRIPTION), then the options and the footer.
        Each usage line is what follows the program's name, e.g. "[OPTIONS] INPUT OUTPUT". */
    class UsageFormatter : public CLI::Formatter
    {
    public:
        explicit UsageFormatter (juce::StringArray usageLines);

        std::string make_help (const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
        std::string make_usage (const CLI::App* app, std::string name) const override;

    private:
        juce::StringArray lines;
    };

    /** What reading a command line came to: help was asked for, a refusal (one line
        that names the option as typed), or neither when it was read. */
    struct ParseOutcome
    {
        bool helpAsked = false;
        juce::String refusal;
    };

    /** Reads the arguments (without the program name) into the app's options. An
        unknown option is named before anything else is judged; the library's other
        refusals are put in our words: "--width needs a value", "--quiet takes no value",
        or a check's own line. */
    ParseOutcome parseArguments (CLI::App& app, const juce::StringArray& arguments);
}
