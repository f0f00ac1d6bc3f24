#include "../TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace testing_helpers;

/*  A project file can be damaged, truncated or edited by hand. Whatever its saved
    state holds, restoring it must never leave a parameter outside its range, and a
    state that is not a complete one of ours must change nothing at all. */

namespace
{
    juce::MemoryBlock wrap (const std::string& text, int declaredLength = -1)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt (declaredLength >= 0 ? declaredLength : (int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        return block;
    }

    std::string entry (const std::string& id, const std::string& value)
    {
        return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
    }

    struct Values { float stopTime, startTime, transport; };

    Values valuesOf (SPINbrakeAudioProcessor& p)
    {
        return { parameterValue (p.parameters, "stopTime"), parameterValue (p.parameters, "startTime"),
                 parameterValue (p.parameters, "transport") };
    }

    void setValues (SPINbrakeAudioProcessor& p, Values v)
    {
        setParameter (p.parameters, "stopTime", v.stopTime);
        setParameter (p.parameters, "startTime", v.startTime);
        setParameter (p.parameters, "transport", v.transport);
    }

    /** Every value finite, inside its range, and what the host sees agrees with it. */
    void expectSane (SPINbrakeAudioProcessor& p)
    {
        for (auto* parameter : p.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const auto normalised = ranged->getValue();
            const auto raw = p.parameters.getRawParameterValue (ranged->getParameterID())->load();
            const auto& range = ranged->getNormalisableRange();
            EXPECT_TRUE (normalised >= 0.0f && normalised <= 1.0f) << ranged->getParameterID() << " normalised " << normalised;
            EXPECT_TRUE (raw >= range.start && raw <= range.end) << ranged->getParameterID() << " value " << raw;
        }
    }
}

TEST (StateRobustness, DamagedStatesLeaveEveryParameterAsItWas)
{
    const Values before { 2.5f, 0.12f, 1.0f };

    SPINbrakeAudioProcessor source;
    setValues (source, { 1.5f, 0.9f, 0.0f });
    juce::MemoryBlock good;
    source.getStateInformation (good);

    // Every truncation of a good state (a file cut short on disk), and every damaged
    // byte of its header. The framework's parser reads some truncated texts, such as
    // one that ends inside the root element's opening tag, as an empty parameter
    // tree, which would reset every parameter.
    std::vector<std::pair<std::string, juce::MemoryBlock>> cases;
    for (size_t length = 0; length + 1 < good.getSize(); ++length)
        cases.push_back ({ "truncated to " + std::to_string (length), juce::MemoryBlock (good.getData(), length) });
    for (size_t i = 0; i < 8; ++i)
    {
        auto damaged = good;
        damaged[i] = (char) (damaged[i] ^ 0x5a);
        cases.push_back ({ "header byte " + std::to_string (i) + " damaged", damaged });
    }

    // The same text with its declared length cut short.
    const auto textLength = (int) good.getSize() - 9;
    for (int length : { 1, 20, 50, textLength / 2, textLength - 20, textLength - 1 })
    {
        auto shortened = good;
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian ((juce::uint32) length);
        std::memcpy (shortened.begin() + 4, &littleEndian, 4);
        cases.push_back ({ "declared length " + std::to_string (length), shortened });
    }

    // Nothing in between: either the state is refused and every value stays, or
    // (where only the declared length was hit and the text is whole) all of it is read.
    const auto same = [] (Values a, Values b)
    {
        return a.stopTime == b.stopTime && a.startTime == b.startTime && a.transport == b.transport;
    };
    const auto saved = valuesOf (source);

    for (const auto& [name, block] : cases)
    {
        SPINbrakeAudioProcessor p;
        setValues (p, before);
        const auto original = valuesOf (p);
        p.setStateInformation (block.getData(), (int) block.getSize());
        const auto after = valuesOf (p);
        EXPECT_TRUE (same (after, original) || (same (after, saved) && name.rfind ("header", 0) == 0))
            << name << ": " << after.stopTime << ", " << after.startTime << ", " << after.transport;
    }
}

TEST (StateRobustness, StrangeEntriesNeverLeaveAValueOutsideItsRange)
{
    // Complete states with entries that a damaged or hand-edited project could hold.
    // Each must leave every parameter finite and inside its range: a value beyond the
    // range is held to it, an entry that is not a number changes nothing, an element
    // that repeats an attribute (not well-formed) makes the whole state be refused, and
    // an entry that is left out falls back to its default as the framework restores a
    // parameter tree. The result must then save and restore to itself.
    struct Case { const char* name; std::string text; Values expected; };
    const Values before { 2.5f, 0.12f, 1.0f };
    const Values defaults { 0.75f, 0.3f, 0.0f };
    const Case cases[] = {
        { "not a number",      "<PARAMETERS>" + entry ("stopTime", "nan") + entry ("startTime", "NaN") + entry ("transport", "nan") + "</PARAMETERS>", before },
        { "one not a number",  "<PARAMETERS>" + entry ("stopTime", "-nan") + entry ("startTime", "1.0") + entry ("transport", "0") + "</PARAMETERS>", { 2.5f, 1.0f, 0.0f } },
        { "repeated attribute", "<PARAMETERS><PARAM id=\"stopTime\" value=\"1.0\" value=\"nan\"/><PARAM id=\"startTime\" value=\"nan\" value=\"1.5\"/>"
                                + entry ("transport", "0") + "</PARAMETERS>", before },
        { "repeated id",        "<PARAMETERS><PARAM id=\"stopTime\" id=\"startTime\" value=\"1.0\"/></PARAMETERS>", before },
        { "infinite",          "<PARAMETERS>" + entry ("stopTime", "inf") + entry ("startTime", "-inf") + entry ("transport", "-inf") + "</PARAMETERS>", { 4.0f, 0.04f, 0.0f } },
        { "beyond float",      "<PARAMETERS>" + entry ("stopTime", "1e999") + entry ("startTime", "-1e999") + entry ("transport", "1") + "</PARAMETERS>", { 4.0f, 0.04f, 1.0f } },
        // Exponents too long for the framework's parser to count in an int: what they
        // mean is kept (beyond any float, or zero), leading zeros included.
        { "huge exponent",     "<PARAMETERS>" + entry ("stopTime", "0.2999999821e9991186066") + entry ("startTime", "1E-99999999999999")
                                + entry ("transport", "5e-0000000000000000000000000000001") + "</PARAMETERS>", { 4.0f, 0.04f, 1.0f } },
        { "long exponent",     "<PARAMETERS>" + entry ("stopTime", "25e-0000000000000000000000000000000001") + entry ("startTime", "-2e+12345678901")
                                + entry ("transport", "0.7e000000000000000000000000000000001") + "</PARAMETERS>", { 2.5f, 0.04f, 1.0f } },
        { "out of range",      "<PARAMETERS>" + entry ("stopTime", "1000") + entry ("startTime", "-3") + entry ("transport", "7") + "</PARAMETERS>", { 4.0f, 0.04f, 1.0f } },
        { "missing entries",   "<PARAMETERS>" + entry ("startTime", "1.0") + "</PARAMETERS>", { 0.75f, 1.0f, 0.0f } },
        { "duplicated",        "<PARAMETERS>" + entry ("stopTime", "1.0") + entry ("stopTime", "3.0") + "</PARAMETERS>", { 3.0f, 0.3f, 0.0f } },
        { "unknown ids",       "<PARAMETERS>" + entry ("stopTim", "1.0") + entry ("", "1.0") + entry ("bypass", "1") + "</PARAMETERS>", defaults },
        { "empty tree",        "<PARAMETERS/>", defaults },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SPINbrakeAudioProcessor p;
        setValues (p, before);
        const auto block = wrap (c.text);
        p.setStateInformation (block.getData(), (int) block.getSize());

        expectSane (p);
        const auto after = valuesOf (p);
        EXPECT_FLOAT_EQ (after.stopTime, c.expected.stopTime);
        EXPECT_FLOAT_EQ (after.startTime, c.expected.startTime);
        EXPECT_FLOAT_EQ (after.transport, c.expected.transport);

        juce::MemoryBlock saved, savedAgain;
        p.getStateInformation (saved);
        SPINbrakeAudioProcessor q;
        q.setStateInformation (saved.getData(), (int) saved.getSize());
        q.getStateInformation (savedAgain);
        EXPECT_EQ (saved, savedAgain);
        const auto restored = valuesOf (q);
        EXPECT_FLOAT_EQ (restored.stopTime, after.stopTime);
        EXPECT_FLOAT_EQ (restored.startTime, after.startTime);
        EXPECT_FLOAT_EQ (restored.transport, after.transport);
    }
}

TEST (StateRobustness, InvalidUtf8IsRefusedEvenWhereTheTextLooksComplete)
{
    // Truncated multi-byte sequences just before a closing '>': the framework's XML
    // parser (7.0.5) reads past the end of such a text. Each block is exactly its own
    // size, so an address-sanitised run reports any read beyond it.
    const std::vector<std::vector<unsigned char>> texts = {
        { '<', 'P', 'A', 'R', 'A', 'M', 'E', 'T', 'E', 'R', 'S', ' ', 'a', '=', '"', 'x', 0xf4, 0x80, '>' },
        { '<', 'P', 'A', 'R', 'A', 'M', 'E', 'T', 'E', 'R', 'S', ' ', 'a', '=', '"', 0xe2, '>' },
        { '<', 'P', 'A', 'R', 'A', 'M', 'E', 'T', 'E', 'R', 'S', '>', '<', 'P', 'A', 'R', 'A', 'M', ' ', 'i', 'd', '=', '"',
          's', 0xff, 0xfe, '"', ' ', 'v', 'a', 'l', 'u', 'e', '=', '"', 0xfe, '>' },
    };

    for (size_t i = 0; i < texts.size(); ++i)
    {
        std::vector<char> block;
        const auto length = (juce::uint32) texts[i].size();
        for (auto byte : { 0x56u, 0x43u, 0x32u, 0x21u })
            block.push_back ((char) byte);
        for (int b = 0; b < 4; ++b)
            block.push_back ((char) ((length >> (8 * b)) & 0xff));
        block.insert (block.end(), texts[i].begin(), texts[i].end());

        SPINbrakeAudioProcessor p;
        setValues (p, { 2.5f, 0.12f, 1.0f });
        const auto original = valuesOf (p);
        p.setStateInformation (block.data(), (int) block.size());
        const auto after = valuesOf (p);
        EXPECT_EQ (after.stopTime, original.stopTime) << "text " << i;
        EXPECT_EQ (after.startTime, original.startTime) << "text " << i;
        EXPECT_EQ (after.transport, original.transport) << "text " << i;
    }
}

TEST (StateRobustness, ProcessingInstructionsInsideTheTextCannotHangTheLoad)
{
    // The framework's XML parser (7.0.5) loops for ever on a processing instruction
    // followed by text inside an element: loading such a project would freeze the host.
    // If this test hangs, that guard is gone.
    const char* texts[] = {
        "<T><?" "?>>",   // (split: "??>" would be a trigraph)
        "<PARAMETERS><?x?>y<PARAM id=\"stopTime\" value=\"1.0\"/></PARAMETERS>",
        "<?xml version=\"1.0\"?><PARAMETERS><PARAM id=\"stopTime\" value=\"1.0\"/><?pi data?> </PARAMETERS>",
    };

    for (auto* text : texts)
    {
        SPINbrakeAudioProcessor p;
        setValues (p, { 2.5f, 0.12f, 1.0f });
        const auto original = valuesOf (p);
        const auto block = wrap (text);
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (valuesOf (p).stopTime, original.stopTime) << text;
    }

    // The declaration at the start is still fine.
    SPINbrakeAudioProcessor p;
    const auto block = wrap ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PARAMETERS><PARAM id=\"stopTime\" value=\"1.5\"/></PARAMETERS>");
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (valuesOf (p).stopTime, 1.5f);
}
