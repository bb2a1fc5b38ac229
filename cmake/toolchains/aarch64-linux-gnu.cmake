# Cross build for 64-bit Arm Linux with Debian's aarch64 cross compilers and the arm64 -dev
# packages installed beside the build machine's through multiarch (tools/install-deps.sh --arch
# arm64). JUCE's CMake package of the build machine is used as it is (see the arm64 preset): its
# juceaide runs natively. Every program of ours that the build or the tests run goes through the
# emulator launcher.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for the target's libraries")
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

get_filename_component(reelsmearSourceDir "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${reelsmearSourceDir}/tools/run-arm64.sh")

# GCC fuses multiply and add by default on aarch64; results must not depend on the machine, so no
# unit of any target, the framework's included, may fuse.
set(CMAKE_C_FLAGS_INIT "-ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off")
