# JUCE 7.0.5's X11 window (gui_basics' Linux peer), built from a copy with these mends of the
# framework's own text:
# - Every window runs a timer at the display's refresh rate (100 Hz when the display reports none)
#   for as long as it lives, whether or not anything is to be painted: a window the host hides, or
#   one at rest, still wakes the host's UI thread 100 times a second. The copy's timer runs while
#   the window has work (an area to paint, paints the server has not finished, a back buffer not yet
#   let go, vblank listeners) and stops after a tick that finds none; a repaint, a paint done at
#   once, a change of bounds and a new vblank listener start it again.
# As with the VST3 wrapper: with 7.0.5 a mend that no longer finds its text fails the configure;
# with another version the mends that miss are reported, the rest apply; with none, the
# framework's own module unit is built.
set(trelm_gui_dir "${JUCE_MODULES_DIR}/juce_gui_basics")
set(trelm_patched_gui_dir "${CMAKE_BINARY_DIR}/juce-patched/juce_gui_basics")
file(STRINGS "${trelm_gui_dir}/juce_gui_basics.h" trelm_gui_version_line REGEX "^[ \t]*version:[ \t]*[0-9.]+")
string(REGEX REPLACE ".*version:[ \t]*([0-9.]+).*" "\\1" trelm_gui_version "${trelm_gui_version_line}")
include("${CMAKE_CURRENT_LIST_DIR}/JuceMends.cmake")
set(trelm_mended 0)
set(trelm_missed "")

file(READ "${trelm_gui_dir}/native/juce_linux_Windowing.cpp" trelm_peer_text)
file(READ "${trelm_gui_dir}/windows/juce_VBlankAttachement.cpp" trelm_attachment_text)
file(READ "${trelm_gui_dir}/menus/juce_PopupMenu.cpp" trelm_menu_text)

trelm_mend_in(trelm_peer_text
"            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }"
"            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));

        trelmWakeVBlank();
    }")
trelm_mend_in(trelm_peer_text
"            repainter->performAnyPendingRepaintsNow();
    }"
"            repainter->performAnyPendingRepaintsNow();

        trelmWakeVBlank();   // lets go of the back buffer later
    }")
trelm_mend_in(trelm_peer_text
"        void repaint (Rectangle<int> area)
        {"
"        bool trelmHasWork() const
        {
            return ! regionsNeedingRepaint.isEmpty() || image.isValid()
                || XWindowSystem::getInstance()->getNumPaintsPendingForWindow (peer.windowH) > 0;
        }

        void repaint (Rectangle<int> area)
        {")
trelm_mend_in(trelm_peer_text
"            repainter->dispatchDeferredRepaints();
    }"
"            repainter->dispatchDeferredRepaints();

        if (vBlankListeners.isEmpty() && (repainter == nullptr || ! repainter->trelmHasWork()))
            vBlankManager.stopTimer();
    }

    void trelmWakeVBlank()
    {
        const auto intervalMs = 1000 / trelmVBlankHz;

        if (vBlankManager.getTimerInterval() != intervalMs)
            vBlankManager.startTimer (intervalMs);
    }

    int trelmVBlankHz = 100;")
trelm_mend_in(trelm_peer_text
"            if (vBlankManager.getTimerInterval() != frequencyToUse)
                vBlankManager.startTimerHz (frequencyToUse);"
"            trelmVBlankHz = jlimit (1, 1000, frequencyToUse);
            trelmWakeVBlank();")
# The peer cannot see a listener being added (not virtual): the attachment asks for a repaint of
# nothing, which starts the timer.
trelm_mend_in(trelm_attachment_text
"            peer->addVBlankListener (this);"
"            peer->addVBlankListener (this);
            peer->repaint ({});")

# - The desktop, made when the first window opens, asks at once whether the desktop's theme is
#   dark; without a theme in the X settings that starts `gsettings` and waits for it (up to 200 ms,
#   40 ms here), though nothing here asks. The copy asks when the answer is first wanted.
trelm_mend_in(trelm_peer_text
"            xSettings->addListener (this);

        darkModeEnabled = windowSystem->isDarkModeActive();
    }"
"            xSettings->addListener (this);
    }")
trelm_mend_in(trelm_peer_text
"    bool isDarkModeEnabled() const noexcept  { return darkModeEnabled; }"
"    bool isDarkModeEnabled() const
    {
        if (! std::exchange (trelmAsked, true))
            darkModeEnabled = XWindowSystem::getInstance()->isDarkModeActive();

        return darkModeEnabled;
    }")
trelm_mend_in(trelm_peer_text
"            const auto wasDarkModeEnabled = std::exchange (darkModeEnabled, XWindowSystem::getInstance()->isDarkModeActive());"
"            const auto wasDarkModeEnabled = isDarkModeEnabled();
            darkModeEnabled = XWindowSystem::getInstance()->isDarkModeActive();")
trelm_mend_in(trelm_peer_text
"    bool darkModeEnabled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NativeDarkModeChangeDetectorImpl)"
"    mutable bool darkModeEnabled = false, trelmAsked = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NativeDarkModeChangeDetectorImpl)")

# - Whether the application is in front is set only from focus events of the framework's own
#   windows; a window embedded in a host that does not let the framework hear its focus events
#   (kit/EmbeddedFocus) follows the X focus itself and tells the framework through this setter.
trelm_mend_in(trelm_peer_text
"JUCE_API bool JUCE_CALLTYPE Process::isForegroundProcess()    { return LinuxComponentPeer::isActiveApplication; }"
"JUCE_API bool JUCE_CALLTYPE Process::isForegroundProcess()    { return LinuxComponentPeer::isActiveApplication; }
void trelmSetForegroundProcess (bool isForeground)             { LinuxComponentPeer::isActiveApplication = isForeground; }")

# - A sub-menu whose row lies in the lower half of the screen opens upwards, its bottom level with
#   the row's, so that a menu's sub-menus open at different heights beside their rows. The copy
#   opens every sub-menu level with its row; one that does not fit below moves up only as far as
#   the screen needs (the framework's own limit to the screen's area, just after).
trelm_mend_in(trelm_menu_text
"            y = target.getCentreY() > parentArea.getCentreY() ? jmax (parentArea.getY(), target.getBottom() - heightToUse) + border
                                                              : target.getY() - border;"
"            y = target.getY() - border;")

trelm_report_missed("X11 window: JUCE ${trelm_gui_version}'s gui_basics" "${trelm_gui_version}" "${trelm_missed}")

if(trelm_mended EQUAL 0)
    message(STATUS "X11 window: the framework's own")
else()
    trelm_build_mended_module(juce_gui_basics "${trelm_patched_gui_dir}"
                              "native/juce_linux_Windowing.cpp|trelm_peer_text"
                              "windows/juce_VBlankAttachement.cpp|trelm_attachment_text"
                              "menus/juce_PopupMenu.cpp|trelm_menu_text")
endif()
