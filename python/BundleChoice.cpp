#include "BundleChoice.h"
#include "setup/Failure.h"
#include "setup/PluginSetup.h"

#include <dlfcn.h>
#include <cstdlib>
#include <map>
#include <signal.h>
#include <unistd.h>

namespace reelsmear::python
{
namespace
{
    constexpr auto copyFolderPrefix = "reelsmear-bundles-";

    juce::String bundleName()   { return juce::String (setup::pluginName) + ".vst3"; }

    juce::File moduleFile()
    {
        Dl_info info {};

        if (dladdr (reinterpret_cast<void*> (&moduleFile), &info) == 0 || info.dli_fname == nullptr)
            return {};

        return juce::File (juce::String::fromUTF8 (info.dli_fname));
    }

    /** The process that loaded bundles first; every other one (a child after a fork) copies. */
    pid_t loader = 0;

    /** This process's copies, by the bundle they copy. A child's inherited map is its parent's. */
    std::map<juce::String, juce::File> copies;
    pid_t copiesOwner = 0;

    /** TMPDIR, as a data loader's machine may point it at a larger or a private disk, else /tmp. */
    juce::File temporaryFolder()
    {
        const auto* folder = std::getenv ("TMPDIR");
        return juce::File (folder != nullptr && juce::File::isAbsolutePath (folder) ? folder : "/tmp");
    }

    juce::File copyFolderOf (pid_t process)
    {
        return temporaryFolder().getChildFile (copyFolderPrefix + juce::String (process));
    }

    /** Copies left by processes that ended without running their exit handlers. */
    void removeCopiesOfEndedProcesses()
    {
        for (const auto& folder : temporaryFolder().findChildFiles (juce::File::findDirectories, false, juce::String (copyFolderPrefix) + "*"))
        {
            const auto process = (pid_t) folder.getFileName().fromFirstOccurrenceOf (copyFolderPrefix, false, false).getIntValue();

            if (process > 0 && kill (process, 0) != 0 && errno == ESRCH)
                folder.deleteRecursively();
        }
    }
}

juce::File defaultBundle()
{
    // Installed by a package, the module sits in /usr/lib/python3/dist-packages, beside /usr/lib/vst3.
    return setup::findInstalledBundle ({ moduleFile().getParentDirectory().getChildFile ("../../vst3").getChildFile (bundleName()) },
                                       "path=");
}

juce::File bundleForThisProcess (const juce::File& bundle)
{
    const auto self = getpid();

    if (loader == 0)
        loader = self;

    if (loader == self || ! bundle.isDirectory())
        return bundle;

    if (copiesOwner != self)
    {
        copies.clear();
        copiesOwner = self;
        removeCopiesOfEndedProcesses();
    }

    auto& copy = copies[bundle.getFullPathName()];

    if (copy == juce::File())
    {
        // Named as the bundle it copies: the hosting tells VST3 from LV2 by the name's extension.
        const auto target = copyFolderOf (self).getChildFile (juce::String ((int) copies.size())).getChildFile (bundle.getFileName());

        if (! target.getParentDirectory().createDirectory() || ! bundle.copyDirectoryTo (target))
            fail ("cannot copy " + nameOf (bundle) + " into " + nameOf (target.getParentDirectory())
                  + " for this process (a child after a fork loads a copy of its own)");

        copy = target;
    }

    return copy;
}

void removeThisProcessCopies()
{
    if (copiesOwner == getpid())
        copyFolderOf (copiesOwner).deleteRecursively();
}
}
