/*
 * Builds the processor and its editor, paints the editor into an image and saves it as a PNG at
 * the given path. Exit code 2 means bad arguments and 1 a failed write.
 */
#include "../../plugin/PluginEditor.h"

#include <iostream>

namespace
{
    // The old file is deleted first because a JUCE FileOutputStream appends to an existing file.
    // Returns false if the stream fails to open or the PNG write fails.
    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();

        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;
        return stream.openedOk() && png.writeImageToStream (image, stream);
    }
}

// Paints the editor as a freshly opened window shows it, with the parameters at their defaults.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: reelsmear-snapshot OUT.png" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    juce::Image image;
    {
        ReelsmearAudioProcessor processor;
        const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        image = editor->createComponentSnapshot (editor->getLocalBounds());
        processor.editorBeingDeleted (editor.get());
    }

    if (! writePng (image, output))
    {
        std::cerr << "cannot write " << output.getFullPathName() << std::endl;
        return 1;
    }

    std::cout << "wrote " << image.getWidth() << " x " << image.getHeight() << " editor snapshot to "
              << output.getFullPathName() << std::endl;
    return 0;
}
