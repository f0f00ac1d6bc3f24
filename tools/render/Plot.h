#pragma once

#include "PluginProcessor.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace spinbrake::render
{
    /** How fast the engine reads its recording (1 = normal speed) and at what level
        (1 = full), as the engine itself derives them from its state. */
    using Motion = StopStartEngine::Motion;

    Motion motionFor (const StopStartEngine::Snapshot& snapshot) noexcept;

    /** Collects, while a render runs, what the plot shows: the input and output
        waveforms as min/max envelopes, and the read speed and gain over time. Memory
        stays bounded however long the render is. */
    class PlotRecorder
    {
    public:
        /** `maxSamples` is the longest the render can get (input plus the longest tail);
            it sets the envelopes' resolution. */
        PlotRecorder (double sampleRate, juce::int64 maxSamples);

        void addInput (const float* const* channels, int numChannels, juce::int64 position, int numSamples);
        void addOutput (const float* const* channels, int numChannels, juce::int64 position, int numSamples);

        /** The engine's state after `position` samples have been processed. */
        void addEngineState (juce::int64 position, const StopStartEngine::Snapshot& snapshot);

        struct Envelope
        {
            std::vector<float> lowest, highest;   // per bucket; empty buckets have lowest > highest
            std::vector<double> sumOfSquares;     // per bucket, over all its samples and channels
            std::vector<int> count;               // samples times channels added to each bucket
        };

        struct MotionPoint
        {
            juce::int64 position;
            Motion motion;
        };

        // clang-format off
        double getSampleRate() const noexcept                     { return sampleRate; }
        juce::int64 getBucketSize() const noexcept                { return bucketSize; }
        const Envelope& getInput() const noexcept                 { return input; }
        const Envelope& getOutput() const noexcept                { return output; }
        // clang-format on
        std::vector<MotionPoint> getMotion() const;

    private:
        void add (Envelope&, const float* const* channels, int numChannels, juce::int64 position, int numSamples);

        double sampleRate;
        juce::int64 bucketSize;
        Envelope input, output;
        std::vector<MotionPoint> motion;
        MotionPoint pendingMotion { 0, {} };
        StopStartEngine::State lastState = StopStartEngine::idle;
        bool hasPending = false;
    };

    /** What the plot says about the render, besides the recorded curves. */
    struct PlotDescription
    {
        juce::String title, subtitle;

        struct Marker
        {
            juce::int64 position;
            bool engage;
        };

        std::vector<Marker> markers;
        juce::int64 inputSamples = 0;
        juce::int64 totalSamples = 0;   // input plus tail
        float stopSeconds = 0.0f;       // the ramps' lengths, for the close-ups; 0: none drawn
        float startSeconds = 0.0f;
    };

    /** One label above the overview's markers: for one moment, or for several close
        together, merged ("3 moments 1.000–2.000 s"). */
    struct MarkerLabel
    {
        juce::String text;
        float x = 0.0f, width = 0.0f;
        int row = 0;   // 0 or 1: two rows, so that close labels stagger
        size_t firstMarker = 0;
        int numMarkers = 1;
    };

    /** Places the markers' labels (markers at `xs`, between `left` and `right`) so
        that no two overlap: each in the first of two rows where it fits, else merged
        into the previous moment's label. */
    std::vector<MarkerLabel> placeMarkerLabels (const std::vector<PlotDescription::Marker>& markers, const std::vector<float>& xs,
                                                double sampleRate, float left, float right,
                                                const std::function<float (const juce::String&)>& widthOf);

    /** Draws the figure: input waveform, output waveform, and read speed and gain,
        over a shared time axis, with the engage and release moments marked and a
        legend below. When the ramps are too short to see at that scale, a row of
        close-ups of the first engages and releases is added below, and the image is
        that much taller than `height`. */
    juce::Image drawPlot (const PlotRecorder&, const PlotDescription&, int width = 1600, int height = 900);
}
