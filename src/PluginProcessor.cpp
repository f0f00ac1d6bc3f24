#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>
#include <cstdint>
#include <new>

namespace
{
    constexpr float halfPi = 1.5707964f;        // pi / 2 in single precision
    constexpr float wetFadeInSeconds = 0.003f;  // the replay fades in over the first 3 ms of a stop
    constexpr float ringSeconds = 8.0f;

    struct DurationRange { float shortest, longest, defaultValue; };
    constexpr DurationRange stopTimeRange  { 0.08f, 4.0f, 0.75f };
    constexpr DurationRange startTimeRange { 0.04f, 2.0f, 0.3f };

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
    {
        // A skew of 0.45 gives the short durations more of a control's travel.
        auto durationRange = [] (DurationRange range)
        {
            return juce::NormalisableRange<float> (range.shortest, range.longest, 0.01f, 0.45f, false);
        };

        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "stopTime", 1 },
                                                                 "Stop Speed", durationRange (stopTimeRange), stopTimeRange.defaultValue));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "startTime", 1 },
                                                                 "Start Speed", durationRange (startTimeRange), startTimeRange.defaultValue));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "transport", 1 },
                                                                "Start / Stop", false));
        return layout;
    }

    /** A host can push any float into a parameter, NaN included. A duration outside
        the parameter's range would break the ramp arithmetic (a NaN read position has
        no ring slot), so it is held to the range; NaN falls back to the default. */
    inline float sanitisedDuration (float seconds, DurationRange range) noexcept
    {
        if (std::isnan (seconds))
            return range.defaultValue;

        return juce::jlimit (range.shortest, range.longest, seconds);
    }

    inline float clamp01 (float x) noexcept
    {
        return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    }

    //==============================================================================
    // Saved state is read by the framework's XML parser, which in some framework
    // versions reads past the end of its input when that input is not valid UTF-8.
    // So a state is only handed to the parser after its text has been checked.

    /** True if the bytes are well-formed UTF-8: no stray continuation bytes, no
        truncated, overlong or surrogate sequences, nothing beyond U+10FFFF. */
    bool isWellFormedUtf8 (const std::uint8_t* text, size_t numBytes) noexcept
    {
        size_t i = 0;

        while (i < numBytes)
        {
            const auto lead = text[i];

            if (lead < 0x80) { ++i; continue; }

            size_t length = 0;
            std::uint32_t lowest = 0, codePoint = 0;

            if      ((lead & 0xe0) == 0xc0) { length = 2; lowest = 0x80;    codePoint = lead & 0x1fu; }
            else if ((lead & 0xf0) == 0xe0) { length = 3; lowest = 0x800;   codePoint = lead & 0x0fu; }
            else if ((lead & 0xf8) == 0xf0) { length = 4; lowest = 0x10000; codePoint = lead & 0x07u; }
            else return false;

            if (numBytes - i < length)
                return false;

            for (size_t k = 1; k < length; ++k)
            {
                const auto next = text[i + k];

                if ((next & 0xc0) != 0x80)
                    return false;

                codePoint = (codePoint << 6) | (next & 0x3fu);
            }

            if (codePoint < lowest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
                return false;

            i += length;
        }

        return true;
    }

    /** Reads the XML of a state written by AudioProcessor::copyXmlToBinary, or nothing
        if the data is not such a state or its text could not be parsed safely. */
    std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
    {
        // A parameter state holds a handful of elements; a text that opens thousands
        // is not one of ours and could drive the recursive parser out of stack.
        constexpr int maxElementOpenings = 1000;
        constexpr std::uint32_t magicXmlNumber = 0x21324356;

        if (data == nullptr || sizeInBytes <= 8)
            return {};

        const auto* bytes = static_cast<const std::uint8_t*> (data);

        if (juce::ByteOrder::littleEndianInt (bytes) != magicXmlNumber)
            return {};

        const auto declaredLength = (std::int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);

        if (declaredLength <= 0)
            return {};

        const auto textLength = (size_t) juce::jmin (sizeInBytes - 8, declaredLength);
        const auto* text = bytes + 8;

        if (! isWellFormedUtf8 (text, textLength))
            return {};

        int openings = 0;

        for (size_t i = 0; i < textLength; ++i)
            if (text[i] == '<' && ++openings > maxElementOpenings)
                return {};

        // The parser reads a text that was cut short inside the root's opening tag
        // ("...<PARAMETERS") as a complete, empty element, and restoring that would
        // reset every parameter. A whole document ends with '>', followed by nothing
        // but white space.
        auto end = textLength;

        while (end > 0 && (text[end - 1] == 0 || text[end - 1] == ' ' || text[end - 1] == '\t'
                             || text[end - 1] == '\r' || text[end - 1] == '\n'))
            --end;

        if (end == 0 || text[end - 1] != '>')
            return {};

        return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    }
}

//==============================================================================
SPINbrakeAudioProcessor::SPINbrakeAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput  ("Input",  juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout()),
      stopTimeValue  (parameters.getRawParameterValue ("stopTime")),
      startTimeValue (parameters.getRawParameterValue ("startTime")),
      transportValue (parameters.getRawParameterValue ("transport"))
{
    jassert (stopTimeValue != nullptr && startTimeValue != nullptr && transportValue != nullptr);
}

SPINbrakeAudioProcessor::~SPINbrakeAudioProcessor() = default;

//==============================================================================
const juce::String SPINbrakeAudioProcessor::getName() const   { return "SPINbrake"; }
bool SPINbrakeAudioProcessor::acceptsMidi() const              { return false; }
bool SPINbrakeAudioProcessor::producesMidi() const             { return false; }
bool SPINbrakeAudioProcessor::isMidiEffect() const             { return false; }
double SPINbrakeAudioProcessor::getTailLengthSeconds() const   { return 8.0; }

int SPINbrakeAudioProcessor::getNumPrograms()                               { return 1; }
int SPINbrakeAudioProcessor::getCurrentProgram()                            { return 0; }
void SPINbrakeAudioProcessor::setCurrentProgram (int)                       {}
const juce::String SPINbrakeAudioProcessor::getProgramName (int)            { return {}; }
void SPINbrakeAudioProcessor::changeProgramName (int, const juce::String&)  {}

bool SPINbrakeAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* SPINbrakeAudioProcessor::createEditor()
{
    return new SPINbrakeAudioProcessorEditor (*this);
}

//==============================================================================
bool SPINbrakeAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto stereo = juce::AudioChannelSet::stereo();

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
    const auto state = parameters.copyState();

    if (state.isValid())
        if (auto xml = state.createXml())
            copyXmlToBinary (*xml, destData);
}

void SPINbrakeAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);

    if (xml == nullptr)
        return;

    if (! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    // An entry whose value is not a number would pass through the framework's range
    // conversion unchanged and become the parameter's value; it keeps the parameter's
    // current value instead.
    for (auto* entry : xml->getChildIterator())
        if (auto* current = parameters.getRawParameterValue (entry->getStringAttribute ("id")))
            if (std::isnan (entry->getDoubleAttribute ("value", 0.0)))
                entry->setAttribute ("value", (double) current->load());

    parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

//==============================================================================
// The engine
//==============================================================================
int SPINbrakeAudioProcessor::ringLengthForSampleRate (double sampleRate) noexcept
{
    const auto fs = sampleRate > 1.0 ? sampleRate : 1.0;   // also turns NaN into 1

    if (! (fs <= maxEngineSampleRate))
        return 0;

    return juce::jmax (16, (int) std::ceil (fs * (double) ringSeconds));
}

float SPINbrakeAudioProcessor::rampGain (float q) noexcept    { return std::sin (q * halfPi); }
float SPINbrakeAudioProcessor::stopSpeed (float q) noexcept   { return q * q; }
float SPINbrakeAudioProcessor::startSpeed (float q) noexcept  { return (3.0f - 2.0f * q) * q * q; }

void SPINbrakeAudioProcessor::prepareToPlay (double sampleRate, int)
{
    const auto fs = sampleRate > 1.0 ? sampleRate : 1.0;
    const auto length = ringLengthForSampleRate (fs);

    currentSampleRate = fs;
    numEngineChannels = getTotalNumOutputChannels() >= 2 ? 2 : 1;
    ringLength = 0;

    try
    {
        for (auto& ring : ringBuffers)
            ring.assign ((size_t) length, 0.0f);

        ringLength = length;
    }
    catch (const std::bad_alloc&)
    {
        // Without its rings the engine cannot run; it then passes the audio through
        // rather than take the host down.
        for (auto& ring : ringBuffers)
            std::vector<float>().swap (ring);
    }

    writeIndex = 0;
    readPosition = 0.0;
    rampProgress = 0.0f;
    lastTransportOn = false;
    engineState = idle;
}

void SPINbrakeAudioProcessor::clearEngine() noexcept
{
    for (auto& ring : ringBuffers)
        std::fill (ring.begin(), ring.end(), 0.0f);

    writeIndex = 0;
    readPosition = 0.0;
    rampProgress = 0.0f;
    lastTransportOn = false;
    engineState = idle;
}

void SPINbrakeAudioProcessor::releaseResources()  { clearEngine(); }
void SPINbrakeAudioProcessor::reset()             { clearEngine(); }

SPINbrakeAudioProcessor::EngineSnapshot SPINbrakeAudioProcessor::getEngineSnapshot() const noexcept
{
    return { engineState, rampProgress, readPosition, writeIndex, ringLength, numEngineChannels };
}

float SPINbrakeAudioProcessor::readRing (const float* ring, double position) const noexcept
{
    auto pos = position;

    while (pos < 0.0)                pos += ringLength;
    while (pos >= (double) ringLength) pos -= ringLength;

    const auto i = (int) pos;
    const auto t = (float) (pos - i);

    const auto wrap = [this] (int index) { return index < 0 ? index + ringLength
                                                            : (index >= ringLength ? index - ringLength : index); };

    const auto r0 = ring[wrap (i - 1)];
    const auto r1 = ring[i];
    const auto r2 = ring[wrap (i + 1)];
    const auto r3 = ring[wrap (i + 2)];

    const auto k3 = -0.5f * r0 + 1.5f * r1 - 1.5f * r2 + 0.5f * r3;
    const auto k2 = r0 - 2.5f * r1 + 2.0f * r2 - 0.5f * r3;
    const auto k1 = -0.5f * r0 + 0.5f * r2;

    return ((k3 * t + k2) * t + k1) * t + r1;
}

void SPINbrakeAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    for (auto ch = getTotalNumInputChannels(); ch < juce::jmin (getTotalNumOutputChannels(), numChannels); ++ch)
        buffer.clear (ch, 0, numSamples);

    stopTimeSeconds  = sanitisedDuration (stopTimeValue->load (std::memory_order_relaxed), stopTimeRange);
    startTimeSeconds = sanitisedDuration (startTimeValue->load (std::memory_order_relaxed), startTimeRange);
    const auto transportOn = transportValue->load (std::memory_order_relaxed) > 0.5f;

    if (ringLength <= 0 || numSamples <= 0)
        return;

    if (transportOn != lastTransportOn)
    {
        const auto anchor = (double) ((writeIndex + ringLength - 2) % ringLength);

        if (transportOn)
        {
            engineState = stopping;
            readPosition = anchor;
        }
        else
        {
            if (engineState == stopped)
                readPosition = anchor;

            engineState = starting;
        }

        rampProgress = 0.0f;
        lastTransportOn = transportOn;
    }

    const auto n = juce::jmin (numChannels, numEngineChannels);
    const auto fs = (float) currentSampleRate;
    const auto stopStep  = 1.0f / juce::jmax (stopTimeSeconds * fs, 1.0f);
    const auto startStep = 1.0f / juce::jmax (startTimeSeconds * fs, 1.0f);

    std::array<float*, 2> channel {};
    for (int ch = 0; ch < n; ++ch)
        channel[(size_t) ch] = buffer.getWritePointer (ch);

    for (int k = 0; k < numSamples; ++k)
    {
        for (int ch = 0; ch < n; ++ch)
            ringBuffers[(size_t) ch][(size_t) writeIndex] = channel[(size_t) ch][k];

        if (engineState == stopping || engineState == starting)
        {
            const auto isStopping = engineState == stopping;
            const auto p = rampProgress;
            const auto q = isStopping ? clamp01 (1.0f - p) : clamp01 (p);
            const auto gain = rampGain (q);
            const auto speed = isStopping ? stopSpeed (q) : startSpeed (q);

            // Stopping: the replay fades in over the first 3 ms (the first sample is the
            // dry input exactly). Starting: the last tenth cross-fades to the live input.
            const auto mix = isStopping ? clamp01 (stopTimeSeconds * p / wetFadeInSeconds)
                                        : clamp01 ((q - 0.9f) * 10.0f);

            for (int ch = 0; ch < n; ++ch)
            {
                auto* out = channel[(size_t) ch];
                const auto dry = out[k];
                const auto wet = readRing (ringBuffers[(size_t) ch].data(), readPosition) * gain;

                out[k] = isStopping ? dry * (1.0f - mix) + wet * mix
                                    : wet * (1.0f - mix) + dry * mix;
            }

            readPosition += (double) speed;
            if (readPosition >= (double) ringLength)
                readPosition -= (double) ringLength;

            rampProgress = p + (isStopping ? stopStep : startStep);

            if (rampProgress >= 1.0f)
            {
                engineState = isStopping ? stopped : idle;
                rampProgress = isStopping ? 1.0f : 0.0f;
            }
        }
        else if (engineState == stopped)
        {
            for (int ch = 0; ch < n; ++ch)
                channel[(size_t) ch][k] = 0.0f;
        }

        if (++writeIndex >= ringLength)
            writeIndex = 0;
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SPINbrakeAudioProcessor();
}
