#include "LiveTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using namespace live_test;

namespace
{
    constexpr int windowMs = 60000;

    struct PngSize
    {
        uint32_t width = 0, height = 0;
    };

    /** The size in a PNG's header chunk, or zero if the file is not a PNG. */
    PngSize pngSizeOf (const std::filesystem::path& file)
    {
        std::ifstream stream (file, std::ios::binary);
        const std::string bytes ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());

        if (bytes.size() < 24 || bytes.compare (1, 3, "PNG") != 0 || bytes.compare (12, 4, "IHDR") != 0)
            return {};

        const auto bigEndian = [&] (size_t at)
        {
            return (uint32_t) (uint8_t) bytes[at] << 24 | (uint32_t) (uint8_t) bytes[at + 1] << 16
                 | (uint32_t) (uint8_t) bytes[at + 2] << 8 | (uint32_t) (uint8_t) bytes[at + 3];
        };

        return { bigEndian (16), bigEndian (20) };
    }

    /** A home folder of its own, so that no saved knobs or device of the user's apply. */
    struct ScratchHome
    {
        ScratchHome() { std::filesystem::create_directories (path); }
        ~ScratchHome() { std::filesystem::remove_all (path); }

        const std::filesystem::path path = std::filesystem::temp_directory_path() / (unusedServerName() + "-home");
    };

    std::string contentsOf (const std::filesystem::path& file)
    {
        std::ifstream stream (file);
        return std::string ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
    }
}

// Runs under the display that ctest is given (Xvfb in CI), against a dummy JACK server.
TEST (WindowedApp, ShowsTheEditorOnJackAndKeepsItsSettings)
{
    JackServer server;
    ASSERT_TRUE (server.isUp()) << server.errors();

    const ScratchHome scratch;
    const auto& home = scratch.path;
    const auto picture = home / "window.png";

    ChildProcess app ({ REELSMEAR_LIVE_APP, "--snapshot", picture.string() }, { "HOME=" + home.string() });
    ASSERT_EQ (app.waitForExit (windowMs), 0) << app.errors();

    // With no device chosen yet and a server answering, it plays through JACK, not ALSA.
    EXPECT_NE (app.output().find ("audio: JACK 'system'"), std::string::npos) << app.output();

    // The editor is 480 x 300; the window adds its bar with the settings button on top.
    const auto size = pngSizeOf (picture);
    EXPECT_GE (size.width, 480u);
    EXPECT_GT (size.height, 300u);

    const auto settings = contentsOf (home / ".config" / "REELSMEAR.settings");
    EXPECT_NE (settings.find ("filterState"), std::string::npos) << "the plug-in's state was not kept";
    EXPECT_NE (settings.find ("name=\"shouldMuteInput\" val=\"1\""), std::string::npos) << "the input starts muted: " << settings;
}

// The framework's notice of the muted input sits above the editor, 30 pixels high, with its
// Settings... button; once the user unmutes (the dialog's switch, saved as shouldMuteInput), the
// notice goes and the choice is kept.
TEST (WindowedApp, InputStartsMutedWithItsNoticeAndAnUnmuteIsKept)
{
    constexpr uint32_t noticeHeight = 30;
    JackServer server;
    ASSERT_TRUE (server.isUp()) << server.errors();
    const ScratchHome scratch;
    const auto& home = scratch.path;
    const auto settingsFile = home / ".config" / "REELSMEAR.settings";

    const auto snapshot = [&] (const char* name)
    {
        const auto picture = home / name;
        ChildProcess app ({ REELSMEAR_LIVE_APP, "--snapshot", picture.string() }, { "HOME=" + home.string() });
        EXPECT_EQ (app.waitForExit (windowMs), 0) << app.errors();
        return pngSizeOf (picture);
    };

    const auto muted = snapshot ("muted.png");
    auto settings = contentsOf (settingsFile);
    const std::string mutedEntry = "name=\"shouldMuteInput\" val=\"1\"";
    const auto at = settings.find (mutedEntry);
    ASSERT_NE (at, std::string::npos) << settings;

    settings.replace (at, mutedEntry.size(), "name=\"shouldMuteInput\" val=\"0\"");
    std::ofstream (settingsFile) << settings;

    const auto unmuted = snapshot ("unmuted.png");
    EXPECT_EQ (muted.width, unmuted.width);
    EXPECT_EQ (muted.height, unmuted.height + noticeHeight) << "the muted window shows no notice above the editor";
    EXPECT_NE (contentsOf (settingsFile).find ("name=\"shouldMuteInput\" val=\"0\""), std::string::npos)
        << "the unmute was not kept: " << contentsOf (settingsFile);
}

TEST (WindowedApp, TerminationSignalQuitsAndKeepsTheKnobs)
{
    JackServer server;
    ASSERT_TRUE (server.isUp()) << server.errors();
    const ScratchHome home;

    ChildProcess app ({ REELSMEAR_LIVE_APP }, { "HOME=" + home.path.string() });

    // Its JACK client shows that the window is up and playing.
    for (int waited = 0; waited < windowMs && portsMatching ("^REELSMEAR:").empty(); waited += 100)
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

    ASSERT_FALSE (portsMatching ("^REELSMEAR:").empty()) << app.errors();
    app.sendSignal (SIGTERM);
    ASSERT_EQ (app.waitForExit (windowMs), 0) << app.errors();
    EXPECT_NE (contentsOf (home.path / ".config" / "REELSMEAR.settings").find ("filterState"), std::string::npos);
}
