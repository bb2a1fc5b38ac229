#include "SharedFolder.h"

namespace reelsmear::render
{
juce::Result makeSharedFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return juce::Result::ok();

    const auto parent = folder.getParentDirectory();

    if (parent == folder)
        return juce::Result::fail ("cannot make the root folder " + folder.getFullPathName());

    if (const auto parentMade = makeSharedFolder (parent); parentMade.failed())
        return parentMade;

    // With the parent there, this is one mkdir, which fails if another process just made it.
    const auto made = folder.createDirectory();
    return made.failed() && folder.isDirectory() ? juce::Result::ok() : made;
}
}
