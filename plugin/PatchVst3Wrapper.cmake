# JUCE 7.0.5's VST3 wrapper, built from a copy with three mends where the framework's own text is found:
# - It keeps one entry per open editor for the host's run loop, but closing an editor erases every
#   entry of that loop: in a host with one run loop for all windows, the editors of the other
#   instances get no more events. The copy erases one entry.
# - Closing an editor dismisses every open menu of the process, those of other instances' windows
#   too. The copy leaves that to the editor, which closes its own menus.
# - Ardour takes the size the view has when it opens the window as the least size of that window,
#   and changes that least size only to a size the view asks for while it reports that it cannot be
#   resized: the window could never get smaller than it opened. Once the window is on the screen,
#   the copy asks Ardour for the editor's smallest size while reporting so (the editor keeps its
#   size), then for the editor's own size again.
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
