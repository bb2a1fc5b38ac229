/*
 * Holds a processor and its open editor the way a plug-in wrapper does, for editor tests. The
 * constructor opens the editor and the destructor hands it back through the processor before
 * destroying it. Children are found by the index at which the editor added them. Mouse events go
 * through the window's peer, so showOnScreen must come before mouseAt. dispatchPendingMessages
 * drains the message queue so that anything already posted has been handled before a check.
 */
#include "EditorTestSupport.h"

// JUCE's own single step of its event loop; its public loops are compiled out in plug-in builds
// (JUCE_MODAL_LOOPS_PERMITTED is 0) or run until the application quits.
namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    // Title and brand are children 0 and 1, so column 0's caption is child 2 and column 1's knob
    // is child 6.
    constexpr int firstCaption = 2;
    constexpr int firstKnob = 5;
}

OpenEditor::OpenEditor()    { open(); }
OpenEditor::~OpenEditor()   { close(); }

void OpenEditor::open()
{
    editor.reset (processor.createEditorIfNeeded());
}

void OpenEditor::close()
{
    // The processor must forget its editor before the editor is destroyed; otherwise
    // createEditorIfNeeded would hand back the deleted one on the next open.
    if (editor != nullptr)
        processor.editorBeingDeleted (editor.get());

    editor.reset();
}

juce::Label& OpenEditor::caption (int column) const   { return child<juce::Label> (firstCaption + column); }
juce::Slider& OpenEditor::knob (int column) const     { return child<juce::Slider> (firstKnob + column); }

juce::Label& OpenEditor::valueBox (int column) const
{
    for (auto* c : knob (column).getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (c))
            return *label;

    throw std::logic_error ("knob without a value box");
}

juce::Image OpenEditor::snapshot (juce::Rectangle<int> area) const
{
    return editor->createComponentSnapshot (area);
}

void OpenEditor::showOnScreen()
{
    editor->setTopLeftPosition (100, 100);
    editor->addToDesktop (0);
    editor->setVisible (true);
}

void OpenEditor::mouseAt (juce::Point<int> position, bool buttonDown, juce::int64 eventTimeMs) const
{
    auto* peer = editor->getPeer();
    jassert (peer != nullptr);

    // JUCE asks the window system where the pointer is when it decides what lies under it.
    juce::Desktop::setMousePosition (editor->localPointToGlobal (position));

    const auto modifiers = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position.toFloat(), modifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            eventTimeMs);
}

float OpenEditor::rawValue (const char* parameterId) const
{
    return processor.apvts.getRawParameterValue (parameterId)->load();
}

void OpenEditor::setParameter (const char* parameterId, float value)
{
    auto* parameter = processor.apvts.getParameter (parameterId);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void dispatchPendingMessages()
{
    // With true, each call returns false rather than waiting once nothing is pending; messages
    // posted during the loop are delivered too.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

std::string colourAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).toString().toStdString();
}
