# Install rules of reelsmear, the live program: the binary, its desktop entry and icon where
# desktops look for them, and its manual page (cmake/ManualPages.cmake; --help needs no display).
install(TARGETS ReelsmearLive_Standalone RUNTIME DESTINATION bin)
install(FILES tools/live/reelsmear.desktop DESTINATION share/applications)
install(FILES tools/live/reelsmear.svg DESTINATION share/icons/hicolor/scalable/apps)

reelsmear_manual_page(ReelsmearLive_Standalone reelsmear
    "play the REELSMEAR tape delay live, in a window or as a headless JACK client")
