#include "HostTestSupport.h"

namespace
{
/** The host's window for the plug-in's view, closed as a host closes it. */
struct HostedEditor
{
    explicit HostedEditor (juce::AudioPluginInstance& p) : plugin (p), window (p.createEditorIfNeeded()) {}

    ~HostedEditor()
    {
        if (window != nullptr)
            plugin.editorBeingDeleted (window.get());
    }

    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> window;
};

TEST_P (HostedInFormat, EditorOpensAt480By300)
{
    HostedEditor editor (*plugin);
    ASSERT_NE (editor.window, nullptr);
    EXPECT_EQ (editor.window->getWidth(), 480);
    EXPECT_EQ (editor.window->getHeight(), 300);
}

TEST_F (HostedPlugin, EditorRefusesToBeResizedByTheHost)
{
    HostedEditor editor (*plugin);
    ASSERT_NE (editor.window, nullptr);

    // Only a window on screen embeds the plug-in's view and passes size changes on to it.
    editor.window->addToDesktop (0);
    editor.window->setVisible (true);
    ASSERT_EQ (editor.window->getNumChildComponents(), 1);
    auto* embeddedView = editor.window->getChildComponent (0);
    EXPECT_EQ (embeddedView->getBounds(), juce::Rectangle<int> (0, 0, 480, 300)) << embeddedView->getBounds().toString();

    // A resizable view would be asked to take the new size; a fixed one keeps its own.
    editor.window->setSize (600, 400);
    EXPECT_EQ (embeddedView->getBounds(), juce::Rectangle<int> (0, 0, 480, 300)) << embeddedView->getBounds().toString();
}
} // namespace
