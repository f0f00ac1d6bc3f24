#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace rigs;

/*  The host's two threads at once: blocks are processed on an audio thread while the
    message thread moves all three parameters and saves and restores the state. Run
    in the ThreadSanitizer build this finds any data shared without synchronisation;
    in every build it checks that the engine comes out of it working. */
TEST (Threads, ParametersAndStateChangeWhileBlocksAreProcessed)
{
    SPINbrakeAudioProcessor processor;
    constexpr double rate = 1000.0;
    constexpr int blockSize = 32;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    std::atomic<bool> finished { false };
    std::atomic<int> blocksDone { 0 };
    std::atomic<bool> nonFiniteOutput { false };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; ! finished.load() || block < 2000; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < blockSize; ++k)
                    buffer.setSample (ch, k, (float) std::sin (0.1 * (block * blockSize + k) + ch));

            processor.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < blockSize; ++k)
                    if (! std::isfinite (buffer.getSample (ch, k)))
                        nonFiniteOutput = true;

            ++blocksDone;
            if (block > 200000)
                break;
        }
    });

    // The message thread: automation, editor gestures and the host saving its project.
    SPINbrakeAudioProcessor other;
    juce::MemoryBlock saved;

    for (int i = 0; i < 3000; ++i)
    {
        setParameter (processor.parameters, params::stopTime, 0.08f + 0.01f * (float) (i % 50));
        setParameter (processor.parameters, params::startTime, 0.04f + 0.01f * (float) (i % 30));
        setParameter (processor.parameters, params::transport, (i / 7) % 2 == 0 ? 1.0f : 0.0f);

        if (i % 5 == 0)
            processor.getStateInformation (saved);

        if (i % 5 == 2)
        {
            setParameter (other.parameters, params::transport, (i / 5) % 2 == 0 ? 1.0f : 0.0f);
            juce::MemoryBlock foreign;
            other.getStateInformation (foreign);
            processor.setStateInformation (foreign.getData(), (int) foreign.getSize());
        }

        if (i % 11 == 0)
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
    }

    finished = true;
    audio.join();

    EXPECT_FALSE (nonFiniteOutput.load());
    EXPECT_GE (blocksDone.load(), 2000);

    // Afterwards the engine still works: transport off, and the input comes back.
    setParameter (processor.parameters, params::transport, 0.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < 200; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < blockSize; ++k)
                buffer.setSample (ch, k, 0.25f * (float) (ch + 1));

        processor.processBlock (buffer, midi);
    }

    EXPECT_EQ (processor.getEngineSnapshot().state, spinbrake::StopStartEngine::idle);
    EXPECT_EQ (buffer.getSample (0, blockSize - 1), 0.25f);
    EXPECT_EQ (buffer.getSample (1, blockSize - 1), 0.5f);

    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE (parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f);
}
