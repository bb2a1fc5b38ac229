#pragma once

#include <juce_core/juce_core.h>

/** Which VST3 bundle an Effect loads, and from where in this process. */
namespace reelsmear::python
{
    /** The bundle to load when path= names none, first to last: the user's own in ~/.vst3 (as
        the render tool looks first), the one installed with this module (../../vst3 from
        /usr/lib/python3/dist-packages is /usr/lib/vst3, and the same below an unpacked
        package), /usr/local/lib/vst3, /usr/lib/vst3. Fails naming the places when none holds it. */
    juce::File defaultBundle();

    /** Where this process loads bundle from. A child after a fork cannot make instances from a
        module its parent loaded: the plug-in creates each instance under its own JUCE message
        thread's lock, and that thread did not survive the fork. The child then loads a copy of
        its own, made once per process in the temporary folder and removed when the process
        ends (or, after an _exit, by the next process that makes copies). */
    juce::File bundleForThisProcess (const juce::File& bundle);

    /** Removes the copies this process made. At interpreter exit. */
    void removeThisProcessCopies();
}
