# JUCE 7.0.5's VST3 wrapper, built from a copy with two mends where the framework's own text is found:
# - It keeps one entry per open editor for the host's run loop, but closing an editor erases every
#   entry of that loop: in a host with one run loop for all windows, the editors of the other
#   instances get no more events. The copy erases one entry.
# - Closing an editor dismisses every open menu of the process, those of other instances' windows
#   too. The copy leaves that to the editor, which closes its own menus.
# - It reads a host's state stream to its end (up to 100 MB, or without bound for a stream of unknown
#   size) before the plug-in can look at its size. The copy stops at trelm::maxStateStreamBytes.
set(trelm_wrapper_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(trelm_patched_wrapper "${CMAKE_BINARY_DIR}/juce-patched/VST3/juce_VST3_Wrapper.cpp")

file(READ "${trelm_wrapper_dir}/VST3/juce_VST3_Wrapper.cpp" trelm_wrapper_text)
set(trelm_mended 0)
# Replaces one text of the wrapper with another when the framework's file has it.
macro(trelm_mend from to)
    string(FIND "${trelm_wrapper_text}" "${from}" trelm_at)
    if(NOT trelm_at EQUAL -1)
        string(REPLACE "${from}" "${to}" trelm_wrapper_text "${trelm_wrapper_text}")
        math(EXPR trelm_mended "${trelm_mended} + 1")
    endif()
endmacro()
trelm_mend("refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.erase (runLoop); });"
           "refreshAttachedEventLoop ([this, runLoop] { const auto it = hostRunLoops.find (runLoop); if (it != hostRunLoops.end()) hostRunLoops.erase (it); });")
trelm_mend("PopupMenu::dismissAllActiveMenus();" "")
trelm_mend("#include <juce_core/system/juce_CompilerWarnings.h>"
           "#include <juce_core/system/juce_CompilerWarnings.h>\n#include \"plugin/StateStream.h\"")
trelm_mend("&& size < 1024 * 1024 * 100)"
           "&& size <= (Steinberg::int64) trelm::maxStateStreamBytes)")
trelm_mend("allData.write (buffer, static_cast<size_t> (bytesRead));"
           "allData.write (buffer, static_cast<size_t> (bytesRead)); if (allData.getDataSize() > trelm::maxStateStreamBytes) return false;")

if(trelm_mended EQUAL 0)
    # A framework version with the fixes (or a changed wrapper): use its own file.
    message(STATUS "VST3 wrapper: the framework's own")
else()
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
