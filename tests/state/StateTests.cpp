#include "Deadline.h"
#include "ProcessorRig.h"
#include "SavedState.h"
#include "StateBlob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace rigs;
using state_blob::entry;

/*  A project file can be damaged, truncated, edited by hand or hostile. Whatever its
    saved state holds, restoring it must never leave a parameter outside its range, a
    state that is not a complete one of ours must change nothing at all, and nothing
    may read out of bounds or hang the host. */

namespace
{
    const Values nonDefaults { 2.5f, 0.12f, 1.0f };

    juce::MemoryBlock savedState (SPINbrakeAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    void expectValues (SPINbrakeAudioProcessor& p, Values expected)
    {
        const auto actual = valuesOf (p);
        EXPECT_FLOAT_EQ (actual.stopTime, expected.stopTime);
        EXPECT_FLOAT_EQ (actual.startTime, expected.startTime);
        EXPECT_FLOAT_EQ (actual.transport, expected.transport);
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

//==============================================================================
TEST (State, RoundTripRestoresAllThreeValues)
{
    SPINbrakeAudioProcessor source;
    setValues (source, nonDefaults);
    const auto block = savedState (source);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");

    SPINbrakeAudioProcessor target;
    target.setStateInformation (block.getData(), (int) block.getSize());
    expectValues (target, nonDefaults);

    // And back to the defaults again through a second round trip.
    SPINbrakeAudioProcessor defaults;
    const auto defaultBlock = savedState (defaults);
    target.setStateInformation (defaultBlock.getData(), (int) defaultBlock.getSize());
    expectValues (target, { 0.75f, 0.3f, 0.0f });
}

TEST (State, AcceptsTheRootTagInAnyLetterCase)
{
    for (auto tag : { "parameters", "Parameters", "PARAMETERS" })
    {
        SPINbrakeAudioProcessor p;
        const auto text = juce::String ("<") + tag + R"(><PARAM id="stopTime" value="3.0"/>)"
                                                     R"(<PARAM id="startTime" value="1.5"/><PARAM id="transport" value="1.0"/></)"
                        + tag + ">";
        const auto block = state_blob::wrap (text);
        p.setStateInformation (block.getData(), (int) block.getSize());
        expectValues (p, { 3.0f, 1.5f, 1.0f });
    }
}

TEST (State, IgnoresDataThatIsNotOneOfItsStates)
{
    std::vector<std::pair<const char*, juce::MemoryBlock>> cases;
    cases.push_back ({ "empty", {} });
    cases.push_back ({ "eight bytes", juce::MemoryBlock (8, true) });
    cases.push_back ({ "foreign bytes", juce::MemoryBlock ("not a saved state at all", 24) });
    cases.push_back ({ "other root tag", state_blob::wrap (R"(<STATE><PARAM id="stopTime" value="3.0"/></STATE>)") });
    cases.push_back ({ "similar root tag", state_blob::wrap (R"(<PARAMETERSX><PARAM id="stopTime" value="3.0"/></PARAMETERSX>)") });
    cases.push_back ({ "not XML", state_blob::wrap ("PARAMETERS stopTime=3.0") });
    cases.push_back ({ "zero length", state_blob::wrapBytes ({ '<', 'a', '/', '>' }, 0) });
    cases.push_back ({ "negative length", state_blob::wrapBytes ({ '<', 'a', '/', '>' }, -5) });

    for (const auto& [name, block] : cases)
    {
        SPINbrakeAudioProcessor p;
        setValues (p, nonDefaults);
        p.setStateInformation (block.getData(), (int) block.getSize());
        expectValues (p, nonDefaults);
    }

    SPINbrakeAudioProcessor p;
    setValues (p, nonDefaults);
    p.setStateInformation (nullptr, 0);
    p.setStateInformation (nullptr, 100);
    expectValues (p, nonDefaults);
}

TEST (State, DamagedStatesLeaveEveryParameterAsItWas)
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
    const auto same = [] (Values a, Values b) {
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

TEST (State, StrangeEntriesNeverLeaveAValueOutsideItsRange)
{
    // Complete states with entries that a damaged or hand-edited project could hold.
    // Each must leave every parameter finite and inside its range: a value beyond the
    // range is held to it, an entry that is not a number changes nothing, an element
    // that repeats an attribute (not well-formed) makes the whole state be refused, and
    // an entry that is left out falls back to its default as the framework restores a
    // parameter tree. The result must then save and restore to itself.
    struct Case
    {
        const char* name;
        std::string text;
        Values expected;
    };
    const Values before { 2.5f, 0.12f, 1.0f };
    const Values defaults { 0.75f, 0.3f, 0.0f };
    // clang-format off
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
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SPINbrakeAudioProcessor p;
        setValues (p, before);
        const auto block = state_blob::wrap (c.text);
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

TEST (State, TextThatIsNotWellFormedUtf8IsRefusedWithoutReadingOutOfBounds)
{
    // Saved states whose text is not valid UTF-8 once drove the framework's XML parser
    // (7.0.5) past the end of its buffer, also where the text looks complete. Each case
    // is checked by the guard on its own, then loaded into a processor from a block of
    // exactly its own size, so that an address-sanitised run catches any overread.
    struct Case
    {
        std::string name;
        juce::MemoryBlock block;
    };
    std::vector<Case> cases;

    for (auto name : { "state-utf8-overread-1.bin", "state-utf8-overread-2.bin" })
    {
        juce::MemoryBlock block;
        const auto file = juce::File (SPINBRAKE_TEST_FIXTURES).getChildFile ("state").getChildFile (name);
        ASSERT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
        cases.push_back ({ name, block });
    }

    const std::string prefix = R"(<PARAMETERS><PARAM id="stopTime" value="3.0"/><PARAM id=")";
    // clang-format off
    const std::vector<std::pair<const char*, std::vector<unsigned char>>> tails = {
        { "truncated two-byte sequence",   { 0xd4 } },
        { "truncated three-byte sequence", { 0xe2, 0x82 } },
        { "truncated four-byte sequence",  { 0xf0, 0x9f, 0x98 } },
        { "lone four-byte lead",           { 0xf4 } },
        { "bad continuation",              { 0xd0, 0xda, '"', '/', '>' } },
        { "stray continuation",            { 0x80, '"', '/', '>' } },
        { "overlong slash",                { 0xc0, 0xaf, '"', '/', '>' } },
        { "surrogate",                     { 0xed, 0xa0, 0x80, '"', '/', '>' } },
        { "beyond U+10FFFF",               { 0xf4, 0x90, 0x80, 0x80 } },
        { "invalid byte",                  { 0xff, 0xfe } },
    };
    // clang-format on

    for (const auto& [name, tail] : tails)
    {
        std::vector<unsigned char> text (prefix.begin(), prefix.end());
        text.insert (text.end(), tail.begin(), tail.end());
        cases.push_back ({ name, state_blob::wrapBytes (text) });
    }

    // A declared length longer than the data: only the bytes present may be read.
    {
        std::vector<unsigned char> text (prefix.begin(), prefix.end());
        text.push_back (0xe2);
        cases.push_back ({ "declared length beyond the data", state_blob::wrapBytes (text, 1 << 20) });
    }

    // Truncated sequences right before a closing '>', where the text looks complete.
    // clang-format off
    const std::vector<std::pair<const char*, std::vector<unsigned char>>> looksComplete = {
        { "four-byte sequence cut before '>'", { '<', 'P', 'A', 'R', 'A', 'M', 'E', 'T', 'E', 'R', 'S', ' ', 'a', '=', '"', 'x', 0xf4, 0x80, '>' } },
        { "three-byte lead before '>'",        { '<', 'P', 'A', 'R', 'A', 'M', 'E', 'T', 'E', 'R', 'S', ' ', 'a', '=', '"', 0xe2, '>' } },
        { "invalid bytes in an entry",         { '<', 'P', 'A', 'R', 'A', 'M', 'E', 'T', 'E', 'R', 'S', '>', '<', 'P', 'A', 'R', 'A', 'M', ' ', 'i', 'd', '=', '"',
                                                 's', 0xff, 0xfe, '"', ' ', 'v', 'a', 'l', 'u', 'e', '=', '"', 0xfe, '>' } },
    };
    // clang-format on

    for (const auto& [name, text] : looksComplete)
        cases.push_back ({ name, state_blob::wrapBytes (text) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<char> exact ((const char*) c.block.getData(), (const char*) c.block.getData() + c.block.getSize());
        const auto textLength = std::min (exact.size() - 8, (size_t) juce::ByteOrder::littleEndianInt (exact.data() + 4));
        EXPECT_FALSE (spinbrake::saved_state::isWellFormedUtf8 ((const std::uint8_t*) exact.data() + 8, textLength));
        EXPECT_EQ (spinbrake::saved_state::readXml (exact.data(), (int) exact.size()), nullptr);

        SPINbrakeAudioProcessor p;
        setValues (p, nonDefaults);
        p.setStateInformation (exact.data(), (int) exact.size());
        expectValues (p, nonDefaults);
    }

    // And what is well-formed is accepted, up to the longest sequences.
    for (const auto* text : { "plain", "caf\xc3\xa9", "\xe2\x80\x94", "\xf0\x9f\x8e\xb5", "\xf4\x8f\xbf\xbf", "" })
        EXPECT_TRUE (spinbrake::saved_state::isWellFormedUtf8 ((const std::uint8_t*) text, std::strlen (text))) << text;
}

TEST (State, ValidMultiByteTextIsStillRestored)
{
    // Well-formed UTF-8 elsewhere in the text must not make a good state unreadable.
    SPINbrakeAudioProcessor p;
    const auto block = state_blob::wrap (juce::String::fromUTF8 ("<PARAMETERS note=\"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xb5\">"
                                                                 "<PARAM id=\"stopTime\" value=\"1.25\"/></PARAMETERS>"));
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (parameterValue (p.parameters, params::stopTime), 1.25f);
}

TEST (State, DeeplyNestedTextIsRefused)
{
    // Far more elements than any parameter state has: refused before parsing, so a
    // hostile project cannot exhaust the stack of the recursive parser.
    std::string nested ("<PARAMETERS>");
    for (int i = 0; i < 200000; ++i)
        nested += "<a>";
    const juce::String text (nested);
    SPINbrakeAudioProcessor p;
    setValues (p, nonDefaults);
    const auto block = state_blob::wrap (text);
    p.setStateInformation (block.getData(), (int) block.getSize());
    expectValues (p, nonDefaults);
}

TEST (State, ProcessingInstructionsInsideTheTextCannotHangTheLoad)
{
    // The framework's XML parser (7.0.5) loops for ever on a processing instruction
    // followed by text inside an element: loading such a project would freeze the host.
    // Each load has a deadline, so a lost guard fails the run at once.
    const char* texts[] = {
        "<T><?"
        "?>>",   // (split: "??>" would be a trigraph)
        "<PARAMETERS><?x?>y<PARAM id=\"stopTime\" value=\"1.0\"/></PARAMETERS>",
        "<?xml version=\"1.0\"?><PARAMETERS><PARAM id=\"stopTime\" value=\"1.0\"/><?pi data?> </PARAMETERS>",
    };

    for (auto* text : texts)
    {
        SPINbrakeAudioProcessor p;
        setValues (p, nonDefaults);
        const auto original = valuesOf (p);
        const auto block = state_blob::wrap (text);
        deadline::runWithin (std::chrono::seconds (10), text, [&] { p.setStateInformation (block.getData(), (int) block.getSize()); });
        EXPECT_EQ (valuesOf (p).stopTime, original.stopTime) << text;
    }

    // The declaration at the start is still fine.
    SPINbrakeAudioProcessor p;
    const auto block = state_blob::wrap ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PARAMETERS><PARAM id=\"stopTime\" value=\"1.5\"/></PARAMETERS>");
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (valuesOf (p).stopTime, 1.5f);
}

TEST (State, TheGuardWorksOnBytesAlone)
{
    // The restoring path without a processor: what the guard hands on for a state, and
    // what it makes of entries that are not numbers.
    const auto block = state_blob::wrap (std::string ("<parameters>") + entry ("stopTime", "1.5") + entry ("startTime", "nan")
                                         + entry ("other", "nan") + "</parameters>");
    const auto currentValueOf = [] (const juce::String& id) -> std::optional<float> {
        if (id == params::stopTime || id == params::startTime)
            return 0.5f;
        return std::nullopt;
    };

    const auto tree = spinbrake::saved_state::readParameterTree (block.getData(), (int) block.getSize(),
                                                                 juce::Identifier (params::stateType), currentValueOf);
    ASSERT_TRUE (tree.isValid());
    ASSERT_EQ (tree.getNumChildren(), 3);
    EXPECT_EQ (tree.getChild (0).getProperty ("value").toString(), "1.5");
    EXPECT_FLOAT_EQ ((float) tree.getChild (1).getProperty ("value"), 0.5f);   // not a number: the current value
    EXPECT_EQ (tree.getChild (2).getProperty ("value").toString(), "nan");     // not ours: left for the framework to ignore

    EXPECT_FALSE (spinbrake::saved_state::readParameterTree (block.getData(), (int) block.getSize(),
                                                             juce::Identifier ("OTHER"), currentValueOf)
                      .isValid());

    // Exponents too long for the framework's parser are shortened, keeping their meaning.
    EXPECT_EQ (spinbrake::saved_state::withBoundedExponents ("0.3e9991186066"), "0.3e999999999");
    EXPECT_EQ (spinbrake::saved_state::withBoundedExponents ("1E-000000000012345678901"), "1E-999999999");
    EXPECT_EQ (spinbrake::saved_state::withBoundedExponents ("1E-0000000000000000000000000002"), "1E-0000000000000000000000000002");
    EXPECT_EQ (spinbrake::saved_state::withBoundedExponents ("2.5e10"), "2.5e10");
}
