# JUCE 7.0.5's parameter tree (audio_processors' AudioProcessorValueTreeState), built from a copy with
# this mend of the framework's own text:
# - Every instance's tree runs a timer that copies parameter values into the tree, slowing to one
#   look every 500 ms while nothing changes. Each instance's timer keeps its own phase, so idle
#   instances wake the process's timer thread and message thread each on its own: some 12 wakeups
#   a second per instance, 350 with 32 instances loaded and idle. At the slowest rate the copy's
#   timers fall on the same half-second beat of the clock, where one pass of the timer thread
#   serves them all; a change still brings a tree back to 20 ms at once.
# As with the other mends: with 7.0.5 a mend that no longer finds its text fails the configure;
# with another version the mends that miss are reported, the rest apply; with none, the
# framework's own module unit is built.
set(trelm_processors_dir "${JUCE_MODULES_DIR}/juce_audio_processors")
set(trelm_patched_processors_dir "${CMAKE_BINARY_DIR}/juce-patched/juce_audio_processors")
file(STRINGS "${trelm_processors_dir}/juce_audio_processors.h" trelm_processors_version_line REGEX "^[ \t]*version:[ \t]*[0-9.]+")
string(REGEX REPLACE ".*version:[ \t]*([0-9.]+).*" "\\1" trelm_processors_version "${trelm_processors_version_line}")
include("${CMAKE_CURRENT_LIST_DIR}/JuceMends.cmake")
set(trelm_mended 0)
set(trelm_missed "")

file(READ "${trelm_processors_dir}/utilities/juce_AudioProcessorValueTreeState.cpp" trelm_tree_text)

trelm_mend_in(trelm_tree_text
"    startTimer (anythingUpdated ? 1000 / 50
                                : jlimit (50, 500, getTimerInterval() + 20));"
"    const auto interval = anythingUpdated ? 1000 / 50
                                          : jlimit (50, 500, getTimerInterval() + 20);

    // Reaching the slowest rate, the next look waits for the next beat of the clock but one; from
    // there, restarted in the same pass as the others, it keeps the beat.
    if (interval == 500 && getTimerInterval() < 500)
        startTimer (1000 - (int) (Time::getMillisecondCounter() % 500));
    else
        startTimer (interval);")

trelm_report_missed("Parameter tree: JUCE ${trelm_processors_version}'s audio_processors" "${trelm_processors_version}" "${trelm_missed}")

if(trelm_mended EQUAL 0)
    message(STATUS "Parameter tree: the framework's own")
else()
    trelm_build_mended_module(juce_audio_processors "${trelm_patched_processors_dir}"
                              "utilities/juce_AudioProcessorValueTreeState.cpp|trelm_tree_text")
endif()
