/*
 * Checks how the built VST3 bundle presents itself to a scanning host. It covers the plug-in
 * description, the factory's vendor info and class entries, and the JSON that the compatibility
 * class returns. The ASCII and the Unicode class queries are held to the same expected table,
 * matched by index. classId builds each expected 16-byte class ID from two words and a fixed tail.
 */
#include "HostTestSupport.h"

namespace
{
// Two big-endian words, then eight ASCII bytes, make 16 bytes; 0xABCDEF01 comes first as AB CD EF
// 01.
juce::MemoryBlock classId (juce::uint32 word1, juce::uint32 word2)
{
    juce::MemoryOutputStream out;

    for (auto word : { word1, word2 })
        out.writeIntBigEndian ((int) word);

    // Exactly eight bytes, with no terminator.
    out.write ("WexlRlsm", 8);
    return out.getMemoryBlock();
}

TEST (Scan, DescriptionAsAHostListsIt)
{
    const auto description = reelsmear::host::describe (reelsmear::host::builtBundle());
    // On failure, the path shows where the bundle was looked for.
    ASSERT_NE (description, nullptr) << reelsmear::host::builtBundle().getFullPathName();

    EXPECT_EQ (description->name, juce::String ("REELSMEAR"));
    EXPECT_EQ (description->manufacturerName, juce::String ("Wexla"));
    EXPECT_EQ (description->version, juce::String ("1.0.0"));
    EXPECT_EQ (description->category, juce::String ("Fx"));
    EXPECT_EQ (description->pluginFormatName, juce::String ("VST3"));
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);
}

TEST (Scan, FactoryEntriesAndClassIds)
{
    const auto factory = reelsmear::host::readFactory (reelsmear::host::builtBundle());
    ASSERT_TRUE (factory.loaded);

    EXPECT_EQ (factory.vendor, juce::String ("Wexla"));
    // The factory reports a vendor but leaves both contact fields empty.
    EXPECT_TRUE (factory.url.isEmpty());
    EXPECT_TRUE (factory.email.isEmpty());
    EXPECT_EQ (factory.flags, 16);   // Unicode

    struct Expected { const char* category; const char* subCategories; juce::MemoryBlock id; };
    // The order must match the factory's class order, since entries are compared by index.
    const Expected expected[] = {
        { "Audio Module Class",         "Fx", classId (0xABCDEF01, 0x9182FAEB) },
        { "Component Controller Class", "Fx", classId (0xABCDEF01, 0x1234ABCD) },
        { "Plugin Compatibility Class", "",   classId (0xABCDEF01, 0xC0DEF00D) },
    };

    // The ASCII and the Unicode queries must describe the same classes.
    for (const auto* view : { &factory.classes, &factory.unicodeClasses })
    {
        SCOPED_TRACE (view == &factory.classes ? "ASCII" : "Unicode");
        // Both views must report the same number of classes before the entries are compared.
        ASSERT_EQ (view->size(), std::size (expected));

        for (size_t i = 0; i < view->size(); ++i)
        {
            const auto& entry = (*view)[i];
            SCOPED_TRACE (entry.category);
            EXPECT_EQ (entry.category, juce::String (expected[i].category));
            EXPECT_EQ (entry.subCategories, juce::String (expected[i].subCategories));
            EXPECT_EQ (entry.classId, expected[i].id);
            EXPECT_EQ (entry.name, juce::String ("REELSMEAR"));
            EXPECT_EQ (entry.vendor, juce::String ("Wexla"));
            EXPECT_EQ (entry.version, juce::String ("1.0.0"));
            EXPECT_EQ (entry.cardinality, 0x7FFFFFFF);
            EXPECT_EQ (entry.classFlags, 0u);
            // The SDK that this framework carries; a later one reports "VST 3.7.12".
            EXPECT_EQ (entry.sdkVersion, juce::String ("VST 3.7.2"));
        }
    }
}

TEST (Scan, CompatibilityClassReplacesNothing)
{
    const auto factory = reelsmear::host::readFactory (reelsmear::host::builtBundle());
    ASSERT_TRUE (factory.loaded);
    // Asserted before parsing, so a class that gave no answer fails here rather than as a parse
    // error.
    ASSERT_TRUE (factory.compatibilityJson.has_value()) << "no compatibility class answered";

    // The plug-in replaces no earlier one: the list of replaced classes is there, and empty.
    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (*factory.compatibilityJson, parsed).wasOk()) << *factory.compatibilityJson;
    ASSERT_TRUE (parsed.isArray()) << *factory.compatibilityJson;
    // An empty array, as opposed to a missing one, means no earlier plug-in is replaced.
    EXPECT_EQ (parsed.size(), 0);
}
} // namespace
