#pragma once

#include "AudioFormats.h"
#include "CommandLine.h"
#include "InputSource.h"
#include "OutputTarget.h"
#include "PluginProcessor.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace spinbrake::render
{
    /** A moment at which Start / Stop changes, on its sample. */
    struct PlannedToggle
    {
        juce::int64 sample;   // the first sample processed with the new state
        bool engage;
        juce::String asTyped;   // e.g. "--stop-at 2.5", for messages
    };

    /** Everything a render will do, decided and checked before any audio moves. */
    struct RenderPlan
    {
        juce::String inputName;    // the input's file name, "standard input", or the demo's name
        juce::String outputName;   // the output's file name, or "standard output"
        juce::String plotName;     // empty when no plot is drawn
        double sampleRate = 0.0;
        int inputChannels = 0;
        int inputBits = 0;
        bool inputFloatingPoint = false;
        juce::int64 inputSamples = 0;

        const AudioFormat* format = nullptr;
        int container = 0;   // libsndfile's major format: the format's own, or the one beyond its size limit (RF64)
        int outputChannels = 0;
        int bits = 0;
        bool floatingPoint = false;   // of the output
        bool dither = true;           // TPDF dither where the effect changed 16-bit audio

        float stopTime = 0.0f;   // the values the engine runs with
        float startTime = 0.0f;
        std::vector<PlannedToggle> toggles;
        int blockSize = 0;
        juce::int64 maxTailSamples = 0;   // a ramp still running at the end plays out, this long at most

        juce::StringArray notes;      // about the values used (a time rounded to its step, RF64)
        juce::StringArray warnings;   // about the input itself
    };

    /** A render ready to run: its plan, and all it acts on, opened and checked. */
    struct PreparedRender
    {
        RenderPlan plan;
        std::unique_ptr<SPINbrakeAudioProcessor> processor;   // with its parameters set
        std::unique_ptr<InputSource> input;
        std::unique_ptr<OutputDestination> output;
        std::unique_ptr<tools::PendingFile> plot;   // nullptr when none is drawn
    };

    /** Makes the plan: sets the times on a processor, resolves the outputs (a file the
        user may not write is refused here), opens the input (for a stream, once it has
        ended, unless `shouldStop` says so first), places the toggles and checks every
        bound once. On a problem, or when interrupted, nothing is left behind. */
    std::optional<Problem> prepareRender (const Options& options, const std::function<bool()>& shouldStop,
                                          PreparedRender& render, bool& interrupted);

    /** "2.500 s": a moment or a length in messages. */
    juce::String secondsText (double seconds);
}
