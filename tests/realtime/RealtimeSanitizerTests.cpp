#include "TransitionScript.h"

#include <gtest/gtest.h>

#include <cstdlib>

/*  RealtimeSanitizer's runtime, linked into this GCC-built test: between
    __rtsan_realtime_enter and __rtsan_realtime_exit every call that can block (malloc,
    free, a mutex, a sleep, file or socket I/O, ...) aborts the process with a stack
    trace. No Debian compiler instruments code for it, so the real-time context is
    marked by hand around each processBlock call. */
extern "C"
{
    void __rtsan_init();
    void __rtsan_realtime_enter();
    void __rtsan_realtime_exit();
}

namespace
{
    // The runtime must be up before the first intercepted call that it checks.
    const bool initialised = [] { __rtsan_init(); return true; }();

    struct RealtimeContext
    {
        RealtimeContext() { __rtsan_realtime_enter(); }
        ~RealtimeContext() { __rtsan_realtime_exit(); }
    };

    void* volatile escaped = nullptr;
}

TEST (RealtimeSanitizer, ProcessBlockPassesInEveryStateAndTransition)
{
    ASSERT_TRUE (initialised);

    struct Configuration
    {
        double sampleRate;
        int announced, blockSize, channels;
    };
    const Configuration configurations[] = {
        { 8000.0, 512, 1, 2 },
        { 8000.0, 512, 32, 1 },
        { 44100.0, 512, 512, 2 },
        { 44100.0, 512, 4096, 3 },
        { 8000.0, 64, 8192, 2 },
        { 8000.0, 512, 512, 0 },
    };

    for (const auto& c : configurations)
    {
        SPINbrakeAudioProcessor processor;
        juce::MidiBuffer midi;

        const auto processInRealtimeContext = [&] (juce::AudioBuffer<float>& buffer, const char*) {
            RealtimeContext context;
            processor.processBlock (buffer, midi);
            return true;
        };

        const auto result = transition_script::run (processor, c.sampleRate, c.announced, c.blockSize, c.channels, processInRealtimeContext);

        EXPECT_TRUE (result.completed);
        EXPECT_EQ (result.statesSeen.size(), 4u);
    }
}

// Run on its own by CTest, which expects this to abort with the sanitizer's report:
// proof that the runtime is really watching.
TEST (RealtimeSanitizerControl, AllocationInRealtimeContextAborts)
{
    ASSERT_TRUE (initialised);
    RealtimeContext context;
    escaped = std::malloc (128);
}
