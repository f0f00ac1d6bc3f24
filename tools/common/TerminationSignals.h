#pragma once

#include <csignal>

namespace spinbrake::tools
{
    /** Catches SIGINT, SIGTERM and SIGHUP so that a program can clean up and exit with
        128 + the signal's number, as shells report it. A signal that was ignored when
        the program started (nohup, `trap '' HUP`, a background job's SIGINT) stays
        ignored: whoever started the program asked for that. SIGPIPE is ignored, so a
        reader that goes away makes a write fail instead of ending the program. */
    void catchTerminationSignals();

    /** The first terminating signal caught, or 0. */
    int caughtSignal() noexcept;

    /** While one exists, the terminating signals wait: one that arrives is acted on
        when the last holder goes, so that what it guards is never left half done. */
    class HoldTerminationSignals
    {
    public:
        HoldTerminationSignals();
        ~HoldTerminationSignals();

        HoldTerminationSignals (const HoldTerminationSignals&) = delete;
        HoldTerminationSignals& operator= (const HoldTerminationSignals&) = delete;

    private:
        sigset_t previous;
    };
}
