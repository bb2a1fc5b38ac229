// reelsmear: the REELSMEAR tape delay played live. Without options it opens the plug-in's window;
// with --headless it is a JACK client with no window, for a box without a screen.
#include "Headless.h"
#include "Options.h"
#include "WindowedApp.h"

#include <iostream>

int main (int argc, char* argv[])
{
    using namespace reelsmear::live;

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::CharPointer_UTF8 (argv[i]));

    Options options;

    if (const auto parsed = parseOptions (arguments, options); parsed.failed())
    {
        std::cerr << "reelsmear: " << parsed.getErrorMessage() << std::endl;
        return usageStatus;
    }

    if (options.help)
    {
        std::cout << usageText();
        return 0;
    }

    if (options.version)
    {
        std::cout << "reelsmear " << JucePlugin_VersionString << std::endl;
        return 0;
    }

    if (options.headless)
    {
        // Before anything starts a thread: the client waits for these on the main thread.
        holdTerminationSignals();
        return runHeadless (options);
    }

    return runWindowed (options, argc, argv);
}
