// spinbrake-render: runs the SPINbrake processor over an audio file, offline.

#include "CommandLine.h"
#include "RenderJob.h"
#include "StandardStreams.h"
#include "TerminationSignals.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    using namespace spinbrake::render;
    using spinbrake::tools::caughtSignal;

    void printError (const juce::String& message)
    {
        std::fprintf (stderr, "spinbrake-render: error: %s\n", message.toRawUTF8());
    }

    /** A one-line progress bar on stderr, drawn only on a terminal, only for inputs of
        more than a few seconds, and only once the render has taken a moment: a short
        render finishes before a bar would be worth drawing. */
    class ProgressBar
    {
    public:
        explicit ProgressBar (bool enabled) : active (enabled) {}

        ~ProgressBar() { clear(); }

        void update (double secondsDone, double secondsTotal)
        {
            if (! active || secondsTotal < 5.0)
                return;

            const auto now = juce::Time::getMillisecondCounterHiRes();

            if (now - started < 300.0 || (drawn && now - lastDrawn < 100.0 && secondsDone < secondsTotal))
                return;

            constexpr int width = 30;
            const auto fraction = juce::jlimit (0.0, 1.0, secondsDone / secondsTotal);
            const auto filled = (int) (fraction * width);
            const auto bar = juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled);

            std::fprintf (stderr, "\rrendering [%s] %3d%%  %.1f / %.1f s\x1b[K", bar.toRawUTF8(), (int) (fraction * 100.0),
                          secondsDone, secondsTotal);
            std::fflush (stderr);
            drawn = true;
            lastDrawn = now;
        }

        void clear()
        {
            if (drawn)
            {
                std::fprintf (stderr, "\r\x1b[K");
                std::fflush (stderr);
                drawn = false;
            }
        }

    private:
        bool active;
        bool drawn = false;
        double started = juce::Time::getMillisecondCounterHiRes();
        double lastDrawn = 0.0;
    };

    int run (int argc, char* argv[])
    {
        const auto parsed = parseCommandLine (std::vector<std::string> (argv + 1, argv + argc));

        if (parsed.problem)
        {
            printError (parsed.problem->message);
            return parsed.problem->exitCode;
        }

        const auto& options = parsed.options;

        if (options.showHelp)
        {
            std::fputs (usageText().toRawUTF8(), stdout);
            return exitOk;
        }

        if (options.showVersion)
        {
            std::printf ("spinbrake-render %s\n", JucePlugin_VersionString);
            return exitOk;
        }

        ProgressBar progressBar (! options.quiet && ::isatty (STDERR_FILENO) != 0);

        RenderHooks hooks;
        hooks.shouldStop = [] { return caughtSignal() != 0; };
        hooks.progress = [&progressBar] (double done, double total) { progressBar.update (done, total); };

        const auto result = runRender (options, hooks);
        progressBar.clear();

        if (result.interrupted)
        {
            std::fprintf (stderr, "spinbrake-render: interrupted; %s\n",
                          result.report.outputPartlySent ? "standard output got only part of the audio" : "nothing was written");
            return 128 + (caughtSignal() != 0 ? caughtSignal() : SIGINT);
        }

        if (result.problem)
        {
            printError (result.problem->message);
            return result.problem->exitCode;
        }

        // What changed the audio is reported even when asked to be quiet.
        const auto remarks = remarksOn (result.plan, result.report);

        for (const auto& warning : remarks.warnings)
            std::fprintf (stderr, "spinbrake-render: warning: %s\n", warning.toRawUTF8());

        for (const auto& note : remarks.notes)
            if (! options.quiet)
                std::fprintf (stderr, "spinbrake-render: note: %s\n", note.toRawUTF8());

        if (! options.quiet && ::isatty (STDOUT_FILENO) != 0)
            std::printf ("%s\n", describe (result.plan, result.report).toRawUTF8());

        return exitOk;
    }
}

int main (int argc, char* argv[])
{
    spinbrake::tools::guardStandardStreams();

    // The parameter state runs on the framework's message loop, and the plot needs its
    // fonts and graphics: both want the framework initialised for the whole run.
    juce::ScopedJuceInitialiser_GUI framework;
    spinbrake::tools::catchTerminationSignals();

    try
    {
        return run (argc, argv);
    }
    catch (const std::bad_alloc&)
    {
        printError ("out of memory");
    }
    catch (const std::exception& e)
    {
        printError (e.what());
    }

    return exitFailed;
}
