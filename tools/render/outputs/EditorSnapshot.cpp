#include "EditorSnapshot.h"
#include "setup/Failure.h"

#include <atomic>
#include <unordered_map>

// After JUCE: Xlib defines macros (None, Bool, Status, ...) that would clash with its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace reelsmear::render
{
namespace
{
    constexpr int pollIntervalMs = 100;
    constexpr juce::uint32 paintTimeoutMs = 10000;
    // A picture where one colour covers nearly everything is an unpainted (or failed) window.
    constexpr double blankColourShare = 0.99;

    Display* readerDisplay = nullptr;
    std::atomic<bool> readRequestFailed { false };

    /** Notes failures of our own requests (a window that went away between two calls) and
        ignores the rest: without a window manager, the framework's windows ask for window
        manager properties that do not exist, and Xlib's default handler would end the run. */
    int noteXError (Display* display, XErrorEvent*)
    {
        if (display == readerDisplay)
            readRequestFailed = true;

        return 0;
    }

    /** One colour channel of an X pixel, scaled to 8 bits. */
    juce::uint8 channel (unsigned long pixel, unsigned long mask)
    {
        if (mask == 0)
            return 0;

        int shift = 0;

        while (((mask >> shift) & 1) == 0)
            ++shift;

        const auto maximum = mask >> shift;
        return (juce::uint8) (((pixel & mask) >> shift) * 255 / maximum);
    }

    /** A private connection to the X server for reading pixels back; window IDs are the same
        for every client, so it sees the windows that JUCE's connection made. */
    class PixelReader
    {
    public:
        PixelReader() : display (XOpenDisplay (nullptr))
        {
            readerDisplay = display;
            previousHandler = XSetErrorHandler (noteXError);
        }

        ~PixelReader()
        {
            if (display != nullptr)
                XCloseDisplay (display);

            XSetErrorHandler (previousHandler);
            readerDisplay = nullptr;
        }

        bool isOpen() const   { return display != nullptr; }

        /** What the window shows now, including the child windows inside it; invalid while the
            window is not on screen. */
        juce::Image grab (::Window window)
        {
            readRequestFailed = false;
            juce::Image result;
            XWindowAttributes attributes {};

            if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable)
            {
                if (auto* pixels = XGetImage (display, window, 0, 0, (unsigned int) attributes.width,
                                              (unsigned int) attributes.height, AllPlanes, ZPixmap))
                {
                    result = convert (*pixels);
                    XDestroyImage (pixels);
                }
            }

            XSync (display, 0);
            return readRequestFailed ? juce::Image() : result;
        }

    private:
        static juce::Image convert (XImage& pixels)
        {
            juce::Image image (juce::Image::RGB, pixels.width, pixels.height, false);
            juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < pixels.height; ++y)
            {
                for (int x = 0; x < pixels.width; ++x)
                {
                    const auto pixel = XGetPixel (&pixels, x, y);
                    data.setPixelColour (x, y, juce::Colour (channel (pixel, pixels.red_mask),
                                                             channel (pixel, pixels.green_mask),
                                                             channel (pixel, pixels.blue_mask)));
                }
            }

            return image;
        }

        Display* display;
        XErrorHandler previousHandler = nullptr;
    };

    bool isBlank (const juce::Image& image)
    {
        std::unordered_map<juce::uint32, int> counts;
        int mostCommon = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                mostCommon = std::max (mostCommon, ++counts[image.getPixelAt (x, y).getARGB()]);

        return mostCommon >= blankColourShare * image.getWidth() * image.getHeight();
    }

    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    /** Runs the message loop, so that the editor is mapped and painted, until two grabs in a
        row give the same painted picture or the time is up. */
    class SettledPicture : private juce::Timer
    {
    public:
        SettledPicture (PixelReader& readerToUse, ::Window windowToRead)
            : reader (readerToUse), window (windowToRead),
              deadline (juce::Time::getMillisecondCounter() + paintTimeoutMs)
        {
            startTimer (pollIntervalMs);
            juce::MessageManager::getInstance()->runDispatchLoop();
        }

        juce::Image picture;

    private:
        void timerCallback() override
        {
            auto current = reader.grab (window);
            const auto painted = current.isValid() && ! isBlank (current);

            if (painted && previous.isValid() && samePixels (current, previous))
                picture = current;

            previous = painted ? current : juce::Image();

            if (picture.isValid() || juce::Time::getMillisecondCounter() > deadline)
            {
                stopTimer();
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
        }

        PixelReader& reader;
        const ::Window window;
        const juce::uint32 deadline;
        juce::Image previous;
    };
}

void initialiseXlibThreads()
{
    XInitThreads();
}

bool hasDisplay()
{
    return PixelReader().isOpen();
}

juce::Image snapshotEditor (juce::AudioPluginInstance& plugin)
{
    PixelReader reader;

    if (! reader.isOpen())
        fail ("--snapshot needs an X display (on a headless machine, run under xvfb-run -a)");

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());

    if (editor == nullptr)
        fail ("the plug-in opened no editor");

    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);

    const auto window = (::Window) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle();
    const SettledPicture settled (reader, window);
    editor.reset();

    if (! settled.picture.isValid())
        fail ("the editor's window stayed blank");

    return settled.picture;
}
}
