/*
 * Installs one handler for SIGINT, SIGTERM and SIGHUP that stores only the first signal's number
 * in a flag the program polls, and leaves alone any of them that was already ignored.
 * HoldTerminationSignals blocks the same set for as long as it exists and restores the previous
 * mask when destroyed. A signal that arrived in the meantime is delivered only then.
 */
#include "TerminationSignals.h"

#include <csignal>

namespace spinbrake::tools
{
    namespace
    {
        constexpr int terminating[] = { SIGINT, SIGTERM, SIGHUP };

        volatile std::sig_atomic_t firstCaught = 0;

        extern "C" void noteSignal (int signalNumber)
        {
            // Later signals are dropped, so caughtSignal keeps reporting the first one.
            if (firstCaught == 0)
                firstCaught = signalNumber;
        }

        sigset_t terminatingSet()
        {
            sigset_t set;
            sigemptyset (&set);

            for (const auto signalNumber : terminating)
                sigaddset (&set, signalNumber);

            return set;
        }
    }

    void catchTerminationSignals()
    {
        for (const auto signalNumber : terminating)
        {
            struct sigaction previous {};

            // This only reads the current disposition; a signal found ignored is skipped and keeps
            // that disposition.
            if (::sigaction (signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
                continue;

            struct sigaction action {};
            action.sa_handler = noteSignal;
            action.sa_flags = SA_RESTART;        // reads and writes carry on; the program polls the flag
            action.sa_mask = terminatingSet();   // one at a time, so the first is the one noted
            ::sigaction (signalNumber, &action, nullptr);
        }

        ::signal (SIGPIPE, SIG_IGN);
    }

    int caughtSignal() noexcept
    {
        return firstCaught;
    }

    HoldTerminationSignals::HoldTerminationSignals()
    {
        const auto set = terminatingSet();
        ::sigprocmask (SIG_BLOCK, &set, &previous);
    }

    HoldTerminationSignals::~HoldTerminationSignals()
    {
        ::sigprocmask (SIG_SETMASK, &previous, nullptr);
    }
}
