/*
 * Builds the Standalone's window around the plug-in holder. A Content component stacks a status
 * label over the processor's editor and resizes itself whenever the editor does, and the
 * DocumentWindow that owns it follows. The window listens to the holder's device manager and its
 * input-mute Value, and each change rebuilds the status text from the current device through
 * readStatus and describe. The Options button in the custom title bar opens a popup menu that
 * shows the audio settings dialog, saves or loads state through the holder, or rebuilds the
 * processor with default values. The constructor registers both listeners and the destructor
 * removes them before the content is cleared.
 */
#include "MainWindow.h"
#include "AudioStatus.h"
#include "WindowFit.h"

namespace spinbrake::standalone
{
    namespace
    {
        // Item ids start at 1 because PopupMenu reports 0 when the menu is dismissed without a
        // choice, and showOptionsMenu's switch sends 0 to its default branch.
        enum MenuItem
        {
            audioSettingsItem = 1,
            saveStateItem,
            loadStateItem,
            resetStateItem
        };

        // With no open device only inputMuted is set; the device fields keep the values
        // AudioStatus is constructed with, deviceOpen included.
        AudioStatus readStatus (juce::AudioDeviceManager& devices, bool inputMuted)
        {
            AudioStatus status;
            status.inputMuted = inputMuted;

            if (auto* device = devices.getCurrentAudioDevice())
            {
                status.deviceOpen = true;
                status.deviceType = device->getTypeName();
                status.deviceName = device->getName();
                status.sampleRate = device->getCurrentSampleRate();
                status.bufferSize = device->getCurrentBufferSizeSamples();
            }

            return status;
        }

        /** The settings dialog's content: the framework's device selector without its
            MIDI sections, and the input's mute, which guards against feedback through
            a laptop's own microphone and speakers. */
        class AudioSettings : public juce::Component
        {
        public:
            // The selector allows zero up to `inputs` input channels and zero up to `outputs`
            // output channels, hides both MIDI selectors and lists channels as stereo pairs.
            // referTo shares the toggle's state with the holder's mute Value, so ticking the box
            // changes the holder directly, and the window's valueChanged listener then refreshes
            // the status line.
            AudioSettings (juce::AudioDeviceManager& devices, juce::Value& muteInput, int inputs, int outputs)
                : selector (devices, 0, inputs, 0, outputs, false, false, true, false)
            {
                addAndMakeVisible (selector);
                muteButton.getToggleStateValue().referTo (muteInput);
                addAndMakeVisible (muteButton);
                addAndMakeVisible (muteNote);
                setSize (500, 420);
            }

            void resized() override
            {
                auto area = getLocalBounds().reduced (10);
                // Inside the 10-pixel margin, the bottom 56 pixels hold the 26-pixel toggle with
                // the 30-pixel note under it; at the 500x420 size set above, the selector gets the
                // remaining 480x344.
                auto muteArea = area.removeFromBottom (56);
                muteButton.setBounds (muteArea.removeFromTop (26));
                muteNote.setBounds (muteArea);
                selector.setBounds (area);
            }

        private:
            juce::AudioDeviceSelectorComponent selector;
            juce::ToggleButton muteButton { "Mute audio input" };
            juce::Label muteNote { {}, "Unmute with headphones on: a microphone near the speakers would feed back." };
        };
    }   // namespace

    //==============================================================================
    /** The editor under the status line; the window follows the editor's size. */
    class MainWindow::Content : public juce::Component,
                                private juce::ComponentListener
    {
    public:
        // createEditorIfNeeded can return null, so each use of editor checks it first. When there
        // is an editor, the Content listens to its size and takes that size at once, and the
        // window that owns the Content resizes to fit it.
        explicit Content (juce::AudioProcessor& processor)
            : editor (processor.createEditorIfNeeded())
        {
            status.setJustificationType (juce::Justification::centredLeft);
            status.setMinimumHorizontalScale (0.6f);
            status.setColour (juce::Label::backgroundColourId, juce::Colour (0xff1f2121));
            status.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.85f));
            addAndMakeVisible (status);

            if (editor != nullptr)
            {
                addAndMakeVisible (editor.get());
                editor->addComponentListener (this);
                followEditor();
            }
        }

        // The listener is removed and editorBeingDeleted is called here in the body, before the
        // unique_ptr member destroys the editor as the members are torn down.
        ~Content() override
        {
            if (editor != nullptr)
            {
                editor->removeComponentListener (this);
                editor->processor.editorBeingDeleted (editor.get());
            }
        }

        // The text also goes into the tooltip because the label may squeeze it down to 60% of its
        // width and can still cut off a long message.
        void setStatus (const juce::String& text)
        {
            status.setText (text, juce::dontSendNotification);
            status.setTooltip (text);
        }

        juce::AudioProcessorEditor* getEditor() const { return editor.get(); }

        // The status strip takes the top statusHeight (30) pixels. The editor is only moved, never
        // resized, so its size stays its own and followEditor makes the Content match it.
        void resized() override
        {
            auto area = getLocalBounds();
            status.setBounds (area.removeFromTop (statusHeight));

            if (editor != nullptr)
                editor->setTopLeftPosition (area.getTopLeft());
        }

    private:
        // Moves are ignored: resized places the editor itself, and only the editor's size matters
        // here.
        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
        {
            if (wasResized)
                followEditor();
        }

        // Called only when editor is non-null. Example: a 600x400 editor makes the Content
        // 600x430.
        void followEditor() { setSize (editor->getWidth(), editor->getHeight() + statusHeight); }

        juce::Label status;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    //==============================================================================
    MainWindow::MainWindow (const juce::String& title, juce::StandalonePluginHolder& h)
        : DocumentWindow (title, juce::Colour (0xff2a2c2c), DocumentWindow::minimiseButton | DocumentWindow::closeButton),
          holder (h)
    {
        setUsingNativeTitleBar (false);   // the Options button lives in the title bar
        setTitleBarHeight (28);

        // Component::addAndMakeVisible puts the button on the window itself rather than into the
        // content component, so it can sit over the title bar, where resized places it.
        Component::addAndMakeVisible (optionsButton);
        optionsButton.onClick = [this] { showOptionsMenu(); };
        optionsButton.setTriggeredOnMouseDown (true);

        // content keeps a raw pointer to the Content that the window now owns. The second argument
        // makes the window take the Content's size and follow its later changes. The window is
        // resizable only if the editor is, and without a corner resizer.
        content = new Content (*holder.processor);
        setContentOwned (content, true);
        if (auto* editor = content->getEditor())
            setResizable (editor->isResizable(), false);

        // Both listeners are registered before the first updateStatus, so every later device
        // change or mute toggle refreshes the line.
        holder.deviceManager.addChangeListener (this);
        holder.getMuteInputValue().addListener (this);
        updateStatus();

        // This runs last because the frame size it measures depends on the content and title bar
        // set above.
        fitToScreen();
    }

    // The listeners are removed first so the holder keeps no pointer to this window.
    // clearContentComponent then deletes the Content, and with it the editor.
    MainWindow::~MainWindow()
    {
        holder.getMuteInputValue().removeListener (this);
        holder.deviceManager.removeChangeListener (this);
        clearContentComponent();
    }

    void MainWindow::closeButtonPressed()
    {
        // Closing the window quits the application, and the app's shutdown then saves the plug-in
        // state.
        juce::JUCEApplicationBase::quit();
    }

    void MainWindow::resized()
    {
        DocumentWindow::resized();
        // The button is inset 8 pixels from the left and 4 from the top, and is 8 pixels shorter
        // than the title bar: 20 pixels at the 28-pixel bar.
        optionsButton.setBounds (8, 4, 70, getTitleBarHeight() - 8);
    }

    void MainWindow::fitToScreen()
    {
        namespace fit = spinbrake::window_fit;
        const auto userArea = fit::mainDisplayUserArea();
        auto* editor = content->getEditor();

        // With no usable display area or no editor, the window keeps the size its content gave it.
        if (userArea.isEmpty() || editor == nullptr)
            return;

        // What the window adds around the editor: title bar, status line, borders.
        const auto extraWidth = getWidth() - editor->getWidth();
        const auto extraHeight = getHeight() - editor->getHeight();
        // The editor is fitted to the user area shrunk by the frame. Example: a frame 10 pixels
        // wider and 60 taller than the editor, in a 1280x720 area, offers editorSizeFor 1270x660.
        // The editor's new size flows through Content into the window, so getWidth and getHeight
        // below already include it when the window is centred and kept on screen.
        const auto size = fit::editorSizeFor (userArea.withSizeKeepingCentre (userArea.getWidth() - extraWidth,
                                                                              userArea.getHeight() - extraHeight));
        editor->setSize (size.getWidth(), size.getHeight());

        setBounds (fit::keptOnScreen (userArea.withSizeKeepingCentre (getWidth(), getHeight()), userArea));
    }

    void MainWindow::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        updateStatus();
    }

    void MainWindow::valueChanged (juce::Value&)
    {
        updateStatus();
    }

    void MainWindow::updateStatus()
    {
        // The mute counts only when the holder reports a possible feedback loop; otherwise the
        // status is read with inputMuted false, whatever the toggle's value.
        const bool muted = holder.getProcessorHasPotentialFeedbackLoop() && (bool) holder.getMuteInputValue().getValue();
        content->setStatus (describe (readStatus (holder.deviceManager, muted)));
    }

    void MainWindow::showAudioSettings()
    {
        juce::DialogWindow::LaunchOptions options;
        // The dialog owns its AudioSettings, and launchAsync returns at once. The dialog works on
        // the live device manager and mute Value, so its changes reach this window through the
        // same listeners.
        options.content.setOwned (new AudioSettings (holder.deviceManager, holder.getMuteInputValue(),
                                                     holder.getNumInputChannels(), holder.getNumOutputChannels()));
        options.dialogTitle = "Audio Settings";
        options.dialogBackgroundColour = findColour (juce::ResizableWindow::backgroundColourId);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = false;
        options.resizable = false;
        options.componentToCentreAround = this;
        options.launchAsync();
    }

    void MainWindow::showOptionsMenu()
    {
        juce::PopupMenu menu;
        menu.addItem (audioSettingsItem, "Audio Settings...");
        menu.addSeparator();
        menu.addItem (saveStateItem, "Save current state...");
        menu.addItem (loadStateItem, "Load a saved state...");
        menu.addItem (resetStateItem, "Reset to default state");

        // The callback runs after this function has returned. The SafePointer becomes null if the
        // window was deleted in the meantime, so a late result does nothing.
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton),
                            [safeThis = juce::Component::SafePointer<MainWindow> (this)] (int result) {
            if (safeThis == nullptr)
                return;

            switch (result)
            {
                case audioSettingsItem: safeThis->showAudioSettings(); break;
                case saveStateItem:     safeThis->holder.askUserToSaveState(); break;
                case loadStateItem:     safeThis->holder.askUserToLoadState(); break;
                case resetStateItem:    safeThis->resetToDefaultState(); break;
                default:                break;
            }
        });
    }

    void MainWindow::resetToDefaultState()
    {
        // A new processor has every parameter at its default; the editor goes with the
        // old one, and the window keeps its place and size.
        const auto editorSize = content->getEditor() != nullptr ? content->getEditor()->getBounds() : juce::Rectangle<int>();

        // Audio stops before the processor is deleted, so no audio callback reaches a processor
        // that is being torn down. The Content, and its editor, are cleared before deletePlugin
        // because the editor refers to the processor, and content is set to null because
        // clearContentComponent deleted it.
        holder.stopPlaying();
        clearContentComponent();
        content = nullptr;
        holder.deletePlugin();

        // The holder's settings may be absent; when they are present, their "filterState" entry is
        // removed along with the old processor.
        if (auto* settings = holder.settings.get())
            settings->removeValue ("filterState");

        holder.createPlugin();
        content = new Content (*holder.processor);
        setContentOwned (content, true);
        // The new editor takes the old editor's size, and that size resizes the Content and the
        // window. With no previous editor, the new editor keeps its own size. fitToScreen is not
        // called, so the window's position is left as it was.
        if (auto* editor = content->getEditor(); editor != nullptr && ! editorSize.isEmpty())
            editor->setSize (editorSize.getWidth(), editorSize.getHeight());

        // The status is refreshed because the rebuilt Content's label starts out empty.
        holder.startPlaying();
        updateStatus();
    }
}   // namespace spinbrake::standalone
