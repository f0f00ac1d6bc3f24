#include "SavedState.h"

#include <cmath>

// Saved state is read by the framework's XML parser, which in some framework versions
// reads past the end of its input when that input is not valid UTF-8, loops for ever
// on some processing instructions, and overflows on long exponents. So a state is only
// handed to the parser after its text has been checked.

namespace spinbrake::saved_state
{
    namespace
    {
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
    }

    bool isWellFormedUtf8 (const std::uint8_t* text, size_t numBytes) noexcept
    {
        size_t i = 0;

        while (i < numBytes)
        {
            const auto lead = text[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            size_t length = 0;
            std::uint32_t lowest = 0, codePoint = 0;

            // clang-format off
            if      ((lead & 0xe0) == 0xc0) { length = 2; lowest = 0x80;    codePoint = lead & 0x1fu; }
            else if ((lead & 0xf0) == 0xe0) { length = 3; lowest = 0x800;   codePoint = lead & 0x0fu; }
            else if ((lead & 0xf8) == 0xf0) { length = 4; lowest = 0x10000; codePoint = lead & 0x07u; }
            else return false;
            // clang-format on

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

    std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes)
    {
        // A parameter state holds a handful of elements; a text that opens thousands
        // is not one of ours and could drive the recursive parser out of stack.
        constexpr int maxElementOpenings = 1000;

        if (data == nullptr || sizeInBytes <= 8)
            return {};

        const auto* bytes = static_cast<const std::uint8_t*> (data);

        if (juce::ByteOrder::littleEndianInt (bytes) != binaryMagic)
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

        while (end > 0 && (text[end - 1] == 0 || text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n'))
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

    juce::ValueTree readParameterTree (const void* data, int sizeInBytes, const juce::Identifier& type,
                                       const std::function<std::optional<float> (const juce::String& id)>& currentValueOf)
    {
        const auto xml = readXml (data, sizeInBytes);

        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (type.toString()))
            return {};

        auto state = juce::ValueTree::fromXml (*xml);

        for (auto entry : state)
        {
            const auto current = currentValueOf (entry.getProperty ("id").toString());

            if (! current.has_value() || ! entry.hasProperty ("value"))
                continue;

            const auto value = entry.getProperty ("value");

            if (value.isString())
                entry.setProperty ("value", withBoundedExponents (value.toString()), nullptr);

            if (std::isnan ((double) entry.getProperty ("value")))
                entry.setProperty ("value", *current, nullptr);
        }

        return state;
    }
}
