#pragma once

#include "GuiTestHelpers.h"

#include <cstdlib>

namespace editor_helpers
{
    using Editor = SPINbrakeAudioProcessorEditor;
    using namespace gui_helpers;
    /** The editor's children by kind, in the order they were added. */
    struct Children
    {
        explicit Children (Editor& editor)
        {
            for (auto* child : editor.getChildren())
            {
                // clang-format off
                if (auto* k = dynamic_cast<Editor::ImageKnob*> (child))        knobs.push_back (k);
                else if (auto* b = dynamic_cast<Editor::TransportButton*> (child)) transport = b;
                else if (auto* i = dynamic_cast<juce::ImageButton*> (child))   badges.push_back (i);
                // clang-format on
            }
        }

        // clang-format off
        Editor::ImageKnob& stopKnob()  { return *knobs.at (0); }
        Editor::ImageKnob& startKnob() { return *knobs.at (1); }
        juce::ImageButton& maker()     { return *badges.at (0); }
        juce::ImageButton& designer()  { return *badges.at (1); }
        // clang-format on

        std::vector<Editor::ImageKnob*> knobs;
        Editor::TransportButton* transport = nullptr;
        std::vector<juce::ImageButton*> badges;
    };

    /** Stands in for the web browser: the framework opens links by running xdg-open
        through the shell, so a recorder first on PATH sees every address it is given. */
    class LinkRecorder
    {
    public:
        LinkRecorder()
        {
            folder.createDirectory();
            const auto script = folder.getChildFile ("xdg-open");
            script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.getFullPathName() + "'\n",
                                    false, false, "\n");
            script.setExecutePermission (true);
            oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
            setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
        }

        ~LinkRecorder()
        {
            setenv ("PATH", oldPath.toRawUTF8(), 1);
            folder.deleteRecursively();
        }

        juce::StringArray opened() const
        {
            juce::StringArray lines;
            lines.addLines (log.loadFileAsString());
            lines.removeEmptyStrings();
            return lines;
        }

        /** Waits for the given number of links, then a little longer for any extra. */
        juce::StringArray waitFor (int count)
        {
            pumpUntil ([&] { return opened().size() >= count; }, 3000);
            pumpMessages (300);
            return opened();
        }

    private:
        juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("spinbrake-links-" + juce::String (juce::Random::getSystemRandom().nextInt64())) };
        juce::File log { folder.getChildFile ("opened.txt") };
        juce::String oldPath;
    };

    juce::ModalComponentManager& modal() { return *juce::ModalComponentManager::getInstance(); }

    void press (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
    {
        c.mouseDown (mouseEvent (c, at, mods, at));
    }
}
