# Lets a test, benchmark or tool compile against a library that already holds the compiled
# JUCE modules, by taking over its include paths and definitions without building JUCE again.
function(reelsmear_use_juce_library consumer library)
    target_link_libraries(${consumer} PRIVATE ${library})
    target_include_directories(${consumer} PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${consumer} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
endfunction()

# JUCE's recommended warnings, on our own sources only: a target that compiles the framework's
# modules would otherwise drown our warnings in the framework's.
function(reelsmear_enable_warnings target)
    get_target_property(warningFlags juce::juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
    get_target_property(sources ${target} SOURCES)
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${warningFlags}")
endfunction()
