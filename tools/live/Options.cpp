#include "Options.h"
#include "setup/NumberText.h"

namespace reelsmear::live
{
namespace
{
    bool isSettingOption (const juce::String& option)
    {
        return option == "--name" || option == "--warp" || option == "--stretch" || option == "--feedback"
            || option == "--preset" || option == "--connect-in" || option == "--connect-out";
    }

    juce::Result takeSetting (const juce::String& option, const juce::String& value, Options& options)
    {
        const auto takeNumber = [&] (std::optional<float>& target)
        {
            const auto number = setup::finiteNumberIn (value.toStdString());

            if (! number.has_value())
                return juce::Result::fail (option + " expects a number, not '" + value + "'");

            target = static_cast<float> (*number);
            return juce::Result::ok();
        };

        const auto takePort = [&] (juce::StringArray& ports)
        {
            if (ports.size() == numPortsPerDirection)
                return juce::Result::fail (option + " is given more than " + juce::String (numPortsPerDirection)
                                           + " times: there are " + juce::String (numPortsPerDirection) + " ports");

            ports.add (value);
            return juce::Result::ok();
        };

        if (option == "--warp")        return takeNumber (options.warpPercent);
        if (option == "--stretch")     return takeNumber (options.stretchMs);
        if (option == "--feedback")    return takeNumber (options.feedbackPercent);
        if (option == "--connect-in")  return takePort (options.connectIn);
        if (option == "--connect-out") return takePort (options.connectOut);

        if (value.isEmpty())
            return juce::Result::fail (option + " expects a value");

        if (option == "--name")
            options.clientName = value;
        else
            options.preset = juce::File::getCurrentWorkingDirectory().getChildFile (value);

        return juce::Result::ok();
    }
}

juce::Result parseOptions (const juce::StringArray& arguments, Options& options)
{
    bool anySetting = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (argument == "--headless")     options.headless = true;
        else if (argument == "--help" || argument == "-h") options.help = true;
        else if (argument == "--version") options.version = true;
        else if (argument == "--snapshot")
        {
            if (i + 1 == arguments.size() || arguments[i + 1].isEmpty())
                return juce::Result::fail ("--snapshot expects a PNG file");

            options.snapshot = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[++i]);
        }
        else if (isSettingOption (argument))
        {
            if (i + 1 == arguments.size())
                return juce::Result::fail (argument + " expects a value");

            if (const auto taken = takeSetting (argument, arguments[++i], options); taken.failed())
                return taken;

            anySetting = true;
        }
        else if (argument == "--")
        {
            // The end of the options; the program takes no other arguments.
            if (i + 1 < arguments.size())
                return juce::Result::fail ("unexpected argument '" + arguments[i + 1] + "' (see --help)");
        }
        else
            return juce::Result::fail ("unknown option '" + argument + "' (see --help)");
    }

    // The window keeps its own settings between runs and has its own device dialog.
    if (anySetting && ! options.headless && ! options.help && ! options.version)
        return juce::Result::fail ("the settings and connection options work with --headless only");

    if (options.headless && options.snapshot.has_value())
        return juce::Result::fail ("--snapshot pictures the window, which --headless does not open");

    return juce::Result::ok();
}

juce::String usageText()
{
    return "Usage: reelsmear [--headless [options]]\n"
           "Plays the REELSMEAR tape delay live, without a DAW.\n"
           "\n"
           "Without options it opens the plug-in's window with its audio settings (JACK or ALSA);\n"
           "the settings and the knobs are kept between runs.\n"
           "\n"
           "Options:\n"
           "  --headless            run as a JACK client with no window and no display, with the\n"
           "                        ports in_1, in_2, out_1 and out_2, until SIGINT or SIGTERM\n"
           "  -h, --help            show this text\n"
           "  --version             show the version\n"
           "Options of --headless:\n"
           "  --name NAME           JACK client name (default REELSMEAR)\n"
           "  --warp N              Warp, 0 to 100 %\n"
           "  --stretch MS          Stretch, 10 to 2000 ms\n"
           "  --feedback N          Feedback, 0 to 120 %\n"
           "  --preset FILE         start from a .vstpreset of REELSMEAR (the options above override it)\n"
           "  --connect-in PORT     connect PORT to in_1 (given twice: the second to in_2)\n"
           "  --connect-out PORT    connect out_1 to PORT (given twice: out_2 to the second)\n"
           "Option of the window:\n"
           "  --snapshot PNG        save a picture of the window once it shows and its audio device\n"
           "                        is open, then quit\n"
           "\n"
           "Values outside a parameter's range are clamped to it. The JACK server is chosen as\n"
           "for any JACK client (JACK_DEFAULT_SERVER); none is started on demand.\n"
           "\n"
           "Exit status:\n"
           "  0    stopped by SIGINT or SIGTERM, or the window closed\n"
           "  1    the JACK server is missing or goes away, or another error while running\n"
           "  2    the command line is wrong, or the preset it names is refused\n";
}
}
