#pragma once

#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

/*  The parameters as a processor holds them: the layout that registers them with the
    framework's parameter state, and a setter in their own units. The constants they
    are built from are in Parameters.h. */
namespace spinbrake::parameters
{
    /** The layout the parameter state is built from, in the order hosts list it. */
    juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    /** Sets a parameter in its own units (seconds, or 0 and 1 for the transport) and
        tells the host, as automation or a control would. Values are held to the
        parameter's range and steps. */
    void setValue (juce::AudioProcessorValueTreeState& state, const juce::String& id, float value);
}
