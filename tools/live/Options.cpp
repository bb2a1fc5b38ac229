/*
 * Turns the program's arguments into an Options record in one pass, stopping at the first mistake
 * with a one-line reason. parseOptions walks the arguments left to right: flags are set directly,
 * while options that take a value pass through isSettingOption, then takeOnce, which keeps every
 * single-use option's name in one shared list, then takeSetting, which stores the value. After the
 * pass, the checks that span several options run: settings without --headless, --snapshot with
 * --headless, and the number of connections against the number of ports. usageText holds the help
 * text.
 */
#include "Options.h"
#include "setup/NumberText.h"

namespace reelsmear::live
{
namespace
{
    // A linear search of setup::parameterOptions by the option's exact spelling. Null means the
    // option names no parameter, which is how isSettingOption and takeSetting tell parameters
    // apart from the other settings.
    const setup::ParameterOption* parameterOption (const juce::String& option)
    {
        for (const auto& p : setup::parameterOptions)
            if (option == p.option)
                return &p;

        return nullptr;
    }

    bool isPortOption (const juce::String& option)
    {
        return option == "--connect-in" || option == "--connect-out";
    }

    /** Options of --headless that take a value: all but the ports may be given once. */
    bool isSettingOption (const juce::String& option)
    {
        return option == "--name" || option == "--preset" || isPortOption (option) || parameterOption (option) != nullptr;
    }

    juce::Result takeSetting (const juce::String& option, const juce::String& value, Options& options)
    {
        if (const auto* parameter = parameterOption (option))
        {
            // Only the number's form is checked here. The parsed value is narrowed to float, and
            // the typed text is stored beside it.
            const auto number = setup::finiteNumberIn (value.toStdString());

            if (! number.has_value())
                return juce::Result::fail (option + " expects a number, not '" + value + "'");

            options.parameters.push_back ({ parameter, value, static_cast<float> (*number) });
            return juce::Result::ok();
        }

        // Port options are appended and return before the emptiness check below, so an empty port
        // name is accepted and passed on as given.
        if (option == "--connect-in")  options.connectIn.add (value);
        if (option == "--connect-out") options.connectOut.add (value);

        if (isPortOption (option))
            return juce::Result::ok();

        // Only --name and --preset get this far, and an empty value is refused for both.
        if (value.isEmpty())
            return juce::Result::fail (option + " expects a value");

        // The preset is resolved against the working directory while parsing, so a relative path
        // means what it meant at the prompt.
        if (option == "--name")
            options.clientName = value;
        else
            options.preset = juce::File::getCurrentWorkingDirectory().getChildFile (value);

        return juce::Result::ok();
    }

    /** A value given twice is a mistake in the command line, not a choice of the last one. */
    juce::Result takeOnce (const juce::String& option, juce::StringArray& given)
    {
        // addIfNotAlreadyThere returns false when the name is already listed. The list is shared
        // by --snapshot and every single-use setting.
        return given.addIfNotAlreadyThere (option) ? juce::Result::ok()
                                                   : juce::Result::fail (option + " is given more than once");
    }

    juce::Result checkPortCount (const juce::String& option, const juce::StringArray& ports, int numPorts, bool mono)
    {
        // For example, in stereo numPorts is 2, so a third --connect-in fails with "given more
        // than 2 times: there are 2 ports". In mono, a second one fails with "given 2 times:
        // --mono has one input port".
        if (ports.size() <= numPorts)
            return juce::Result::ok();

        if (mono)
            return juce::Result::fail (option + " is given " + juce::String (ports.size())
                                       + " times: --mono has one input port");

        return juce::Result::fail (option + " is given more than " + juce::String (numPorts)
                                   + " times: there are " + juce::String (numPorts) + " ports");
    }

    /** The n-th --connect-in goes to in_n; the n-th --connect-out comes from out_n, and in mono
        every one comes from out_1. */
    juce::Result checkPortCounts (const Options& options)
    {
        const auto numPorts = options.mono ? 1 : numPortsPerDirection;

        if (const auto in = checkPortCount ("--connect-in", options.connectIn, numPorts, options.mono); in.failed())
            return in;

        // In mono, --connect-out has no limit, since out_1 goes to each of them.
        return options.mono ? juce::Result::ok()
                            : checkPortCount ("--connect-out", options.connectOut, numPorts, false);
    }
}

juce::Result parseOptions (const juce::StringArray& arguments, Options& options)
{
    // Set by any option that only --headless accepts (--mono included), and checked after the loop
    // so that the options may come in any order.
    bool anySetting = false;
    juce::StringArray given;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // Flags may repeat without error; only options that take a value go through takeOnce.
        if (argument == "--headless")     options.headless = true;
        else if (argument == "--help" || argument == "-h") options.help = true;
        else if (argument == "--version") options.version = true;
        else if (argument == "--mono")    options.mono = anySetting = true;
        else if (argument == "--snapshot")
        {
            // A missing or empty file name is refused. The ++i below then steps past the value, so
            // the file name is never read as an option.
            if (i + 1 == arguments.size() || arguments[i + 1].isEmpty())
                return juce::Result::fail ("--snapshot expects a PNG file");

            if (const auto once = takeOnce (argument, given); once.failed())
                return once;

            options.snapshot = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[++i]);
        }
        else if (isSettingOption (argument))
        {
            // Only a missing value is refused here. The next argument is taken as it stands even
            // when it starts with "--", so "--name --mono" names the client "--mono".
            if (i + 1 == arguments.size())
                return juce::Result::fail (argument + " expects a value");

            // Port options skip takeOnce, because each repetition names another port.
            if (const auto once = isPortOption (argument) ? juce::Result::ok() : takeOnce (argument, given); once.failed())
                return once;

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

    // This is checked after the loop, so it holds whichever of the two options comes first.
    if (options.headless && options.snapshot.has_value())
        return juce::Result::fail ("--snapshot pictures the window, which --headless does not open");

    // This runs even with --help or --version, so too many port options fail then too.
    return checkPortCounts (options);
}

juce::String usageText()
{
    // The exit status 2 described here is usageStatus, which main returns for a refused command
    // line.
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
           "  --mono                one instrument: the ports in_1 and out_1 only, out_1 sent to\n"
           "                        every --connect-out (the echo on both speakers)\n"
           "  --warp N              Warp, 0 to 100 %\n"
           "  --stretch MS          Stretch, 10 to 2000 ms\n"
           "  --feedback N          Feedback, 0 to 120 %\n"
           "  --preset FILE         start from a .vstpreset of REELSMEAR (the options above override it)\n"
           "  --connect-in PORT     connect PORT to in_1 (given twice: the second to in_2)\n"
           "  --connect-out PORT    connect out_1 to PORT (given twice: out_2 to the second;\n"
           "                        with --mono, out_1 to every one)\n"
           "Option of the window:\n"
           "  --snapshot PNG        save a picture of the window once it shows and its audio device\n"
           "                        is open, then quit\n"
           "\n"
           "A value outside its parameter's range, and an option other than --connect-in and\n"
           "--connect-out given twice, are refused (status 2), as reelsmear-render refuses them.\n"
           "The JACK server is chosen as for any JACK client (JACK_DEFAULT_SERVER); none is\n"
           "started on demand.\n"
           "\n"
           "Exit status:\n"
           "  0    stopped by SIGINT or SIGTERM, or the window closed\n"
           "  1    the JACK server is missing or goes away, or another error while running\n"
           "  2    the command line is wrong, or the preset it names is refused\n";
}
}
