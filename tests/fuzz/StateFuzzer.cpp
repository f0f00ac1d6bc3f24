#include "ProcessorRig.h"
#include "FuzzSupport.h"
#include "SavedState.h"

#include <cstdint>
#include <cstring>
#include <vector>

/*  setStateInformation with arbitrary bytes, as a damaged or hostile project file
    would hand them over. After every input: each parameter is finite and inside its
    range, and the state the processor then saves restores to exactly itself.

    A custom mutator keeps most inputs inside the binary-XML wrapper the processor
    writes (magic number, declared length, text), so that mutations reach the XML and
    the parameter entries rather than dying at the header; it also produces wrappers
    whose declared length is short, long or negative. */

extern "C" size_t LLVMFuzzerMutate (uint8_t* data, size_t size, size_t maxSize);

namespace
{
    constexpr auto magic = spinbrake::saved_state::binaryMagic;

    SPINbrakeAudioProcessor* processor = nullptr;
    SPINbrakeAudioProcessor* mirror = nullptr;

    void startFramework()
    {
        // Kept for the whole process, as in a host: the parameter state uses a timer
        // and an async updater.
        static juce::ScopedJuceInitialiser_GUI* framework = new juce::ScopedJuceInitialiser_GUI();
        (void) framework;
    }

    /** Every parameter finite and inside its range, as the engine reads it and as the
        host sees it. */
    void requireSaneParameters (SPINbrakeAudioProcessor& p)
    {
        for (auto* parameter : p.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            fuzz_support::require (ranged != nullptr, "a parameter is not ranged");

            const auto normalised = ranged->getValue();
            const auto raw = p.parameters.getRawParameterValue (ranged->getParameterID())->load();
            const auto& range = ranged->getNormalisableRange();

            fuzz_support::require (normalised >= 0.0f && normalised <= 1.0f, "a normalised value is outside 0..1 or not a number");
            fuzz_support::require (raw >= range.start && raw <= range.end, "a parameter value is outside its range or not a number");
        }
    }

    void setKnownValues (SPINbrakeAudioProcessor& p)
    {
        rigs::setValues (p, { 2.5f, 0.12f, 1.0f });
    }

    std::uint32_t readLittleEndian (const uint8_t* p)
    {
        return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
    }

    void writeLittleEndian (uint8_t* p, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = (uint8_t) (v >> (8 * i));
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    startFramework();
    processor = new SPINbrakeAudioProcessor();
    mirror = new SPINbrakeAudioProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return -1;

    auto& p = *processor;
    setKnownValues (p);

    // libFuzzer's buffer is exactly `size` bytes, so any read past it is caught.
    p.setStateInformation (data, (int) size);
    requireSaneParameters (p);

    // Whatever was accepted saves and restores to itself.
    juce::MemoryBlock saved, savedAgain;
    p.getStateInformation (saved);
    setKnownValues (*mirror);
    mirror->setStateInformation (saved.getData(), (int) saved.getSize());
    requireSaneParameters (*mirror);
    mirror->getStateInformation (savedAgain);
    fuzz_support::require (saved == savedAgain, "a saved state does not restore to itself");

    for (int i = 0; i < 3; ++i)
        fuzz_support::require (p.getParameters()[i]->getValue() == mirror->getParameters()[i]->getValue(),
                               "a restored value differs from the saved one");

    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator (uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    // Mostly: mutate the text inside a well-formed wrapper. Sometimes: the raw bytes.
    if (seed % 4 == 0 || size < 8 || readLittleEndian (data) != magic || maxSize <= 16)
        return LLVMFuzzerMutate (data, size, maxSize);

    std::vector<uint8_t> text (data + 8, data + size);
    if (! text.empty() && text.back() == 0)
        text.pop_back();

    const auto currentLength = juce::jmin (text.size(), maxSize - 9);
    text.resize (maxSize - 9);
    const auto textSize = LLVMFuzzerMutate (text.data(), currentLength, text.size());

    const auto lengthKind = (seed / 4) % 8;
    std::uint32_t declared = (std::uint32_t) textSize;
    if (lengthKind == 5) declared = (std::uint32_t) textSize / 2;         // shorter than the text
    if (lengthKind == 6) declared = (std::uint32_t) textSize + 1000;      // longer than the data
    if (lengthKind == 7) declared = 0x80000000u | (std::uint32_t) seed;   // negative

    writeLittleEndian (data, magic);
    writeLittleEndian (data + 4, declared);
    std::memcpy (data + 8, text.data(), textSize);
    data[8 + textSize] = 0;
    return 9 + textSize;
}
