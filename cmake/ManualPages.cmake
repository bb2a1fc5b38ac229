# Manual pages of the two programs, made by help2man from each program's own --help, so that the
# help and the page never disagree. What a --help does not hold (the synopsis forms the render
# tool's help cannot give in one line, examples, the files and the environment a program reads)
# comes from cmake/man/PAGE.h2m; the EXIT STATUS section from the help's list of exit statuses,
# which OPTIONS then leaves out (cmake/manual-page-help.sh).
#
# reelsmear_manual_page(TARGET PAGE SUMMARY [HELP2MAN-OPTION...]) makes PAGE.1.gz from the program
# of TARGET, in a target named PAGE-manual-page, and installs it into share/man/man1.
function(reelsmear_manual_page target page summary)
    set(manPage "${CMAKE_BINARY_DIR}/debian/${page}.1")
    set(sections "${CMAKE_CURRENT_SOURCE_DIR}/cmake/man/${page}.h2m")
    set(helpScript "${CMAKE_CURRENT_SOURCE_DIR}/cmake/manual-page-help.sh")
    set(helpDir "${CMAKE_BINARY_DIR}/manual-page-help/${page}")
    reelsmear_runnable_program(${target} program)
    add_custom_command(OUTPUT "${manPage}.gz"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/debian"
        COMMAND "${helpScript}" "${program}" "${helpDir}"
        COMMAND help2man --no-info ${ARGN} --name "${summary}"
                --include "${sections}" --include "${helpDir}/exit-status.h2m" --output "${manPage}"
                "${helpDir}/$<TARGET_FILE_NAME:${target}>"
        COMMAND gzip -9nf "${manPage}"
        DEPENDS ${target} "${sections}" "${helpScript}")
    add_custom_target(${page}-manual-page ALL DEPENDS "${manPage}.gz")
    install(FILES "${manPage}.gz" DESTINATION share/man/man1)
endfunction()
