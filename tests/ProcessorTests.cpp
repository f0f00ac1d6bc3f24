/*
 * Uses GoogleTest to check SPINbrakeAudioProcessor's fixed description and its loading of saved
 * state. The first tests cover the name, MIDI flags, tail, buses, the single program, the three
 * parameters' ranges and defaults, and which bus layouts are accepted. The State tests round-trip
 * through getStateInformation and setStateInformation, then feed hand-built blobs from wrapText
 * and wrapBytes. Each blob must either restore its values or leave setNonDefaults' values
 * untouched. Every test builds its own processors, so no state carries from one test to another.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace testing_helpers;

namespace
{
    // Returns the processor's saved state as a fresh block, in the form the round-trip tests feed
    // back into setStateInformation.
    juce::MemoryBlock savedState (SPINbrakeAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    struct ParameterValues
    {
        float stopTime, startTime, transport;
    };

    // Reads the three values in their own units, seconds for the speeds and 0 or 1 for transport,
    // through the state's raw values.
    ParameterValues valuesOf (SPINbrakeAudioProcessor& p)
    {
        return { parameterValue (p.parameters, "stopTime"),
                 parameterValue (p.parameters, "startTime"),
                 parameterValue (p.parameters, "transport") };
    }

    // EXPECT rather than ASSERT, so a mismatch in one parameter still reports the other two.
    void expectValues (SPINbrakeAudioProcessor& p, ParameterValues expected)
    {
        const auto actual = valuesOf (p);
        EXPECT_FLOAT_EQ (actual.stopTime, expected.stopTime);
        EXPECT_FLOAT_EQ (actual.startTime, expected.startTime);
        EXPECT_FLOAT_EQ (actual.transport, expected.transport);
    }

    /** A state blob as AudioProcessor::copyXmlToBinary writes it, for any text. */
    juce::MemoryBlock wrapText (const juce::String& text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        // The length is the UTF-8 byte count, not the character count, and a zero byte follows the
        // text.
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        return block;
    }

    // Unlike wrapText, no terminating zero is written, and the declared length can differ from the
    // bytes present. Any negative declaredLength, the default -1 included, writes the real byte
    // count instead.
    juce::MemoryBlock wrapBytes (std::vector<unsigned char> text, int declaredLength = -1)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt (declaredLength >= 0 ? declaredLength : (int) text.size());
        out.write (text.data(), text.size());
        return block;
    }

    // Each value is away from its default (0.75, 0.3, 0), so a load that changes nothing can be
    // told apart from one that resets. 2.5 and 0.12 lie on the 0.01 step, so they read back
    // exactly.
    void setNonDefaults (SPINbrakeAudioProcessor& p)
    {
        setParameter (p.parameters, "stopTime", 2.5f);
        setParameter (p.parameters, "startTime", 0.12f);
        setParameter (p.parameters, "transport", 1.0f);
    }
}

//==============================================================================
TEST (Processor, ReportsItsIdentityAndCapabilities)
{
    SPINbrakeAudioProcessor p;
    EXPECT_EQ (p.getName(), "SPINbrake");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 8.0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getBypassParameter(), nullptr);

    // The bus counts are checked with ASSERT first, so getBus (…, 0) below is never reached on a
    // processor that lacks that bus.
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabledByDefault());
}

TEST (Processor, HasOneUnnamedProgramThatNothingChanges)
{
    SPINbrakeAudioProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);

    // Out-of-range indexes -1, 7 and 1000 are included: setting, renaming or reading any index
    // leaves program 0 current and every name empty.
    for (auto index : { -1, 0, 1, 7, 1000 })
    {
        p.setCurrentProgram (index);
        p.changeProgramName (index, "Renamed");
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_TRUE (p.getProgramName (index).isEmpty()) << index;
    }
}

TEST (Processor, DeclaresTheThreeParametersInOrder)
{
    // One row per parameter, in declaration order. Transport's 0-to-1 range with step 1 and skew 1
    // is the boolean one.
    struct Expected { const char* id; const char* name; float start, end, interval, skew, defaultValue; bool isBool; };
    const Expected expected[] = {
        { "stopTime",  "Stop Speed",   0.08f, 4.0f, 0.01f, 0.45f, 0.75f, false },
        { "startTime", "Start Speed",  0.04f, 2.0f, 0.01f, 0.45f, 0.3f,  false },
        { "transport", "Start / Stop", 0.0f,  1.0f, 1.0f,  1.0f,  0.0f,  true  },
    };

    SPINbrakeAudioProcessor p;
    const auto& params = p.getParameters();
    // ASSERT stops the test before params[i] could index past a shorter list.
    ASSERT_EQ (params.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (expected[i].id);
        auto* hosted = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), expected[i].id);
        EXPECT_EQ (hosted->getVersionHint(), 1);
        EXPECT_EQ (hosted->getName (100), expected[i].name);
        EXPECT_TRUE (hosted->getLabel().isEmpty());
        EXPECT_TRUE (hosted->isAutomatable());
        EXPECT_FALSE (hosted->isMetaParameter());
        EXPECT_EQ (hosted->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (hosted->isBoolean(), expected[i].isBool);

        const auto& range = hosted->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected[i].start);
        EXPECT_FLOAT_EQ (range.end, expected[i].end);
        EXPECT_FLOAT_EQ (range.interval, expected[i].interval);
        EXPECT_FLOAT_EQ (range.skew, expected[i].skew);
        EXPECT_FALSE (range.symmetricSkew);
        // getDefaultValue and getValue are normalised to 0-1, so both are converted back to units
        // before being compared with the defaults.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (hosted->getDefaultValue()), expected[i].defaultValue);
        EXPECT_FLOAT_EQ (hosted->convertFrom0to1 (hosted->getValue()), expected[i].defaultValue);
    }

    // The skew gives the short durations more travel: mid-travel is under a second.
    auto* stop = p.parameters.getParameter ("stopTime");
    auto* start = p.parameters.getParameter ("startTime");
    // Worked: for stopTime, 0.08 + (4.0 − 0.08) × 0.5^(1/0.45) ≈ 0.08 + 3.92 × 0.214 ≈ 0.92 s; for
    // startTime, 0.04 + 1.96 × 0.214 ≈ 0.46 s.
    EXPECT_NEAR (stop->convertFrom0to1 (0.5f), 0.92f, 0.01f);
    EXPECT_NEAR (start->convertFrom0to1 (0.5f), 0.46f, 0.01f);
}

TEST (Processor, AcceptsOnlyStereoInWithStereoOut)
{
    using Set = juce::AudioChannelSet;
    struct Case { const char* name; std::vector<Set> ins, outs; bool accepted; };
    // Only stereo in with stereo out passes. Mono, 5.1, mixed layouts, disabled buses and missing
    // buses on either side are all refused.
    const Case cases[] = {
        { "stereo / stereo",    { Set::stereo() },        { Set::stereo() },       true  },
        { "mono / mono",        { Set::mono() },          { Set::mono() },         false },
        { "mono / stereo",      { Set::mono() },          { Set::stereo() },       false },
        { "stereo / mono",      { Set::stereo() },        { Set::mono() },         false },
        { "5.1 / 5.1",          { Set::create5point1() }, { Set::create5point1() }, false },
        { "stereo / 5.1",       { Set::stereo() },        { Set::create5point1() }, false },
        { "disabled input",     { Set::disabled() },      { Set::stereo() },       false },
        { "disabled output",    { Set::stereo() },        { Set::disabled() },     false },
        { "no input bus",       {},                       { Set::stereo() },       false },
        { "no output bus",      { Set::stereo() },        {},                      false },
        { "no buses",           {},                       {},                      false },
    };

    SPINbrakeAudioProcessor p;

    for (const auto& c : cases)
    {
        // Each layout is built by hand and passed straight to checkBusesLayoutSupported, so the
        // processor's own buses stay stereo throughout the loop.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.addArray (c.ins.data(), (int) c.ins.size());
        layout.outputBuses.addArray (c.outs.data(), (int) c.outs.size());
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

//==============================================================================
TEST (State, RoundTripRestoresAllThreeValues)
{
    SPINbrakeAudioProcessor source;
    setNonDefaults (source);
    const auto block = savedState (source);

    // Before the blob is loaded elsewhere, the test checks that it is the framework's
    // XML-in-binary form with a PARAMETERS root.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");

    SPINbrakeAudioProcessor target;
    target.setStateInformation (block.getData(), (int) block.getSize());
    expectValues (target, { 2.5f, 0.12f, 1.0f });

    // And back to the defaults again through a second round trip.
    SPINbrakeAudioProcessor defaults;
    // Loading a default processor's state brings back 0.75, 0.3 and 0, showing that a load
    // overwrites all three values.
    const auto defaultBlock = savedState (defaults);
    target.setStateInformation (defaultBlock.getData(), (int) defaultBlock.getSize());
    expectValues (target, { 0.75f, 0.3f, 0.0f });
}

TEST (State, AcceptsTheRootTagInAnyLetterCase)
{
    // Each spelling of the root tag must load. The values 3.0, 1.5 and 1 differ from both the
    // defaults and setNonDefaults, so a successful load is visible.
    for (auto tag : { "parameters", "Parameters", "PARAMETERS" })
    {
        SPINbrakeAudioProcessor p;
        const auto text = juce::String ("<") + tag + R"(><PARAM id="stopTime" value="3.0"/>)"
                          R"(<PARAM id="startTime" value="1.5"/><PARAM id="transport" value="1.0"/></)" + tag + ">";
        const auto block = wrapText (text);
        p.setStateInformation (block.getData(), (int) block.getSize());
        expectValues (p, { 3.0f, 1.5f, 1.0f });
    }
}

TEST (State, IgnoresDataThatIsNotOneOfItsStates)
{
    std::vector<std::pair<const char*, juce::MemoryBlock>> cases;
    // Each blob must leave the non-default values in place: an empty block, eight zeroed bytes,
    // raw text without the binary header, a different or near-miss root tag, text that is not XML,
    // and the two wrapBytes blobs.
    cases.push_back ({ "empty", {} });
    cases.push_back ({ "eight bytes", juce::MemoryBlock (8, true) });
    cases.push_back ({ "foreign bytes", juce::MemoryBlock ("not a saved state at all", 24) });
    cases.push_back ({ "other root tag", wrapText (R"(<STATE><PARAM id="stopTime" value="3.0"/></STATE>)") });
    cases.push_back ({ "similar root tag", wrapText (R"(<PARAMETERSX><PARAM id="stopTime" value="3.0"/></PARAMETERSX>)") });
    cases.push_back ({ "not XML", wrapText ("PARAMETERS stopTime=3.0") });
    cases.push_back ({ "zero length", wrapBytes ({ '<', 'a', '/', '>' }, 0) });
    cases.push_back ({ "negative length", wrapBytes ({ '<', 'a', '/', '>' }, -5) });

    for (const auto& [name, block] : cases)
    {
        SPINbrakeAudioProcessor p;
        setNonDefaults (p);
        p.setStateInformation (block.getData(), (int) block.getSize());
        expectValues (p, { 2.5f, 0.12f, 1.0f });
    }

    SPINbrakeAudioProcessor p;
    setNonDefaults (p);
    // Null data is refused both with a zero size and with a non-zero size.
    p.setStateInformation (nullptr, 0);
    p.setStateInformation (nullptr, 100);
    expectValues (p, { 2.5f, 0.12f, 1.0f });
}

TEST (State, MalformedTextIsIgnoredWithoutReadingOutOfBounds)
{
    // Saved states whose text is not valid UTF-8 once drove the framework's XML parser
    // past the end of its buffer. Each case is copied into a block of exactly its own
    // size, so that an address-sanitised run catches any overread.
    std::vector<std::pair<juce::String, juce::MemoryBlock>> cases;

    // Both fixtures are read from the state folder under SPINBRAKE_TEST_FIXTURES. The ASSERT ends
    // the test if either file cannot be loaded and names its full path.
    for (auto name : { "state-utf8-overread-1.bin", "state-utf8-overread-2.bin" })
    {
        juce::MemoryBlock block;
        const auto file = juce::File (SPINBRAKE_TEST_FIXTURES).getChildFile ("state").getChildFile (name);
        ASSERT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
        cases.push_back ({ name, block });
    }

    // Each tail follows the opening quote of a second PARAM id, so the bad bytes sit inside an
    // attribute value; several tails end the text mid-sequence, with no closing quote.
    const std::string prefix = R"(<PARAMETERS><PARAM id="stopTime" value="3.0"/><PARAM id=")";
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

    for (const auto& [name, tail] : tails)
    {
        std::vector<unsigned char> text (prefix.begin(), prefix.end());
        text.insert (text.end(), tail.begin(), tail.end());
        cases.push_back ({ name, wrapBytes (text) });
    }

    // A declared length longer than the data: only the bytes present may be read.
    {
        // 1 << 20 (1048576) bytes are declared for a few dozen, and the text ends on a lone 0xe2
        // lead byte.
        std::vector<unsigned char> text (prefix.begin(), prefix.end());
        text.push_back (0xe2);
        cases.push_back ({ "declared length beyond the data", wrapBytes (text, 1 << 20) });
    }

    for (const auto& [name, block] : cases)
    {
        SCOPED_TRACE (name);
        SPINbrakeAudioProcessor p;
        setNonDefaults (p);
        std::vector<char> exact ((const char*) block.getData(), (const char*) block.getData() + block.getSize());
        // Besides avoiding any overread, none of these blobs may apply its well-formed first PARAM
        // (stopTime 3.0): all three values must stay as setNonDefaults left them.
        p.setStateInformation (exact.data(), (int) exact.size());
        expectValues (p, { 2.5f, 0.12f, 1.0f });
    }
}

TEST (State, ValidMultiByteTextIsStillRestored)
{
    // Well-formed UTF-8 elsewhere in the text must not make a good state unreadable.
    SPINbrakeAudioProcessor p;
    // The note attribute carries two-, three- and four-byte sequences. Only stopTime is checked,
    // and it must read 1.25.
    const auto block = wrapText (juce::String::fromUTF8 ("<PARAMETERS note=\"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xb5\">"
                                                         "<PARAM id=\"stopTime\" value=\"1.25\"/></PARAMETERS>"));
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (parameterValue (p.parameters, "stopTime"), 1.25f);
}

TEST (State, DeeplyNestedTextIsRefused)
{
    // Far more elements than any parameter state has: refused before parsing, so a
    // hostile project cannot exhaust the stack of the recursive parser.
    std::string nested ("<PARAMETERS>");
    // 200000 unclosed <a> tags follow the root, which with the 12-byte root tag makes 600012 bytes
    // of text.
    for (int i = 0; i < 200000; ++i) nested += "<a>";
    const juce::String text (nested);
    SPINbrakeAudioProcessor p;
    setNonDefaults (p);
    const auto block = wrapText (text);
    // The refusal is seen only through the values: all three must keep what setNonDefaults set.
    p.setStateInformation (block.getData(), (int) block.getSize());
    expectValues (p, { 2.5f, 0.12f, 1.0f });
}
