#pragma once

#include "SavedState.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/*  Saved states built byte by byte, as copyXmlToBinary writes them (a magic number, the
    text's length, the text and a terminating zero), or damaged on purpose. */
namespace state_blob
{
    /** A state for any bytes of text, with the length it declares (that of the text when
        negative) and optionally without the terminating zero. */
    inline juce::MemoryBlock wrap (const void* text, size_t numBytes, int declaredLength = -1, bool terminated = true)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt ((int) spinbrake::saved_state::binaryMagic);
        out.writeInt (declaredLength >= 0 ? declaredLength : (int) numBytes);
        out.write (text, numBytes);

        if (terminated)
            out.writeByte (0);

        return block;
    }

    inline juce::MemoryBlock wrap (const std::string& text, int declaredLength = -1)
    {
        return wrap (text.data(), text.size(), declaredLength);
    }

    inline juce::MemoryBlock wrap (const char* text)
    {
        return wrap (std::string (text));
    }

    inline juce::MemoryBlock wrap (const juce::String& text)
    {
        return wrap (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    /** Raw bytes, not terminated: what a file cut off or a hostile project holds. */
    inline juce::MemoryBlock wrapBytes (const std::vector<unsigned char>& text, int declaredLength = -1)
    {
        return wrap (text.data(), text.size(), declaredLength, false);
    }

    /** One parameter entry of a state's text. */
    inline std::string entry (const std::string& id, const std::string& value)
    {
        return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
    }
}
