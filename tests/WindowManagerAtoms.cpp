#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
/** Xvfb runs without a window manager, so the atoms that a window manager registers do not
    exist. JUCE names WM_PROTOCOLS and WM_STATE on every window that it creates and shows, and
    outside a standalone
    JUCE application nothing catches the resulting BadAtom error: Xlib's default handler ends
    the process. This registers the atoms before the first window, on a connection held open
    for the whole run so that the server does not reset and forget them. */
class WindowManagerAtoms : public ::testing::Environment
{
public:
    void SetUp() override
    {
        display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return;

        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_STATE", "WM_CHANGE_STATE" })
            XInternAtom (display, name, False);

        XSync (display, False);
    }

    void TearDown() override
    {
        if (display != nullptr)
            XCloseDisplay (display);

        display = nullptr;
    }

private:
    Display* display = nullptr;
};

[[maybe_unused]] auto* const windowManagerAtoms = ::testing::AddGlobalTestEnvironment (new WindowManagerAtoms);
} // namespace
