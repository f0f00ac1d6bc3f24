#pragma once

#include "HostEnvironment.h"
#include "HostScenario.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

/*  What the host tests share: finding and loading the built plug-ins through the
    framework's VST3 and LV2 hosting, reading and setting their parameters as a host
    does, the reference output, and the processor's state inside each wrapper's own. */
namespace hosted
{
    enum class Format
    {
        vst3,
        lv2
    };

    inline const char* nameOf (Format f) { return f == Format::vst3 ? "VST3" : "LV2"; }

    inline std::unique_ptr<juce::AudioPluginFormat> makeFormat (Format f)
    {
        if (f == Format::vst3)
            return std::make_unique<juce::VST3PluginFormat>();

        return std::make_unique<juce::LV2PluginFormat>();
    }

    /** Finds the plug-in's descriptions as a host's scan would, picked by what
        identifies it: the VST3 bundle under test, the LV2 URI. A machine has other
        plug-ins installed, and an LV2 scan reports those too. */
    inline juce::OwnedArray<juce::PluginDescription> scan (Format f, juce::AudioPluginFormat& format)
    {
        juce::OwnedArray<juce::PluginDescription> found;

        if (f == Format::vst3)
        {
            format.findAllTypesForFile (found, juce::File::getCurrentWorkingDirectory()
                                                   .getChildFile (host_environment::paths().vst3)
                                                   .getFullPathName());
            return found;
        }

        const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (host_environment::paths().lv2);

#if JUCE_MAJOR_VERSION >= 8
        // JUCE 8 scans a bundle given by its path. (Given a URI, it would also try the
        // URI as a file name, which the framework asserts against.)
        format.findAllTypesForFile (found, bundle.getFullPathName());
#else
        // JUCE 7 identifies LV2 plug-ins by URI only: it lists every plug-in in the
        // directories it searches (which must be absolute) and those of the system.
        for (const auto& identifier : format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false))
            if (identifier == SPINBRAKE_LV2_URI)
                format.findAllTypesForFile (found, identifier);
#endif

        for (int i = found.size(); --i >= 0;)
            if (found[i]->fileOrIdentifier != SPINBRAKE_LV2_URI)
                found.remove (i);

        return found;
    }

    /** Other copies of the plug-in where every LV2 host looks (the system's folders;
        the user's is emptied for the tests). The framework's LV2 host loads those
        folders first, whatever it is asked to scan, and of two bundles with the same
        URI keeps the first: such a copy would be tested in place of the build. */
    inline juce::StringArray lv2CopiesShadowingTheBuild()
    {
        const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (host_environment::paths().lv2);
        const auto uri = juce::String ("<") + SPINBRAKE_LV2_URI + ">";
        juce::StringArray copies;
        const auto folders = juce::LV2PluginFormat().getDefaultLocationsToSearch();

        for (int i = 0; i < folders.getNumPaths(); ++i)
            for (const auto& candidate : folders[i].findChildFiles (juce::File::findDirectories, false, "*.lv2"))
                if (candidate.getLinkedTarget() != bundle.getLinkedTarget()
                    && candidate.getChildFile ("manifest.ttl").loadFileAsString().contains (uri))
                    copies.add (candidate.getFullPathName());

        return copies;
    }

/** Skips the calling test when the LV2 build cannot be told apart from another copy. */
#define SKIP_IF_THE_LV2_BUILD_IS_SHADOWED()                                                 \
    if (const auto copies = lv2CopiesShadowingTheBuild(); ! copies.isEmpty())               \
    GTEST_SKIP() << "another SPINbrake.lv2 is installed where every LV2 host looks first (" \
                 << copies.joinIntoString (", ") << "): it would be tested instead of the build"

    struct Hosted
    {
        std::unique_ptr<juce::AudioPluginFormat> format;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };

    inline Hosted load (Format f)
    {
        Hosted hosted;
        hosted.format = makeFormat (f);
        const auto found = scan (f, *hosted.format);

        if (found.size() != 1)
        {
            ADD_FAILURE() << nameOf (f) << ": the scan found " << found.size() << " plug-ins";
            return hosted;
        }

        juce::String error;
        hosted.instance = hosted.format->createInstanceFromDescription (*found[0], host_scenario::sampleRate,
                                                                        host_scenario::maximumBlockSize, error);
        if (hosted.instance == nullptr)
            ADD_FAILURE() << nameOf (f) << ": cannot instantiate: " << error;

        return hosted;
    }

    inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (100) == name)
                return p;

        return nullptr;
    }

    using host_scenario::setFromHost;

    inline float valueAsHostShowsIt (juce::AudioProcessorParameter& parameter)
    {
        return parameter.getText (parameter.getValue(), 100).getFloatValue();
    }

    /** Plays the shared scenario through a hosted instance. */
    inline std::vector<float> playScenario (juce::AudioPluginInstance& instance)
    {
        std::vector<juce::AudioProcessorParameter*> parameters;
        for (auto* name : host_scenario::parameterNames)
            parameters.push_back (parameterNamed (instance, name));

        return host_scenario::play (instance, parameters);
    }

    /** What the plug-in must reproduce, rendered by a helper program from the processor
        built from the same sources (the plug-in's shared code cannot be linked into a
        program with the hosting settings): the block scenario, or with a host block
        size the timed scenario for that size. Rendered once per run and size. */
    inline const std::vector<float>& referenceOutput (int hostBlockSize = 0)
    {
        static std::map<int, std::vector<float>> rendered;

        if (const auto found = rendered.find (hostBlockSize); found != rendered.end())
            return found->second;

        auto& samples = rendered[hostBlockSize];
        const auto file = juce::File::createTempFile ("spinbrake-reference");
        juce::StringArray command { host_environment::paths().renderer, file.getFullPathName() };
        if (hostBlockSize > 0)
            command.add (juce::String (hostBlockSize));

        juce::ChildProcess renderer;
        if (! renderer.start (command))
        {
            ADD_FAILURE() << "cannot start " << host_environment::paths().renderer;
            return samples;
        }

        const auto log = renderer.readAllProcessOutput();
        if (renderer.getExitCode() != 0)
            ADD_FAILURE() << "the reference renderer failed: " << log;

        juce::MemoryBlock data;
        file.loadFileAsData (data);
        file.deleteFile();
        juce::MemoryInputStream in (data, false);
        while (! in.isExhausted())
            samples.push_back (in.readFloat());
        return samples;
    }

    //==============================================================================
    /** The processor's own state inside each wrapper's saved state. */
    namespace wrapped_state
    {
        inline constexpr const char* privateDataMarker = "JUCEPrivateData";

        inline juce::MemoryBlock fromVST3 (const juce::MemoryBlock& hostState)
        {
            juce::MemoryBlock component;
            auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
            if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
                return {};

            component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());

            // The wrapper appends its own data (the bypass state) after a zero-length
            // marker: [processor state][int64 0][private data][int64 size]["JUCEPrivateData"].
            const auto markerLength = std::strlen (privateDataMarker);
            const auto* bytes = static_cast<const char*> (component.getData());
            if (component.getSize() >= markerLength + 16
                && std::memcmp (bytes + component.getSize() - markerLength, privateDataMarker, markerLength) == 0)
            {
                juce::uint64 privateSize = 0;
                std::memcpy (&privateSize, bytes + component.getSize() - markerLength - 8, 8);
                component.setSize (component.getSize() - markerLength - 8 - (size_t) privateSize - 8);
            }

            return component;
        }

        inline juce::MemoryBlock intoVST3 (const juce::MemoryBlock& hostState, const juce::MemoryBlock& processorState)
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
            if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
                return {};

            auto* component = xml->getChildByName ("IComponent");
            component->deleteAllChildElements();
            component->addTextElement (processorState.toBase64Encoding());
            xml->removeChildElement (xml->getChildByName ("IEditController"), true);

            juce::MemoryBlock result;
            juce::AudioProcessor::copyXmlToBinary (*xml, result);
            return result;
        }

        // The LV2 wrapper keeps the processor state as a string property "...#StateString".
        inline juce::Range<int> lv2StateLiteral (const juce::String& turtle)
        {
            const auto property = turtle.indexOf ("StateString>");
            const auto open = turtle.indexOfChar (property, '"');
            const auto close = turtle.indexOfChar (open + 1, '"');
            if (property < 0 || open < 0 || close < 0)
                return {};
            return { open + 1, close };
        }

        inline juce::MemoryBlock fromLV2 (const juce::MemoryBlock& hostState)
        {
            const auto turtle = hostState.toString();
            const auto literal = lv2StateLiteral (turtle);
            juce::MemoryBlock state;
            if (! literal.isEmpty())
                state.fromBase64Encoding (turtle.substring (literal.getStart(), literal.getEnd()));
            return state;
        }

        inline juce::MemoryBlock intoLV2 (const juce::MemoryBlock& hostState, const juce::MemoryBlock& processorState)
        {
            const auto turtle = hostState.toString();
            const auto literal = lv2StateLiteral (turtle);
            if (literal.isEmpty())
                return {};

            const auto replaced = turtle.replaceSection (literal.getStart(), literal.getLength(), processorState.toBase64Encoding());
            return juce::MemoryBlock (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
        }
    }

    struct Values
    {
        float stopTime, startTime, transport;
    };

    inline Values valuesIn (const juce::MemoryBlock& processorState)
    {
        Values v { -1.0f, -1.0f, -1.0f };
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (processorState.getData(), (int) processorState.getSize()))
            for (auto* child : xml->getChildIterator())
            {
                const auto value = (float) child->getDoubleAttribute ("value", -1.0);
                const auto id = child->getStringAttribute ("id");
                if (id == "stopTime") v.stopTime = value;
                if (id == "startTime") v.startTime = value;
                if (id == "transport") v.transport = value;
            }
        return v;
    }

    inline Values valuesShownBy (juce::AudioPluginInstance& instance)
    {
        return { valueAsHostShowsIt (*parameterNamed (instance, spinbrake::parameters::stopTimeName)),
                 valueAsHostShowsIt (*parameterNamed (instance, spinbrake::parameters::startTimeName)),
                 parameterNamed (instance, spinbrake::parameters::transportName)->getValue() };
    }

    inline void setValues (juce::AudioPluginInstance& instance, Values v)
    {
        setFromHost (*parameterNamed (instance, spinbrake::parameters::stopTimeName), v.stopTime);
        setFromHost (*parameterNamed (instance, spinbrake::parameters::startTimeName), v.startTime);
        setFromHost (*parameterNamed (instance, spinbrake::parameters::transportName), v.transport);
    }

    /** Runs a prepared instance for `seconds` of a steady signal; returns the last block. */
    inline juce::AudioBuffer<float> runFor (juce::AudioPluginInstance& instance, double seconds)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int done = 0; done < (int) (seconds * host_scenario::sampleRate); done += 256)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 256; ++k)
                    buffer.setSample (ch, k, host_scenario::input (ch, done + k));
            instance.processBlock (buffer, midi);
        }
        return buffer;
    }

    /** A few blocks of audio. An LV2 plug-in exchanges parameter values with its host
        only while it runs: a value set by the host reaches it, and a restored state's
        values reach the host, with the next block. */
    inline void runBriefly (juce::AudioPluginInstance& instance)
    {
        instance.prepareToPlay (host_scenario::sampleRate, 256);
        runFor (instance, 0.01);
        instance.releaseResources();
    }

    inline bool isExactSilence (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int k = 0; k < buffer.getNumSamples(); ++k)
                if (buffer.getSample (ch, k) != 0.0f)
                    return false;
        return true;
    }

    inline void expectValues (Values actual, Values expected, const char* what)
    {
        EXPECT_NEAR (actual.stopTime, expected.stopTime, 1e-4f) << what;
        EXPECT_NEAR (actual.startTime, expected.startTime, 1e-4f) << what;
        EXPECT_EQ (actual.transport, expected.transport) << what;
    }
}
