# Install rules of reelsmear, the live program: the binary, its desktop entry and icon where
# desktops look for them, and a manual page made from its --help (which needs no display), with
# an EXIT STATUS section from the help's list of them.
install(TARGETS ReelsmearLive_Standalone RUNTIME DESTINATION bin)
install(FILES tools/live/reelsmear.desktop DESTINATION share/applications)
install(FILES tools/live/reelsmear.svg DESTINATION share/icons/hicolor/scalable/apps)

set(liveManPage "${CMAKE_BINARY_DIR}/debian/reelsmear.1")
reelsmear_runnable_program(ReelsmearLive_Standalone liveProgram)
add_custom_command(OUTPUT "${liveManPage}.gz"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/debian"
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/cmake/exit-status-section.sh" "${liveProgram}" "${liveManPage}.h2m"
    COMMAND help2man --no-info --name "play the REELSMEAR tape delay live, in a window or as a headless JACK client"
            --include "${liveManPage}.h2m" --output "${liveManPage}" "${liveProgram}"
    COMMAND gzip -9nf "${liveManPage}"
    DEPENDS ReelsmearLive_Standalone)
add_custom_target(ReelsmearLiveManPage ALL DEPENDS "${liveManPage}.gz")
install(FILES "${liveManPage}.gz" DESTINATION share/man/man1)
