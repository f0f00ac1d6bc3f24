#pragma once

#include <juce_core/juce_core.h>

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace spinbrake::tools
{
    /** Text from the system (an argument, a file name) for a message: as it is when it
        is UTF-8; otherwise with every byte outside printable ASCII written as \xNN, so
        that the line stays readable and says which name was meant. */
    juce::String printable (const std::string& bytes);

    /** A whole number as people write it: decimal digits only ("016" is 16), short
        enough for an int. */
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

    /** A command line parsed by CLI11, whose values our own code judges. CLI11 splits
        the arguments and writes --help; each value goes, as typed, to its option's
        reader, which takes it or says in one line why not (the first such refusal is
        the one reported). The three refusals a user meets most are found before CLI11
        parses, by asking it about its options: an unknown option, a flag given a value
        and an option without its value. Anything else CLI11 refuses is said in its own
        words. */
    class CommandLineReader
    {
    public:
        CommandLineReader (const std::string& programName, juce::StringArray usageLines,
                           const std::string& description, const std::string& footer);

        /** Takes a value as typed; returns why it cannot, or an empty string. */
        using ValueReader = std::function<juce::String (const std::string& value)>;

        /** An option with a value: given more than once, the last counts, unless it is
            `repeatable`, when every value is read, in the order given. */
        CLI::Option* addValue (const std::string& name, const std::string& typeName, const std::string& help,
                               ValueReader read, bool repeatable = false);

        CLI::Option* addFlag (const std::string& name, bool& value, const std::string& help);

        ParseOutcome parse (const std::vector<std::string>& arguments);

        std::string help() const { return app.help(); }

        /** The arguments that are not options (the files), in order. */
        std::vector<std::string> files;

    private:
        CLI::App app;
        juce::String firstRefusal;

        JUCE_DECLARE_NON_COPYABLE (CommandLineReader)
    };
}
