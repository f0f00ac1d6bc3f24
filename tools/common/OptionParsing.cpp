/*
 * Reads a tool's command line through a CLI::App whose help text comes from UsageFormatter;
 * options are registered with addValue and addFlag before parse is called. parse first scans the
 * arguments itself, so that an unknown option, or a value that is missing or should not be there,
 * is refused in the tools' own words and order. Only then does the library parse, calling each
 * option's reader. The first refusal any reader returns is reported only when the library raised
 * nothing and help was not asked for. printable turns raw argument bytes into text that can be
 * shown.
 */
#include "OptionParsing.h"

#include "DurationOption.h"

#include <algorithm>

namespace spinbrake::tools
{
    juce::String printable (const std::string& bytes)
    {
        // Valid UTF-8 is shown unchanged; otherwise each byte outside printable ASCII is written
        // as \xNN, so the bytes 'a', 0xff give "a\xff".
        if (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
            return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

        juce::String text;

        for (const auto byte : bytes)
        {
            const auto code = (unsigned char) byte;
            text << (code >= 0x20 && code < 0x7f ? juce::String::charToString ((juce::juce_wchar) code)
                                                 : "\\x" + juce::String::toHexString ((int) code).paddedLeft ('0', 2));
        }

        return text;
    }

    std::optional<int> wholeNumber (const juce::String& text)
    {
        // Nine digits at most keeps getIntValue inside an int: "999999999" passes, "1234567890" is
        // refused. Signs, spaces and points are refused too.
        if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
            return {};

        return text.getIntValue();
    }

    //==============================================================================
    UsageFormatter::UsageFormatter (juce::StringArray usageLines)
        : lines (std::move (usageLines))
    {
        column_width (20);
    }

    std::string UsageFormatter::make_help (const CLI::App* app, std::string name, CLI::AppFormatMode mode) const
    {
        // The help reads: usage lines, option groups, a blank line, then the footer.
        return make_usage (app, name) + make_groups (app, mode) + "\n" + make_footer (app);
    }

    std::string UsageFormatter::make_usage (const CLI::App* app, std::string) const
    {
        const auto name = app->get_name();
        std::string usage;

        // The first line reads "Usage: NAME LINE" and each later one "  or:  NAME LINE"; the
        // description follows after a blank line.
        for (int i = 0; i < lines.size(); ++i)
            usage += (i == 0 ? "Usage: " : "  or:  ") + name + " " + lines[i].toStdString() + "\n";

        return usage + "\n" + app->get_description() + "\n";
    }

    //==============================================================================
    namespace
    {
        std::string nameIn (const std::string& argument)
        {
            // With no '=' the whole argument is the name; "--stop-at=2" gives "--stop-at".
            return argument.substr (0, argument.find ('='));
        }

        /** "-x" or "--name"; not "-", which is a file, and not a negative number or
            time, which is a value. */
        bool looksLikeOption (const std::string& word)
        {
            // parseTime accepts a leading '-', so "-2.5" or "-1:00" counts as a value here, not as
            // an option.
            return word.size() > 1 && word[0] == '-' && ! parseTime (printable (word)).has_value();
        }

        /** The refusals found by asking the library about its options, in the order a
            user should hear them: an unknown option first, whatever else is wrong. */
        juce::String refuseBeforeParsing (const CLI::App& app, const std::vector<std::string>& arguments)
        {
            // Words after "--" are files, never options, so both scans stop there.
            const auto end = std::find (arguments.begin(), arguments.end(), "--");

            // Unknown options get a whole pass of their own, so "--bogus --stop-at" reports the
            // unknown option rather than the missing value.
            for (auto argument = arguments.begin(); argument != end; ++argument)
                if (const auto name = nameIn (*argument); looksLikeOption (name) && app.get_option_no_throw (name) == nullptr)
                    return "unknown option '" + printable (name) + "' (try --help)";

            for (auto argument = arguments.begin(); argument != end; ++argument)
            {
                const auto name = nameIn (*argument);

                if (! looksLikeOption (name))
                    continue;

                // Never null here: the first loop has already returned for any option-like name
                // the app does not know.
                const auto* option = app.get_option_no_throw (name);
                const auto takesValue = option->get_items_expected_min() > 0;
                // The argument is longer than its name only when it carries "=value".
                const auto valueAttached = name.size() < argument->size();
                const auto next = argument + 1;

                if (! takesValue && valueAttached)
                    return printable (name) + " takes no value";

                // "--name=" gives nothing, as does "--name" last or before another option.
                const auto valueMissing = valueAttached ? name.size() + 1 == argument->size()
                                                        : next == end || looksLikeOption (nameIn (*next));

                if (takesValue && valueMissing)
                    return printable (name) + (juce::String (option->get_type_name()).startsWith ("FILE") ? " needs a file name" : " needs a value");
            }

            return {};
        }
    }

    CommandLineReader::CommandLineReader (const std::string& programName, juce::StringArray usageLines,
                                          const std::string& description, const std::string& footer)
        : app (description, programName)
    {
        app.formatter (std::make_shared<UsageFormatter> (std::move (usageLines)));
        app.footer (footer);
        app.set_help_flag ("-h,--help", "show this help");

        // The files are explained by the usage lines, not listed as options.
        app.add_option ("files", files)->group ("");
    }

    CLI::Option* CommandLineReader::addValue (const std::string& name, const std::string& typeName, const std::string& help,
                                              ValueReader read, bool repeatable)
    {
        // Only the first non-empty refusal is kept, so a later reader cannot replace it.
        const auto take = [this, read = std::move (read)] (const std::string& value) {
            if (auto why = read (value); why.isNotEmpty() && firstRefusal.isEmpty())
                firstRefusal = why;
        };

        if (! repeatable)
            return app.add_option_function<std::string> (name, take, help)->multi_option_policy (CLI::MultiOptionPolicy::TakeLast)->type_name (typeName);

        const auto takeEach = [take] (const std::vector<std::string>& values) {
            for (const auto& value : values)
                take (value);
        };

        // One value per occurrence: "--stop-at 1 2" is a moment and a file.
        return app.add_option_function<std::vector<std::string>> (name, takeEach, help)->allow_extra_args (false)->type_name (typeName);
    }

    CLI::Option* CommandLineReader::addFlag (const std::string& name, bool& value, const std::string& help)
    {
        return app.add_flag (name, value, help);
    }

    ParseOutcome CommandLineReader::parse (const std::vector<std::string>& arguments)
    {
        ParseOutcome outcome;
        outcome.refusal = refuseBeforeParsing (app, arguments);

        if (outcome.refusal.isNotEmpty())
            return outcome;

        // The program name goes first, as argv[0]. The pointers refer into `arguments`, which
        // outlives the parse.
        std::vector<const char*> argv { app.get_name().c_str() };
        for (const auto& argument : arguments)
            argv.push_back (argument.c_str());

        try
        {
            app.parse ((int) argv.size(), argv.data());
        }
        catch (const CLI::CallForHelp&)
        {
            outcome.helpAsked = true;
        }
        catch (const CLI::ParseError& e)
        {
            outcome.refusal = printable (e.what()) + " (try --help)";
        }

        // A reader's refusal is reported only when the library found nothing; when help was asked
        // for, it is dropped.
        if (outcome.refusal.isEmpty() && ! outcome.helpAsked)
            outcome.refusal = firstRefusal;

        return outcome;
    }
}
