#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace reelsmear::render
{
    /** Tells Xlib, before anything else calls it, that several threads use it: the hosted
        plug-in runs a message thread of its own that opens its own display connection. */
    void initialiseXlibThreads();

    /** Whether an X display is reachable, as the editor needs one. */
    bool hasDisplay();

    /** Opens the hosted plug-in's own editor in a window, lets it paint, and reads the window's
        pixels back from the X server. A hosted VST3 editor on Linux draws into an X11 window of
        its own, which no snapshot of the host-side component would see. Fails through
        ConsoleApplication::fail when there is no editor or its window stays blank. */
    juce::Image snapshotEditor (juce::AudioPluginInstance& plugin);
}
