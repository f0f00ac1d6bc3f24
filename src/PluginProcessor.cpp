#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace
{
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

   #if defined (__GNUC__) || defined (__clang__)
    #define SPINBRAKE_HAS_VECTOR_EXTENSIONS 1
    // Four floats in one register, in the compilers' portable vector notation (SSE on
    // x86-64, NEON on ARM).
    typedef float Float4 __attribute__ ((vector_size (16)));

    inline Float4 load4 (const float* p) noexcept       { Float4 v; std::memcpy (&v, p, sizeof (v)); return v; }
    inline void store4 (float* p, Float4 v) noexcept    { std::memcpy (p, &v, sizeof (v)); }

    /** Rows r0..r3 in, columns c0..c3 out. */
    inline void transpose (Float4 r0, Float4 r1, Float4 r2, Float4 r3,
                           Float4& c0, Float4& c1, Float4& c2, Float4& c3) noexcept
    {
        const auto t0 = __builtin_shufflevector (r0, r1, 0, 4, 1, 5);
        const auto t1 = __builtin_shufflevector (r2, r3, 0, 4, 1, 5);
        const auto t2 = __builtin_shufflevector (r0, r1, 2, 6, 3, 7);
        const auto t3 = __builtin_shufflevector (r2, r3, 2, 6, 3, 7);
        c0 = __builtin_shufflevector (t0, t1, 0, 1, 4, 5);
        c1 = __builtin_shufflevector (t0, t1, 2, 3, 6, 7);
        c2 = __builtin_shufflevector (t2, t3, 0, 1, 4, 5);
        c3 = __builtin_shufflevector (t2, t3, 2, 3, 6, 7);
    }
   #else
    #define SPINBRAKE_HAS_VECTOR_EXTENSIONS 0
   #endif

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

    /** True if this element or one inside it names an attribute twice: not well-formed
        XML, though the framework's parser accepts it. */
    bool repeatsAnAttribute (const juce::XmlElement& element)
    {
        const auto numAttributes = element.getNumAttributes();

        for (int i = 0; i < numAttributes; ++i)
            for (int j = i + 1; j < numAttributes; ++j)
                if (element.getAttributeName (i) == element.getAttributeName (j))
                    return true;

        for (auto* child : element.getChildIterator())
            if (repeatsAnAttribute (*child))
                return true;

        return false;
    }

    /** The framework's number parser gathers a decimal exponent in an int without a
        bound, so a saved value such as "1e9991186066" overflows it (undefined
        behaviour). An exponent of more than nine significant digits lies far beyond
        what a float can hold either way, so it is shortened to nine nines, which keeps
        what the number means (infinite, or zero for a negative exponent) and can no
        longer overflow. Everything else in the text is left as it is. */
    juce::String withBoundedExponents (const juce::String& text)
    {
        constexpr int maxExponentDigits = 9;
        juce::String result;
        auto p = text.getCharPointer();
        bool changed = false;

        while (! p.isEmpty())
        {
            const auto c = p.getAndAdvance();
            result << juce::String::charToString (c);

            if (c != 'e' && c != 'E')
                continue;

            if (*p == '+' || *p == '-')
                result << juce::String::charToString (p.getAndAdvance());

            while (*p == '0')
                ++p;   // the parser skips leading zeros too

            auto digits = p;
            int numDigits = 0;

            while (p.isDigit())
                ++p, ++numDigits;

            if (numDigits > maxExponentDigits)
            {
                result << juce::String::repeatedString ("9", maxExponentDigits);
                changed = true;
            }
            else
            {
                result << (numDigits > 0 ? juce::String (digits, p) : juce::String ("0"));
            }
        }

        return changed ? result : text;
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

        // A processing instruction ("<?...?>") inside the document, followed by text,
        // makes the parser loop for ever: a project could hang the host as it loads. A
        // state has none but the XML declaration at its very start.
        size_t start = 0;

        while (start < end && (text[start] == ' ' || text[start] == '\t' || text[start] == '\r' || text[start] == '\n'))
            ++start;

        for (size_t i = start + 1; i + 1 < end; ++i)
            if (text[i] == '<' && text[i + 1] == '?')
                return {};

        auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

        // An entry that repeats its value would be restored from the first copy and
        // saved again with the last, so the next load would give another value.
        if (xml != nullptr && repeatsAnAttribute (*xml))
            return {};

        return xml;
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
    auto state = juce::ValueTree::fromXml (*xml);

    for (auto entry : state)
    {
        auto* current = parameters.getRawParameterValue (entry.getProperty ("id").toString());

        if (current == nullptr || ! entry.hasProperty ("value"))
            continue;

        const auto value = entry.getProperty ("value");

        if (value.isString())
            entry.setProperty ("value", withBoundedExponents (value.toString()), nullptr);

        if (std::isnan ((double) entry.getProperty ("value")))
            entry.setProperty ("value", current->load(), nullptr);
    }

    parameters.replaceState (state);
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

float SPINbrakeAudioProcessor::rampGain (float q) noexcept
{
    // sin (q * pi / 2) for q in 0..1 as an odd polynomial fitted to the sine: off by
    // less than 4e-9, below single precision's own rounding, and unlike a call to sin
    // it vectorises across a block. It is exactly 0 at q = 0.
    const auto q2 = q * q;
    return q * (1.5707963f + q2 * (-0.64596337f + q2 * (0.079688482f + q2 * (-0.0046722284f + q2 * 1.5082069e-4f))));
}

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

    resetEngineState();
}

void SPINbrakeAudioProcessor::resetEngineState() noexcept
{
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

    resetEngineState();
}

void SPINbrakeAudioProcessor::releaseResources()  { clearEngine(); }
void SPINbrakeAudioProcessor::reset()             { clearEngine(); }

SPINbrakeAudioProcessor::EngineSnapshot SPINbrakeAudioProcessor::getEngineSnapshot() const noexcept
{
    return { engineState, rampProgress, readPosition, writeIndex, ringLength, numEngineChannels };
}

void SPINbrakeAudioProcessor::recordIntoRings (const juce::AudioBuffer<float>& buffer, int start,
                                               int numSamples, int numChannels) noexcept
{
    // Block copies up to the end of the ring, then on from its start. A block can be
    // longer than the ring itself (a host may send more than it announced, and at very
    // low rates the ring is short): it then wraps more than once, leaving the ring
    // exactly as writing sample by sample would.
    while (numSamples > 0)
    {
        const auto count = juce::jmin (numSamples, ringLength - writeIndex);

        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::copy (ringBuffers[(size_t) ch].data() + writeIndex,
                                               buffer.getReadPointer (ch, start), count);

        start += count;
        numSamples -= count;
        writeIndex += count;

        if (writeIndex >= ringLength)
            writeIndex = 0;
    }
}

template <bool isStopping>
int SPINbrakeAudioProcessor::renderRamp (juce::AudioBuffer<float>& buffer, int numSamples, int numChannels,
                                         float progressStep) noexcept
{
    // A ramp is rendered in three passes over a chunk of samples, so that the only
    // sequential work is the two recurrences that must stay sequential: the progress,
    // accumulated in single precision, and the read position, in double precision.
    //  1. recurrences: the progress and the read position of every sample, until the
    //     ramp completes or the chunk ends (with the work that hides in the shadow
    //     of their latency: each sample's tap and fraction);
    //  2. per-sample weights (vectorised): the quarter-sine gain, the mix with the
    //     live input and the four Catmull-Rom taps, shared by the channels;
    //  3. per channel: four ring samples against those weights.
    // The chunk has been recorded into the rings before it is rendered. That is safe
    // because a sample's read never reaches beyond the slot just written: the head
    // runs at most at normal speed and starts two samples behind. Chunks are kept
    // short against the ring, so a chunk's recording never reaches the slots that
    // lagging reads (at most about six seconds behind) still need.
    constexpr int maxChunk = 128;
    const auto chunk = juce::jlimit (1, maxChunk, ringLength / 8);
    const auto length = (double) ringLength;

    float progress[maxChunk], fraction[maxChunk], dryWeight[maxChunk];
    float w0[maxChunk], w1[maxChunk], w2[maxChunk], w3[maxChunk];
    int tap[maxChunk];

    const auto shape = [] (float progressNow) noexcept { return isStopping ? clamp01 (1.0f - progressNow) : clamp01 (progressNow); };

    int done = 0;

    while (done < numSamples && engineState == (isStopping ? stopping : starting))
    {
        const auto todo = juce::jmin (chunk, numSamples - done);
        recordIntoRings (buffer, done, todo, numChannels);

        // Pass 1: the recurrences.
        int m = 0;
        auto p = rampProgress;
        auto position = readPosition;

        const auto advance = [&] (auto checked) noexcept
        {
            const auto q = shape (p);
            const auto i = (int) position;

            progress[m] = p;
            tap[m] = i;
            fraction[m] = (float) (position - i);

            position += (double) (isStopping ? stopSpeed (q) : startSpeed (q));
            p += progressStep;
            ++m;

            if constexpr (decltype (checked)::value)
            {
                if (position >= length)
                    position -= length;

                if (p >= 1.0f)
                {
                    engineState = isStopping ? stopped : idle;
                    p = isStopping ? 1.0f : 0.0f;
                    return false;
                }
            }

            return true;
        };

        // The head moves at most one sample per sample, and the progress by one step
        // (give or take its rounding): most chunks can neither wrap nor complete, and
        // run without testing for either.
        if (position + todo + 1.0 < length && p + (float) todo * progressStep + 1.0e-3f < 1.0f)
        {
            while (m < todo)
                advance (std::false_type{});
        }
        else
        {
            while (m < todo && advance (std::true_type{})) {}
        }

        rampProgress = p;
        readPosition = position;

        // Pass 2: weights. Stopping: dry * (1 - U) + wet * U, where U grows with the
        // time since the stop began; starting: wet * (1 - S) + dry * S, where S grows
        // over the last tenth. Both grow with the progress, so a chunk whose first
        // sample already has U = 1, or whose last still has S = 0, mixes nothing in.
        const auto mixOf = [this, shape] (float progressNow) noexcept
        {
            return std::min (std::max (isStopping ? stopTimeSeconds * progressNow / wetFadeInSeconds
                                                  : (shape (progressNow) - 0.9f) * 10.0f, 0.0f), 1.0f);
        };

        const auto weigh = [&] (auto constantMix) noexcept
        {
            for (int j = 0; j < m; ++j)
            {
                const auto q = shape (progress[j]);
                const auto mix = decltype (constantMix)::value ? (isStopping ? 1.0f : 0.0f) : mixOf (progress[j]);
                const auto wetShare = (isStopping ? mix : 1.0f - mix) * rampGain (q);
                dryWeight[j] = isStopping ? 1.0f - mix : mix;

                const auto t = fraction[j];
                const auto t2 = t * t, t3 = t2 * t;
                w0[j] = wetShare * (-0.5f * t3 + t2 - 0.5f * t);
                w1[j] = wetShare * (1.5f * t3 - 2.5f * t2 + 1.0f);
                w2[j] = wetShare * (-1.5f * t3 + 2.0f * t2 + 0.5f * t);
                w3[j] = wetShare * (0.5f * t3 - 0.5f * t2);
            }
        };

        if (isStopping ? mixOf (progress[0]) >= 1.0f : mixOf (progress[m - 1]) <= 0.0f)
            weigh (std::true_type{});
        else
            weigh (std::false_type{});

        // Pass 3: the taps. Away from the ring's ends a sample's four taps are
        // contiguous; near them each index wraps on its own.
        const auto taps = [&] (const float* ring, int j) noexcept
        {
            const auto i = tap[j];

            if (i >= 1 && i + 2 < ringLength)
            {
                const auto* r = ring + i - 1;
                return w0[j] * r[0] + w1[j] * r[1] + w2[j] * r[2] + w3[j] * r[3];
            }

            return w0[j] * ring[i >= 1 ? i - 1 : i - 1 + ringLength]
                 + w1[j] * ring[i]
                 + w2[j] * ring[i + 1 < ringLength ? i + 1 : i + 1 - ringLength]
                 + w3[j] * ring[i + 2 < ringLength ? i + 2 : i + 2 - ringLength];
        };

        int j = 0;

       #if SPINBRAKE_HAS_VECTOR_EXTENSIONS
        // Four samples at a time: each sample's taps are one unaligned load; a 4 x 4
        // transpose turns them into one vector per tap, which meets the weights in the
        // same order of operations as the scalar sum, so the result is the same.
        for (; j + 4 <= m; j += 4)
        {
            const auto* t = tap + j;
            if (juce::jmin (t[0], t[1], t[2], t[3]) < 1 || juce::jmax (t[0], t[1], t[2], t[3]) + 2 >= ringLength)
                break;

            const auto W0 = load4 (w0 + j), W1 = load4 (w1 + j), W2 = load4 (w2 + j), W3 = load4 (w3 + j);
            const auto D = load4 (dryWeight + j);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto* ring = ringBuffers[(size_t) ch].data() - 1;
                auto* out = buffer.getWritePointer (ch, done + j);
                Float4 c0, c1, c2, c3;
                transpose (load4 (ring + t[0]), load4 (ring + t[1]), load4 (ring + t[2]), load4 (ring + t[3]), c0, c1, c2, c3);
                store4 (out, D * load4 (out) + (W0 * c0 + W1 * c1 + W2 * c2 + W3 * c3));
            }
        }
       #endif

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* ring = ringBuffers[(size_t) ch].data();
            auto* out = buffer.getWritePointer (ch, done);

            for (int k = j; k < m; ++k)
                out[k] = dryWeight[k] * out[k] + taps (ring, k);
        }

        done += m;

        // A ramp that completed part-way through the chunk leaves the rest of the chunk
        // recorded already: it runs here, in the state the ramp completed into (silence
        // after a stop, the untouched input after a start), so that no sample is
        // recorded twice.
        if (m < todo)
        {
            if (isStopping)
                for (int ch = 0; ch < numChannels; ++ch)
                    juce::FloatVectorOperations::clear (buffer.getWritePointer (ch, done), todo - m);

            done += todo - m;
        }
    }

    return done;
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
    const auto step = 1.0f / juce::jmax ((engineState == starting ? startTimeSeconds : stopTimeSeconds) * fs, 1.0f);

    // A ramp may complete part-way through the block; the rest of the block then runs
    // in the state it completed into.
    auto done = 0;
    if (engineState == stopping)
        done = renderRamp<true> (buffer, numSamples, n, step);
    else if (engineState == starting)
        done = renderRamp<false> (buffer, numSamples, n, step);

    if (done < numSamples)
    {
        recordIntoRings (buffer, done, numSamples - done, n);

        if (engineState == stopped)
            for (int ch = 0; ch < n; ++ch)
                juce::FloatVectorOperations::clear (buffer.getWritePointer (ch, done), numSamples - done);
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SPINbrakeAudioProcessor();
}
