/*
 * Implements the processor that a host loads. The constructor fixes the stereo buses and builds
 * the parameter state, then caches pointers to three atomic parameter values that processBlock
 * reads on every block. prepareToPlay sizes the engine before any block is processed, and
 * releaseResources and reset clear it. Saved state is written as binary-wrapped XML and read back
 * through spinbrake::saved_state, which turns away damaged or foreign data before anything is
 * replaced.
 */
#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "ParameterLayout.h"
#include "SavedState.h"

namespace params = spinbrake::parameters;

//==============================================================================
// clang-format off
SPINbrakeAudioProcessor::SPINbrakeAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput  ("Input",  juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier (params::stateType), params::createLayout()),
      stopTimeValue  (parameters.getRawParameterValue (params::stopTime)),
      startTimeValue (parameters.getRawParameterValue (params::startTime)),
      transportValue (parameters.getRawParameterValue (params::transport))
// clang-format on
{
    // getRawParameterValue returns null for an ID that is not in the layout, and processBlock
    // dereferences these pointers without checking, so every ID used here must exist in
    // createLayout.
    jassert (stopTimeValue != nullptr && startTimeValue != nullptr && transportValue != nullptr);
}

SPINbrakeAudioProcessor::~SPINbrakeAudioProcessor()
{
    // The framework's LV2 wrapper deletes the processor on whatever thread the host
    // frees the plug-in from, while the wrapper's own message thread goes on running
    // timers, the parameter state's among them. Holding the message manager's lock
    // until the last member is destroyed keeps such a callback from running while the
    // parameter state is taken apart. (The VST3 wrapper takes the same lock itself.)
    if (wrapperType == wrapperType_LV2)
        if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
            if (! messageManager->currentThreadHasLockedMessageManager())
                destructionLock = std::make_unique<juce::MessageManagerLock>();
}

//==============================================================================
// clang-format off
const juce::String SPINbrakeAudioProcessor::getName() const   { return JucePlugin_Name; }
bool SPINbrakeAudioProcessor::acceptsMidi() const              { return false; }
bool SPINbrakeAudioProcessor::producesMidi() const             { return false; }
bool SPINbrakeAudioProcessor::isMidiEffect() const             { return false; }
// Tells the host that output may go on for up to eight seconds after the input stops.
double SPINbrakeAudioProcessor::getTailLengthSeconds() const   { return 8.0; }

// A single program with a fixed empty name; selecting or renaming programs does nothing.
int SPINbrakeAudioProcessor::getNumPrograms()                               { return 1; }
int SPINbrakeAudioProcessor::getCurrentProgram()                            { return 0; }
void SPINbrakeAudioProcessor::setCurrentProgram (int)                       {}
const juce::String SPINbrakeAudioProcessor::getProgramName (int)            { return {}; }
void SPINbrakeAudioProcessor::changeProgramName (int, const juce::String&)  {}
// clang-format on

bool SPINbrakeAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* SPINbrakeAudioProcessor::createEditor()
{
    // Each call makes a new editor, and the caller takes ownership of it.
    return new SPINbrakeAudioProcessorEditor (*this);
}

//==============================================================================
bool SPINbrakeAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto stereo = juce::AudioChannelSet::stereo();

    // An empty bus list counts as disabled, and disabled never equals stereo, so only a stereo
    // input with a stereo output passes; mono to stereo, for example, is rejected.
    const auto input = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                    : layouts.getMainInputChannelSet();
    if (input != stereo)
        return false;

    const auto output = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                      : layouts.getMainOutputChannelSet();
    return output == stereo;
}

//==============================================================================
void SPINbrakeAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState returns a copy of the tree, so the XML is a snapshot; if the tree is invalid or
    // has no XML form, destData is left untouched.
    const auto state = parameters.copyState();

    if (state.isValid())
        if (auto xml = state.createXml())
            copyXmlToBinary (*xml, destData);
}

void SPINbrakeAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Gives the live value for a known parameter ID and nothing for any other ID;
    // readParameterTree puts this value in place of a saved value that reads as NaN.
    const auto currentValue = [this] (const juce::String& id) -> std::optional<float> {
        if (auto* current = parameters.getRawParameterValue (id))
            return current->load();

        return std::nullopt;
    };

    // The root must carry the state's own type, compared ignoring case, or nothing is restored.
    const auto state = spinbrake::saved_state::readParameterTree (data, sizeInBytes, parameters.state.getType(), currentValue);

    // Rejected data leaves every parameter as it was rather than resetting it.
    if (state.isValid())
        parameters.replaceState (state);
}

//==============================================================================
void SPINbrakeAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // The engine is sized by the output channel count, which isBusesLayoutSupported holds to two.
    engine.prepare (sampleRate, getTotalNumOutputChannels());
}

// clang-format off
void SPINbrakeAudioProcessor::releaseResources()  { engine.clear(); }
// Both paths discard whatever the engine holds, so playback starts again from a clean state.
void SPINbrakeAudioProcessor::reset()             { engine.clear(); }
// clang-format on

void SPINbrakeAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    // Clears only the output channels that have no matching input; with two in and two out, ch
    // starts at 2 and the loop does not run.
    for (auto ch = getTotalNumInputChannels(); ch < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, numSamples);

    // Each value is loaded once per block with relaxed ordering, so a change made during a block
    // takes effect from the next one.
    engine.process (buffer, { params::sanitisedDuration (stopTimeValue->load (std::memory_order_relaxed), params::stopTimeRange),
                              params::sanitisedDuration (startTimeValue->load (std::memory_order_relaxed), params::startTimeRange),
                              params::isOn (transportValue->load (std::memory_order_relaxed)) });
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The entry point the plug-in wrapper calls to make a processor; the caller owns the result.
    return new SPINbrakeAudioProcessor();
}
