#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

/*  A call that must finish within a time limit. A call that hangs (a parser looping for
    ever, say) cannot be stopped from outside, so when the limit passes the whole test
    program ends at once with a message, instead of stalling the run until the test
    runner's own timeout. */
namespace deadline
{
    inline void runWithin (std::chrono::seconds limit, const char* what, const std::function<void()>& call)
    {
        struct Shared
        {
            std::mutex lock;
            std::condition_variable done;
            bool finished = false;
        };
        auto shared = std::make_shared<Shared>();

        std::thread watchdog ([shared, limit, what] {
            std::unique_lock<std::mutex> hold (shared->lock);

            if (! shared->done.wait_for (hold, limit, [&] { return shared->finished; }))
            {
                std::fprintf (stderr, "FAILED: %s did not finish within %lld s\n", what, (long long) limit.count());
                std::fflush (stderr);
                std::_Exit (1);
            }
        });

        call();

        {
            const std::lock_guard<std::mutex> hold (shared->lock);
            shared->finished = true;
        }

        shared->done.notify_one();
        watchdog.join();
    }
}
