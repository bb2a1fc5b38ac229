# Read by CPack when it builds the package (CPACK_PROJECT_CONFIG_FILE): dpkg-shlibdeps, which
# CPack runs on the binaries, looks for their libraries in the multiarch folder of the
# architecture it is told, by default the build machine's. A cross build's package names the
# target's, and its libraries come from that architecture's packages.
if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    execute_process(COMMAND dpkg-architecture --host-arch "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}"
                            --query DEB_HOST_MULTIARCH
        OUTPUT_VARIABLE hostMultiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    set(ENV{DEB_HOST_ARCH} "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
    set(ENV{DEB_HOST_MULTIARCH} "${hostMultiarch}")
endif()
