#pragma once

#include "RenderPlan.h"

#include <functional>
#include <optional>

namespace spinbrake::render
{
    /** Ways for the caller to follow and stop a render. */
    struct RenderHooks
    {
        /** Polled between blocks; returning true abandons the render (nothing is written). */
        std::function<bool()> shouldStop;

        /** Called as the input is consumed: seconds of audio done, of the input's total. */
        std::function<void (double secondsDone, double secondsTotal)> progress;
    };

    /** What a render did to the audio, as it went; what it was to do is its plan. */
    struct RenderReport
    {
        // Integer formats hold -1 to +1; what lies beyond is clipped, and counted here.
        juce::int64 clippedSamples = 0;   // individual samples of any channel
        juce::int64 writtenSamples = 0;   // frames times channels
        float peak = 0.0f;                // largest magnitude written, before clipping

        // Input samples that are not numbers (NaN) or infinite: they reach the output.
        juce::int64 nonFiniteSamples = 0;
        juce::int64 firstNonFinite = -1;   // the frame of the first, or -1

        juce::int64 outputSamples = 0;   // input plus tail

        // Toggles that turned a running ramp around, which clicks: one line each.
        juce::StringArray reversals;

        bool outputPartlySent = false;   // interrupted while a stream output was being sent
    };

    struct RenderResult
    {
        std::optional<Problem> problem;
        bool interrupted = false;
        RenderPlan plan;
        RenderReport report;

        bool succeeded() const noexcept { return ! problem.has_value() && ! interrupted; }
    };

    /** Runs the SPINbrake processor over the input (or the demo signal) as the plan says
        and writes the output, and the plot if asked for. Either every requested file is
        written completely, or none is touched: on a problem or an interruption the
        staged files are dropped and existing files keep their contents.

        Needs a running framework (juce::ScopedJuceInitialiser_GUI): the parameter state
        uses the message thread's timers, and the plot needs fonts. */
    RenderResult runRender (const Options& options, const RenderHooks& hooks = {});

    /** One line describing a finished render. */
    juce::String describe (const RenderPlan& plan, const RenderReport& report);

    /** Lines about what changed the audio or its format beyond the effect: clipping
        (how much, and how to keep it), samples that are not numbers, an encoding the
        output cannot keep, the input's own faults. Warnings are shown even when asked
        to be quiet, notes not. */
    struct Remarks
    {
        juce::StringArray warnings, notes;
    };

    Remarks remarksOn (const RenderPlan& plan, const RenderReport& report);
}
