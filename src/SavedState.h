#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

/*  Reading a saved state safely. A host hands back whatever bytes its project holds:
    damaged, truncated, hostile or from another plug-in. These functions take plain
    bytes and never a processor, so they can be tested and fuzzed on their own. */
namespace spinbrake::saved_state
{
    /** The first four bytes of the framework's binary XML wrapping (copyXmlToBinary),
        little-endian; the next four hold the length of the text that follows. */
    inline constexpr std::uint32_t binaryMagic = 0x21324356;

    /** True if the bytes are well-formed UTF-8: no stray continuation bytes, no
        truncated, overlong or surrogate sequences, nothing beyond U+10FFFF. */
    bool isWellFormedUtf8 (const std::uint8_t* text, size_t numBytes) noexcept;

    /** The text with every decimal exponent of more than nine significant digits
        shortened to nine nines (see the definition for why). */
    juce::String withBoundedExponents (const juce::String& text);

    /** The XML of a state written by copyXmlToBinary, or nothing if the data is not
        such a state or its text could not be parsed safely. */
    std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);

    /** The parameter tree to restore from a saved state, or an invalid tree when there
        is nothing to restore: not a state, or a root other than `type` (compared
        ignoring case). An entry whose value is not a number gets the parameter's
        current value from `currentValueOf` (given the entry's ID; nothing for IDs
        that are not parameters), since the framework would take the text as it is. */
    juce::ValueTree readParameterTree (const void* data, int sizeInBytes, const juce::Identifier& type,
                                       const std::function<std::optional<float> (const juce::String& id)>& currentValueOf);
}
