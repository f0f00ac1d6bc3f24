/*
 * Builds the processor's parameter layout, with two float times and a boolean transport, each
 * under a versioned ID. It also sets a parameter from a value in its own units: setValue maps the
 * value through the parameter's convertTo0to1 before setValueNotifyingHost, so callers pass
 * seconds, not normalised values.
 */
#include "ParameterLayout.h"

namespace spinbrake::parameters
{
    juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { stopTime, versionHint }, stopTimeName,
                                                                 stopTimeRange.normalisable(), stopTimeRange.defaultValue));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { startTime, versionHint }, startTimeName,
                                                                 startTimeRange.normalisable(), startTimeRange.defaultValue));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { transport, versionHint }, transportName, false));
        return layout;
    }

    void setValue (juce::AudioProcessorValueTreeState& state, const juce::String& id, float value)
    {
        auto* parameter = state.getParameter (id);
        // An unknown ID trips the assertion in debug builds; in release builds the call does
        // nothing.
        jassert (parameter != nullptr);

        if (parameter != nullptr)
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}
