cmake_minimum_required(VERSION 3.22)

# Runs the mends of JUCE's files (plugin/JuceMends.cmake) over made-up framework folders: JUCE
# 7.0.5's files as they are, and frameworks with one file that differs; then configures the project
# without the mends. Arguments: -DJUCE_MODULES_DIR=... -DSOURCE_DIR=... -DWORK_DIR=...
# Run with -DPATCHED_DIR=... (and a made-up JUCE_MODULES_DIR, maybe -DMENDS_DIR=...), it is the
# configure's step that writes the mended copies.
if(DEFINED PATCHED_DIR)
    include("${SOURCE_DIR}/plugin/JuceMends.cmake")
    if(DEFINED MENDS_DIR)
        set(TRELM_MENDS_DIR "${MENDS_DIR}")
    endif()
    trelm_make_mended_copies("${PATCHED_DIR}")
else()

set(real "${JUCE_MODULES_DIR}")
set(mended_files
    juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
    juce_gui_basics/native/juce_linux_Windowing.cpp
    juce_gui_basics/menus/juce_PopupMenu.cpp
    juce_gui_basics/windows/juce_VBlankAttachement.cpp
    juce_graphics/native/juce_freetype_Fonts.cpp
    juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp)
set(modules juce_audio_plugin_client juce_gui_basics juce_graphics)
set(font_list juce_graphics/native/juce_freetype_Fonts.cpp)
set(lookup "const KnownTypeface* matchTypeface (const String& familyName, const String& style) const")

set(failures "")
macro(fail what)
    string(APPEND failures "\n${name}: ${what}\n--- output:\n${case_output}")
endmacro()

# A framework folder of `version` with the real files; the file at `path` has `from` replaced by `to`
# (the text must be there), or is gone when `from` is empty.
function(make_framework modules_dir version path from to)
    file(REMOVE_RECURSE "${modules_dir}")
    foreach(module IN LISTS modules)
        file(READ "${real}/${module}/${module}.h" header)
        string(REGEX REPLACE "version:([ \t]*)[0-9.]+" "version:\\1${version}" header "${header}")
        file(WRITE "${modules_dir}/${module}/${module}.h" "${header}")
    endforeach()
    foreach(path IN LISTS mended_files)
        get_filename_component(dir "${modules_dir}/${path}" DIRECTORY)
        file(MAKE_DIRECTORY "${dir}")
        file(COPY_FILE "${real}/${path}" "${modules_dir}/${path}")
    endforeach()
    if(path STREQUAL "")
        return()
    elseif(from STREQUAL "")
        file(REMOVE "${modules_dir}/${path}")
        return()
    endif()
    file(READ "${modules_dir}/${path}" text)
    string(FIND "${text}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the test's change finds no \"${from}\" in ${path}")
    endif()
    string(REPLACE "${from}" "${to}" text "${text}")
    file(WRITE "${modules_dir}/${path}" "${text}")
endfunction()

# Makes the mended copies from a made-up framework; `mends_dir` replaces plugin/mends when given.
function(run_case name version path from to mends_dir)
    set(dir "${WORK_DIR}/${name}")
    make_framework("${dir}/modules" "${version}" "${path}" "${from}" "${to}")
    file(REMOVE_RECURSE "${dir}/patched")
    set(mends_arg "")
    if(NOT mends_dir STREQUAL "")
        set(mends_arg "-DMENDS_DIR=${mends_dir}")
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${SOURCE_DIR} -DJUCE_MODULES_DIR=${dir}/modules
                            -DPATCHED_DIR=${dir}/patched ${mends_arg} -P "${CMAKE_CURRENT_LIST_FILE}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    # Messages are wrapped at word boundaries: compare with every run of white space as one space.
    string(REGEX REPLACE "[ \t\n]+" " " out "${out}")
    file(GLOB_RECURSE copies RELATIVE "${dir}/patched" "${dir}/patched/*")
    set(case_result "${result}" PARENT_SCOPE)
    set(case_output "${out}" PARENT_SCOPE)
    set(case_copies "${copies}" PARENT_SCOPE)
endfunction()

# True in `var` when the output holds every one of the texts.
function(says var)
    set(${var} TRUE PARENT_SCOPE)
    foreach(text IN LISTS ARGN)
        string(FIND "${case_output}" "${text}" at)
        if(at EQUAL -1)
            set(${var} FALSE PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

# The framework the mends are written for: every file mended, wholly (the font lookup waits for the
# reading of the font folders, as every other question about the system's fonts does).
set(name as_written)
run_case(${name} 7.0.5 "" "" "" "")
list(SORT case_copies)
set(expected ${mended_files})
list(SORT expected)
file(READ "${WORK_DIR}/${name}/patched/${font_list}" font_copy)
string(FIND "${font_copy}" "${lookup} noexcept\n    {\n        trelmScanSystemFonts();" waits)
if(NOT case_result EQUAL 0 OR NOT case_copies STREQUAL expected OR waits EQUAL -1)
    fail("every file mended as its diff says (copies: ${case_copies})")
endif()

# Frameworks with one file that differs: the configure stops, names the file and the ways on, and
# mends no file at all. The first is a later version whose font lookup lost `noexcept`: mending the
# rest of that file would start the background reading while the lookup no longer waits for it.
set(losses
    "juce_graphics/native/juce_freetype_Fonts.cpp: the first window waits"
    "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp: a restore in a host"
    "juce_gui_basics/native/juce_linux_Windowing.cpp: every window wakes"
    "juce_gui_basics/menus/juce_PopupMenu.cpp: a sub-menu of a row"
    "juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp: a `dconf` or `gsettings`")
function(stops name version path from to named)
    run_case(${name} ${version} "${path}" "${from}" "${to}" "")
    says(named_ok "${named}" "-DTRELM_JUCE_MENDS=OFF" "plugin/mends/README.md" ${losses})
    # Only the file that differs is named.
    string(REGEX MATCHALL "is not (the file|there)" named_files "${case_output}")
    list(LENGTH named_files named_count)
    if(case_result EQUAL 0 OR NOT named_ok OR NOT named_count EQUAL 1 OR NOT case_copies STREQUAL "")
        fail("stops naming the file and the ways on, mends nothing (copies: ${case_copies})")
        set(failures "${failures}" PARENT_SCOPE)
    endif()
endfunction()
stops(later_font_lookup 7.0.6 ${font_list} "${lookup} noexcept" "${lookup}"
      "juce_graphics/native/juce_freetype_Fonts.cpp (JUCE 7.0.6) is not the file plugin/mends/juce_freetype_Fonts.cpp.diff is written for")
stops(wrapper_changed 7.0.5 juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp "PopupMenu::dismissAllActiveMenus();" ""
      "VST3/juce_VST3_Wrapper.cpp (JUCE 7.0.5) is not the file plugin/mends/juce_VST3_Wrapper.cpp.diff is written for")
stops(attachment_gone 7.1.0 juce_gui_basics/windows/juce_VBlankAttachement.cpp "" ""
      "windows/juce_VBlankAttachement.cpp (JUCE 7.1.0) is not there")

# A diff that does not apply as written (a hunk of the font list's no longer matches its file):
# no file is mended, not even those whose diffs applied before it.
set(name diff_does_not_apply)
set(mends "${WORK_DIR}/${name}/mends")
file(REMOVE_RECURSE "${mends}")
file(COPY "${SOURCE_DIR}/plugin/mends/" DESTINATION "${mends}")
file(READ "${mends}/juce_freetype_Fonts.cpp.diff" diff)
string(REPLACE "\n     void scanFontPaths (const StringArray& paths)\n" "\n     void scanFontPaths (const StringArray& folders)\n" broken "${diff}")
if(broken STREQUAL diff)
    message(FATAL_ERROR "the test's change finds no scanFontPaths context in the font list's diff")
endif()
file(WRITE "${mends}/juce_freetype_Fonts.cpp.diff" "${broken}")
run_case(${name} 7.0.5 "" "" "" "${mends}")
says(named_ok "juce_freetype_Fonts.cpp.diff does not give the copy" "scripts/mend-diff.sh")
if(case_result EQUAL 0 OR NOT named_ok OR NOT case_copies STREQUAL "")
    fail("stops naming the diff, mends nothing (copies: ${case_copies})")
endif()

# The project configured without the mends: the framework's own files are built, and the
# configure says what that loses.
set(name without_mends)
set(build "${WORK_DIR}/${name}/build")
file(REMOVE_RECURSE "${WORK_DIR}/${name}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G Ninja
                        -DCMAKE_BUILD_TYPE=Release -DTRELM_JUCE_MENDS=OFF -DTRELM_BUILD_TESTS=OFF -DTRELM_BUILD_BENCH=OFF
                RESULT_VARIABLE case_result OUTPUT_VARIABLE case_output ERROR_VARIABLE case_output)
string(REGEX REPLACE "[ \t\n]+" " " case_output "${case_output}")
says(named_ok "TRELM_JUCE_MENDS is off" ${losses})
set(builds_own FALSE)
if(EXISTS "${build}/build.ninja")
    file(READ "${build}/build.ninja" ninja)
    string(FIND "${ninja}" "juce-patched" patched_at)
    string(FIND "${ninja}" "${real}/juce_graphics/juce_graphics.cpp" own_at)
    string(FIND "${ninja}" "${real}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp" own_wrapper_at)
    if(patched_at EQUAL -1 AND NOT own_at EQUAL -1 AND NOT own_wrapper_at EQUAL -1)
        set(builds_own TRUE)
    endif()
    file(REMOVE_RECURSE "${WORK_DIR}/${name}")
endif()
if(NOT case_result EQUAL 0 OR NOT named_ok OR NOT builds_own)
    fail("configures, builds the framework's own files and lists what that loses")
endif()

if(NOT failures STREQUAL "")
    message(FATAL_ERROR "${failures}")
endif()
message(STATUS "mends of JUCE's files: all cases as expected")

endif()
