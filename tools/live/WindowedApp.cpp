#include "WindowedApp.h"

#include "TerminationWatch.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <iostream>

namespace reelsmear::live
{
namespace
{
    // Key of the framework's standalone settings: the device the user chose in the settings
    // dialog (empty until then).
    constexpr const char* savedDeviceKey = "audioSetup";

    constexpr int snapshotPollMs = 100;
    constexpr int snapshotPatienceMs = 20000;

    Options windowOptions;

    /** JUCE's standalone application, playing through JACK where a server runs. */
    class WindowedApp final : public juce::JUCEApplication,
                              private juce::Timer
    {
    public:
        WindowedApp()
        {
            juce::PropertiesFile::Options options;
            options.applicationName = getApplicationName();
            options.filenameSuffix = ".settings";
            options.folderName = "~/.config";
            appProperties.setStorageParameters (options);
        }

        const juce::String getApplicationName() override        { return JucePlugin_Name; }
        const juce::String getApplicationVersion() override     { return JucePlugin_VersionString; }
        bool moreThanOneInstanceAllowed() override              { return true; }
        void anotherInstanceStarted (const juce::String&) override {}

        void initialise (const juce::String&) override
        {
            auto* settings = appProperties.getUserSettings();
            const bool deviceChosen = settings->getXmlValue (savedDeviceKey) != nullptr;

            mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
                getApplicationName(),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                settings, false);

            // The input stays as the framework starts it: muted until the user unmutes it, with a
            // notice and a button to the settings above the editor. A laptop's microphone into
            // its speakers at a Feedback of up to 120 % howls at once. The framework keeps the
            // user's choice in the settings.
            if (! deviceChosen)
                preferJack (mainWindow->getPluginHolder()->deviceManager);

            mainWindow->setVisible (true);

            if (windowOptions.snapshot.has_value())
                startTimer (snapshotPollMs);
        }

        void shutdown() override
        {
            // Every way out passes here (the close button, SIGINT, SIGTERM, a snapshot run):
            // the knobs are kept for the next run.
            if (mainWindow != nullptr)
                mainWindow->getPluginHolder()->savePluginState();

            mainWindow = nullptr;
            appProperties.saveIfNeeded();
        }

    private:
        /** Until the user chooses a device, a running JACK server (or PipeWire's) is what a
            live rig plays through; ALSA's default device stays the choice when there is none. */
        static void preferJack (juce::AudioDeviceManager& deviceManager)
        {
            for (auto* type : deviceManager.getAvailableDeviceTypes())
            {
                if (type->getTypeName() != "JACK")
                    continue;

                type->scanForDevices();

                if (! type->getDeviceNames (false).isEmpty())
                    deviceManager.setCurrentAudioDeviceType (type->getTypeName(), true);
            }
        }

        void timerCallback() override
        {
            waitedMs += snapshotPollMs;
            auto& holder = *mainWindow->getPluginHolder();
            auto* device = holder.deviceManager.getCurrentAudioDevice();
            const bool shown = mainWindow->isShowing() && holder.processor->getActiveEditor() != nullptr;

            if ((! shown || device == nullptr || ! device->isPlaying()) && waitedMs < snapshotPatienceMs)
                return;

            stopTimer();
            setApplicationReturnValue (writeSnapshot (shown, device) ? 0 : 1);
            quit();
        }

        bool writeSnapshot (bool shown, juce::AudioIODevice* device)
        {
            if (! shown || device == nullptr)
            {
                std::cerr << "reelsmear: the window did not show with an open audio device" << std::endl;
                return false;
            }

            const auto& file = *windowOptions.snapshot;
            const auto image = mainWindow->createComponentSnapshot (mainWindow->getLocalBounds());
            file.deleteFile();
            juce::FileOutputStream stream (file);
            juce::PNGImageFormat png;

            if (! stream.openedOk() || ! png.writeImageToStream (image, stream) || (stream.flush(), stream.getStatus().failed()))
            {
                std::cerr << "reelsmear: cannot write " << file.getFullPathName() << std::endl;
                return false;
            }

            std::cout << "wrote " << image.getWidth() << " x " << image.getHeight() << " window snapshot to "
                      << file.getFullPathName() << "; audio: " << device->getTypeName() << " '"
                      << device->getName() << "' at " << device->getCurrentSampleRate() << " Hz" << std::endl;
            return true;
        }

        TerminationWatch terminationWatch;
        juce::ApplicationProperties appProperties;
        std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
        int waitedMs = 0;
    };

    juce::JUCEApplicationBase* createWindowedApp()
    {
        return new WindowedApp();
    }
}

int runWindowed (const Options& options, int argc, char* argv[])
{
    windowOptions = options;
    TerminationWatch::holdSignal();
    juce::JUCEApplicationBase::createInstance = &createWindowedApp;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
}
