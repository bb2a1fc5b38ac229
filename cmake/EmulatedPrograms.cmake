# In a cross build, programs of ours cannot run by themselves. CMake puts the emulator launcher
# (CMAKE_CROSSCOMPILING_EMULATOR) in front of a target that a custom command or a test names;
# what gets a program's path instead (help2man, the tests that start the render tool as a child
# process) gets a script of the same name that runs it through the launcher.

# Sets result to a path that runs target's program on this machine.
function(reelsmear_runnable_program target result)
    if(NOT CMAKE_CROSSCOMPILING)
        set(${result} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
        return()
    endif()

    set(script "${CMAKE_BINARY_DIR}/emulated/$<TARGET_FILE_NAME:${target}>")
    set(${result} "${script}" PARENT_SCOPE)
    get_property(written GLOBAL PROPERTY reelsmear_runnable_${target})

    if(written)
        return()
    endif()

    set_property(GLOBAL PROPERTY reelsmear_runnable_${target} TRUE)
    file(GENERATE OUTPUT "${script}"
        CONTENT "#!/bin/sh\nexec '${CMAKE_CROSSCOMPILING_EMULATOR}' '$<TARGET_FILE:${target}>' \"$@\"\n"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

