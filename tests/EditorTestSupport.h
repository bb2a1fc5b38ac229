#pragma once

#include "../plugin/PluginEditor.h"

/** A processor with its editor open, held as the plug-in wrapper holds them while the window
    shows. The editor's children are reached in the order in which it adds them. */
struct OpenEditor
{
    OpenEditor();
    ~OpenEditor();

    void open();
    void close();

    juce::Label& title() const      { return child<juce::Label> (0); }
    juce::Label& brand() const      { return child<juce::Label> (1); }
    juce::Label& caption (int column) const;
    juce::Slider& knob (int column) const;
    juce::Label& valueBox (int column) const;

    /** The editor painted into an image, as createComponentSnapshot renders it. */
    juce::Image snapshot (juce::Rectangle<int> area) const;

    /** Puts the editor into a window of its own, so that mouse events can reach it. */
    void showOnScreen();

    /** Moves the mouse to a point of the editor with the left button up or down, as the window
        system reports it; eventTimeMs lets double clicks be told from single ones. */
    void mouseAt (juce::Point<int> position, bool buttonDown, juce::int64 eventTimeMs) const;

    float rawValue (const char* parameterId) const;

    /** Sets a parameter from a value in its own units, as host automation does. */
    void setParameter (const char* parameterId, float value);

    ReelsmearAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

private:
    template <typename ComponentType>
    ComponentType& child (int index) const
    {
        auto* c = dynamic_cast<ComponentType*> (editor->getChildComponent (index));
        jassert (c != nullptr);
        return *c;
    }
};

/** Delivers every message posted so far, as the host's event loop would between two events. */
void dispatchPendingMessages();

/** The colour of one pixel as ARGB hex text ("ff1a222e"), which reads well in a failure. */
std::string colourAt (const juce::Image& image, int x, int y);
