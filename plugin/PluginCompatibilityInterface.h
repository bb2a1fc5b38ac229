#pragma once

#include <juce_core/juce_core.h>

// The SDK's base interfaces; its headers shadow a member's name, which our flags report.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow")
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

/** Steinberg's plug-in compatibility interface (VST3 SDK 3.7.5 and later), declared here because
    the SDK that comes with the framework we build with predates it. Shared by the framework's
    patched VST3 wrapper, whose factory offers a class with this interface, and the hosts and
    tests that read it, so that its ID is written once.

    Asked for its compatibility, the class writes UTF-8 JSON into the stream: an array with one
    object per class of the factory that replaces older plug-ins, {"New": "<class ID>", "Old":
    ["<class ID>", …]}, class IDs as 32 hexadecimal digits. A plug-in that replaces nothing
    writes the empty array. */
namespace reelsmear
{
    class IPluginCompatibility : public Steinberg::FUnknown
    {
    public:
        /** Writes the compatibility JSON into stream; kResultTrue when it was written. */
        virtual Steinberg::tresult PLUGIN_API getCompatibilityJSON (Steinberg::IBStream* stream) = 0;
    };

    // The SDK's own ID of the interface, so that hosts built on a newer SDK find it.
    inline constexpr Steinberg::TUID pluginCompatibilityIid = INLINE_UID (0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6);

    /** The factory category of a class that offers the interface, as the SDK names it. */
    inline constexpr auto pluginCompatibilityClass = "Plugin Compatibility Class";
}
