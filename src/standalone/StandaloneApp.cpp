// The Standalone application: the effect on the sound card's (or JACK's) input, with no
// host. The framework's own Standalone would crash without a display and offers MIDI
// inputs the effect does not take, so this one is ours, on the framework's plug-in
// holder (audio devices, saved settings and state).
#include "CommandLine.h"
#include "MainWindow.h"

namespace spinbrake::standalone
{
    class StandaloneApp : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override { return JucePlugin_Name; }
        const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
        bool moreThanOneInstanceAllowed() override { return true; }

        void initialise (const juce::String&) override
        {
            // Named as the user typed it: `spinbrake` installed, `SPINbrake` in a build.
            const auto programName = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName();
            const auto action = decide (getCommandLineParameterArray(), hasDisplay(), programName);
            if (action.exitCode.has_value())
            {
                (action.exitCode == 0 ? std::cout : std::cerr) << action.message << std::flush;
                setApplicationReturnValue (*action.exitCode);
                quit();
                return;
            }

            juce::PropertiesFile::Options options;
            options.applicationName = JucePlugin_Name;
            options.filenameSuffix = ".settings";
            options.folderName = "~/.config";
            settings.setStorageParameters (options);

            holder = std::make_unique<juce::StandalonePluginHolder> (settings.getUserSettings(), false);
            chooseDeviceType();

            window = std::make_unique<MainWindow> (getApplicationName(), *holder);
            window->setVisible (true);
        }

        void shutdown() override
        {
            if (holder != nullptr)
                holder->savePluginState();

            window = nullptr;
            holder = nullptr;
            settings.saveIfNeeded();
        }

        void systemRequestedQuit() override
        {
            // A dialog or menu still open is closed first; quitting follows.
            if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
                juce::Timer::callAfterDelay (100, [] {
                    if (auto* app = juce::JUCEApplicationBase::getInstance())
                        app->systemRequestedQuit();
                });
            else
                quit();
        }

        void anotherInstanceStarted (const juce::String&) override {}

    private:
        static bool hasDisplay()
        {
            return ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
        }

        /** On the first start (no audio set up yet), JACK when a JACK server (or
            PipeWire's) is running: that is where a Linux musician's other programs
            are. Later starts keep what the user chose. */
        void chooseDeviceType()
        {
            auto& devices = holder->deviceManager;

            if (! settings.getUserSettings()->containsKey ("audioSetup") && devices.getCurrentAudioDeviceType() != "JACK")
            {
                for (auto* type : devices.getAvailableDeviceTypes())
                {
                    if (type->getTypeName() != "JACK")
                        continue;

                    type->scanForDevices();
                    if (! type->getDeviceNames().isEmpty())
                        devices.setCurrentAudioDeviceType ("JACK", true);
                    break;
                }
            }

            // Where no type has a device, none is chosen, and the settings would show an
            // empty type and nothing else; the first type at least lists what it finds.
            if (devices.getCurrentAudioDeviceType().isEmpty() && ! devices.getAvailableDeviceTypes().isEmpty())
                devices.setCurrentAudioDeviceType (devices.getAvailableDeviceTypes().getFirst()->getTypeName(), true);
        }

        juce::ApplicationProperties settings;
        std::unique_ptr<juce::StandalonePluginHolder> holder;
        std::unique_ptr<MainWindow> window;
    };
}   // namespace spinbrake::standalone

JUCE_CREATE_APPLICATION_DEFINE (spinbrake::standalone::StandaloneApp)
