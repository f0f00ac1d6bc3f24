#include "OptionParsing.h"

#include "DurationOption.h"

#include <algorithm>
#include <vector>

namespace spinbrake::tools
{
    juce::String fromUtf8 (const std::string& text)
    {
        return juce::String::fromUTF8 (text.c_str());
    }

    CLI::Validator refusing (std::function<juce::String (const juce::String& value)> why)
    {
        return CLI::Validator ([why] (std::string& text) { return why (fromUtf8 (text)).toStdString(); }, "");
    }

    std::optional<int> wholeNumber (const juce::String& text)
    {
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
        return make_usage (app, name) + make_groups (app, mode) + "\n" + make_footer (app);
    }

    std::string UsageFormatter::make_usage (const CLI::App* app, std::string) const
    {
        const auto name = app->get_name();
        std::string usage;

        for (int i = 0; i < lines.size(); ++i)
            usage += (i == 0 ? "Usage: " : "  or:  ") + name + " " + lines[i].toStdString() + "\n";

        return usage + "\n" + app->get_description() + "\n";
    }

    //==============================================================================
    namespace
    {
        /** The first word before "--" that looks like an option and is not one: a
            refusal names it before anything else, whatever else is wrong. Negative
            numbers are values, and "-" is a file. */
        juce::String unknownOption (const CLI::App& app, const juce::StringArray& arguments)
        {
            const auto end = std::find (arguments.begin(), arguments.end(), juce::String ("--"));
            const auto unknown = std::find_if (arguments.begin(), end, [&app] (const juce::String& a) {
                const auto name = a.upToFirstOccurrenceOf ("=", false, false);
                return name.startsWith ("-") && name != "-" && ! parseTime (name).has_value()
                    && app.get_option_no_throw (name.toStdString()) == nullptr;
            });

            return unknown != end ? unknown->upToFirstOccurrenceOf ("=", false, false) : juce::String();
        }

        /** The library's refusal in our words: each names the option as typed. */
        juce::String describeError (const CLI::App& app, const CLI::ParseError& error)
        {
            const auto text = juce::String (error.what());

            // Our checks give the whole line; the library puts the option's name before it.
            if (dynamic_cast<const CLI::ValidationError*> (&error) != nullptr)
                return text.fromFirstOccurrenceOf (": ", false, false);

            // "quiet was given a disallowed flag override"
            if (text.contains ("flag override"))
                return "--" + text.upToFirstOccurrenceOf (" ", false, false) + " takes no value";

            // "--stop-at: 1 required T missing": an option that takes a file says so.
            const auto option = text.upToFirstOccurrenceOf (":", false, false);
            const auto* declared = app.get_option_no_throw (option.toStdString());
            const auto takesFile = declared != nullptr && juce::String (declared->get_type_name()).startsWith ("FILE");
            return option + (takesFile ? " needs a file name" : " needs a value");
        }
    }

    ParseOutcome parseArguments (CLI::App& app, const juce::StringArray& arguments)
    {
        std::vector<std::string> utf8 { app.get_name() };
        for (const auto& argument : arguments)
            utf8.push_back (argument.toStdString());

        std::vector<const char*> argv;
        for (const auto& argument : utf8)
            argv.push_back (argument.c_str());

        ParseOutcome outcome;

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
            const auto unknown = unknownOption (app, arguments);

            if (unknown.isNotEmpty() || dynamic_cast<const CLI::ExtrasError*> (&e) != nullptr)
                outcome.refusal = "unknown option '" + (unknown.isNotEmpty() ? unknown : juce::String ("?")) + "' (try --help)";
            else
                outcome.refusal = describeError (app, e);
        }

        return outcome;
    }
}
