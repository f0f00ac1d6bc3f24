#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace spinbrake::standalone
{
    /** The Standalone's window: the plug-in's editor under a status line that says what
        the audio is doing (or what is wrong with it and how to put it right), with an
        Options button in the title bar for the audio settings and saved states.

        It opens at the editor's usual size where the screen holds it, otherwise at the
        largest size of the same proportions that does, and always inside the screen's
        usable area, title bar first. */
    class MainWindow : public juce::DocumentWindow,
                       private juce::ChangeListener,
                       private juce::Value::Listener
    {
    public:
        /** The window takes its audio and plug-in from `holder`, which must outlive it. */
        MainWindow (const juce::String& title, juce::StandalonePluginHolder& holder);
        ~MainWindow() override;

        void closeButtonPressed() override;
        void resized() override;

        /** The audio settings: devices, rate and buffer size, and the input's mute; no
            MIDI, since the effect takes none. */
        void showAudioSettings();

        static constexpr int statusHeight = 30;

    private:
        class Content;

        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void valueChanged (juce::Value&) override;
        void showOptionsMenu();
        void resetToDefaultState();
        void fitToScreen();
        void updateStatus();

        juce::StandalonePluginHolder& holder;
        juce::TextButton optionsButton { "Options" };
        Content* content = nullptr;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };
}   // namespace spinbrake::standalone
