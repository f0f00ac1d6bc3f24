#include "RealtimeGuard.h"
#include "TransitionScript.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace
{
    // Somewhere for the positive controls to leave their pointers, so that the
    // optimiser cannot prove an allocation unused and delete it.
    void* volatile escaped = nullptr;

    struct Configuration
    {
        double sampleRate;
        int announcedBlockSize, blockSize, bufferChannels;
    };

    std::string describe (const Configuration& c)
    {
        return std::to_string ((int) c.sampleRate) + " Hz, announced " + std::to_string (c.announcedBlockSize)
             + ", blocks of " + std::to_string (c.blockSize) + ", " + std::to_string (c.bufferChannels) + " channel(s)";
    }
}

//==============================================================================
// The hooks must see what they are meant to see, or every test below proves nothing.
TEST (RealtimeGuard, SeesNewMallocFreeAndLocks)
{
    {
        realtime_guard::Scope scope;
        escaped = new int[16];
        EXPECT_GE (scope.counts().allocations, 1u);
        delete[] static_cast<int*> (escaped);
        EXPECT_GE (scope.counts().deallocations, 1u);
    }
    {
        realtime_guard::Scope scope;
        escaped = std::malloc (64);
        escaped = std::realloc (escaped, 4096);
        std::free (escaped);
        EXPECT_EQ (scope.counts().allocations, 2u);
        EXPECT_EQ (scope.counts().deallocations, 1u);
    }
    {
        // The framework's strings allocate, as a processBlock that built one would.
        realtime_guard::Scope scope;
        juce::String text ("built on the audio thread: ");
        text << 12345;
        escaped = const_cast<char*> (text.toRawUTF8());
        EXPECT_GE (scope.counts().allocations, 1u);
    }
    {
        static std::mutex mutex;
        static juce::CriticalSection section;
        realtime_guard::Scope scope;
        {
            std::lock_guard<std::mutex> lock (mutex);
        }
        {
            const juce::ScopedLock lock (section);
        }
        EXPECT_EQ (scope.counts().locks, 2u);
    }
    {
        // Only the thread inside a scope is counted: another thread's allocation is not.
        std::atomic<int> step { 0 };
        std::thread other ([&step] {
            while (step.load() == 0) {}
            escaped = std::malloc (32);
            std::free (escaped);
            step = 2;
        });

        {
            realtime_guard::Scope scope;
            step = 1;
            while (step.load() != 2) {}
            EXPECT_EQ (scope.counts().total(), 0u);
        }

        other.join();
    }
}

//==============================================================================
TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocksInAnyStateOrTransition)
{
    std::vector<Configuration> configurations;

    for (auto rate : { 8000.0, 44100.0 })
        for (auto channels : { 0, 1, 2, 3 })
            for (auto blockSize : { 1, 32, 512, 4096 })
                configurations.push_back ({ rate, 512, blockSize, channels });

    // Blocks larger than prepareToPlay announced, at each channel count.
    for (auto channels : { 0, 1, 2, 3 })
        configurations.push_back ({ 8000.0, 64, 8192, channels });

    for (const auto& c : configurations)
    {
        SCOPED_TRACE (describe (c));
        SPINbrakeAudioProcessor processor;
        juce::MidiBuffer midi;
        std::string failure;

        const auto processGuarded = [&] (juce::AudioBuffer<float>& buffer, const char* situation) {
            realtime_guard::Counts counts;
            {
                realtime_guard::Scope scope;
                processor.processBlock (buffer, midi);
                counts = scope.counts();
            }

            if (counts.total() == 0)
                return true;

            failure = std::string ("processBlock made ") + counts.describe() + " (" + situation + ")";
            return false;
        };

        const auto result = transition_script::run (processor, c.sampleRate, c.announcedBlockSize, c.blockSize, c.bufferChannels, processGuarded);

        ASSERT_TRUE (failure.empty()) << failure;
        ASSERT_TRUE (result.completed);

        // The script must really have taken the engine through all four states.
        EXPECT_EQ (result.statesSeen.size(), 4u) << "states seen: " << transition_script::describe (result.statesSeen);
    }
}

TEST (RealtimeSafety, ZeroSampleBlocksAndTheGenericProcessBlockOverloadAreFreeToo)
{
    SPINbrakeAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (8000.0, 256);
    processor.prepareToPlay (8000.0, 256);

    juce::AudioBuffer<float> empty (2, 0);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;

    for (auto transport : { 1.0f, 0.0f, 1.0f })
    {
        transition_script::set (processor, transition_script::params::transport, transport);
        realtime_guard::Scope scope;
        processor.processBlock (empty, midi);
        processor.processBlock (buffer, midi);
        // What a host reaches through the base class, as the format wrappers do.
        static_cast<juce::AudioProcessor&> (processor).processBlock (buffer, midi);
        EXPECT_EQ (scope.counts().total(), 0u) << scope.counts().describe();
    }
}
