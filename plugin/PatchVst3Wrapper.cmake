# JUCE 7.0.5's VST3 wrapper, built from a copy with these mends of the framework's own text:
# - It keeps one entry per open editor for the host's run loop, but closing an editor erases every
#   entry of that loop: in a host with one run loop for all windows, the editors of the other
#   instances get no more events. The copy erases one entry.
# - Closing an editor dismisses every open menu of the process, those of other instances' windows
#   too. The copy leaves that to the editor, which closes its own menus.
# - It reads a host's state stream to its end (up to 100 MB, or without bound for a stream of unknown
#   size) before the plug-in can look at its size. The copy stops at trelm::maxStateStreamBytes.
# - Its Linux message thread looks for messages every millisecond while no editor is open. The copy
#   includes ours (plugin/Vst3MessageThread.h), which sleeps until the run loop has something.
# - Ardour takes the size the view has when it opens the window as the least size of that window,
#   and changes that least size only to a size the view asks for while it reports that it cannot be
#   resized: the window could never get smaller than it opened. Once the window is on the screen,
#   the copy asks Ardour for the editor's smallest size while reporting so (the editor keeps its
#   size), then for the editor's own size again.
# Each mend is written for the framework's 7.0.5 text: with that version, a mend that no longer finds
# its text fails the configure. With another version the mends that miss are reported and the rest
# apply; with none, the framework's own wrapper is built.
set(trelm_wrapper_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(trelm_patched_wrapper "${CMAKE_BINARY_DIR}/juce-patched/VST3/juce_VST3_Wrapper.cpp")

file(READ "${trelm_wrapper_dir}/VST3/juce_VST3_Wrapper.cpp" trelm_wrapper_text)
file(STRINGS "${trelm_wrapper_dir}/juce_audio_plugin_client.h" trelm_client_version_line
     REGEX "^[ \t]*version:[ \t]*[0-9.]+")
string(REGEX REPLACE ".*version:[ \t]*([0-9.]+).*" "\\1" trelm_client_version "${trelm_client_version_line}")
include("${CMAKE_CURRENT_LIST_DIR}/JuceMends.cmake")
set(trelm_mended 0)
set(trelm_missed "")
macro(trelm_mend from to)
    trelm_mend_in(trelm_wrapper_text "${from}" "${to}")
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
trelm_mend("#include \"../utility/juce_LinuxMessageThread.h\""
           "#include \"${CMAKE_SOURCE_DIR}/plugin/Vst3MessageThread.h\"")

trelm_mend("tresult PLUGIN_API canResize() override"
           "bool trelmLeastSizeRequest = false;
        tresult PLUGIN_API canResize() override { return trelmLeastSizeRequest ? kResultFalse : trelmCanResize(); }
        tresult trelmCanResize()")
trelm_mend("            void resizeHostWindow()
            {"
           "            void broughtToFront() override
            {
                // The host maps the window once it has sized it: its least size can change now.
                if (std::exchange (trelmLeastSizeAsked, true) || pluginEditor == nullptr || owner.plugFrame == nullptr
                    || ! getHostType().isArdour())
                    return;
                if (auto* limits = pluginEditor->getConstrainer())
                {
                    const auto least = getLocalArea (pluginEditor.get(), Rectangle<int> (limits->getMinimumWidth(), limits->getMinimumHeight()));
                    auto request = convertToHostBounds ({ 0, 0, least.getWidth(), least.getHeight() });
                    const ScopedValueSetter<bool> resizingParentSetter (resizingParent, true);
                    const ScopedValueSetter<bool> leastSizeSetter (owner.trelmLeastSizeRequest, true);
                    owner.plugFrame->resizeView (&owner, &request);
                }
                resizeHostWindow();
            }
            bool trelmLeastSizeAsked = false;

            void resizeHostWindow()
            {")

trelm_report_missed("VST3 wrapper: JUCE ${trelm_client_version}'s wrapper" "${trelm_client_version}" "${trelm_missed}")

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
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${trelm_wrapper_dir}/VST3/juce_VST3_Wrapper.cpp" "${trelm_wrapper_dir}/juce_audio_plugin_client.h")
endif()
