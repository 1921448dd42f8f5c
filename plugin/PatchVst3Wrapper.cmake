# JUCE 7.0.5's VST3 wrapper keeps one entry per open editor for the host's run loop, but closing an
# editor erases every entry of that loop: in a host with one run loop for all windows, the editors
# of the other instances get no more events. Build the wrapper from a copy that erases one entry.
set(trelm_wrapper_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(trelm_patched_wrapper "${CMAKE_BINARY_DIR}/juce-patched/VST3/juce_VST3_Wrapper.cpp")

file(READ "${trelm_wrapper_dir}/VST3/juce_VST3_Wrapper.cpp" trelm_wrapper_text)
set(trelm_erases_all "refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.erase (runLoop); });")
set(trelm_erases_one "refreshAttachedEventLoop ([this, runLoop] { const auto it = hostRunLoops.find (runLoop); if (it != hostRunLoops.end()) hostRunLoops.erase (it); });")
string(FIND "${trelm_wrapper_text}" "${trelm_erases_all}" trelm_at)

if(trelm_at EQUAL -1)
    # A framework version with the fix (or a changed wrapper): use its own file.
    message(STATUS "VST3 wrapper: the framework's own")
else()
    string(REPLACE "${trelm_erases_all}" "${trelm_erases_one}" trelm_wrapper_text "${trelm_wrapper_text}")
    file(WRITE "${trelm_patched_wrapper}.new" "${trelm_wrapper_text}")
    configure_file("${trelm_patched_wrapper}.new" "${trelm_patched_wrapper}" COPYONLY)   # keeps the date when unchanged
    file(REMOVE "${trelm_patched_wrapper}.new")

    get_target_property(trelm_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    list(TRANSFORM trelm_client_sources REPLACE ".*/juce_audio_plugin_client_VST3\\.cpp$" "${trelm_patched_wrapper}")
    set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${trelm_client_sources}")
    # The copy's own relative includes ("../utility/...") are found beside the original.
    target_include_directories(juce_audio_plugin_client_VST3 INTERFACE "${trelm_wrapper_dir}/VST3")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${trelm_wrapper_dir}/VST3/juce_VST3_Wrapper.cpp")
endif()
