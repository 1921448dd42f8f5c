# Runs plugin/PatchVst3Wrapper.cmake over made-up framework folders: the real wrapper under the
# version the mends are written for, the same wrapper with one mended text gone, and that wrapper
# under a later version. Arguments: -DJUCE_MODULES_DIR=... -DSOURCE_DIR=... -DWORK_DIR=...
set(real_client "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
file(READ "${real_client}/VST3/juce_VST3_Wrapper.cpp" wrapper)
file(READ "${real_client}/juce_audio_plugin_client.h" client_header)
set(gone "PopupMenu::dismissAllActiveMenus();")
string(REPLACE "${gone}" "" wrapper_without "${wrapper}")

set(failures "")
function(run_case name version text)
    set(modules "${WORK_DIR}/${name}/modules")
    file(REMOVE_RECURSE "${WORK_DIR}/${name}")
    file(WRITE "${modules}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp" "${text}")
    string(REGEX REPLACE "version:([ \t]*)[0-9.]+" "version:\\1${version}" header "${client_header}")
    file(WRITE "${modules}/juce_audio_plugin_client/juce_audio_plugin_client.h" "${header}")
    # Script mode has no targets: past the mends the script stops at the first target command,
    # so only what it says about the mends is compared.
    execute_process(COMMAND "${CMAKE_COMMAND}" -DJUCE_MODULES_DIR=${modules} -DCMAKE_SOURCE_DIR=${SOURCE_DIR}
                            -P "${SOURCE_DIR}/plugin/PatchVst3Wrapper.cmake"
                    WORKING_DIRECTORY "${WORK_DIR}/${name}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    # Messages are wrapped at word boundaries: compare with every run of white space as one space.
    string(REGEX REPLACE "[ \t\n]+" " " out "${out}")
    set(case_result "${result}" PARENT_SCOPE)
    set(case_output "${out}" PARENT_SCOPE)
endfunction()

macro(fail what)
    string(APPEND failures "\n${what}\n--- output:\n${case_output}")
endmacro()

run_case(all_found 7.0.5 "${wrapper}")
string(FIND "${case_output}" "lacks texts" at)
if(NOT at EQUAL -1)
    fail("7.0.5 with every text: no mend may be reported missing")
endif()

run_case(one_gone 7.0.5 "${wrapper_without}")
string(FIND "${case_output}" "lacks texts" at)
string(FIND "${case_output}" "${gone}" named)
if(case_result EQUAL 0 OR at EQUAL -1 OR named EQUAL -1)
    fail("7.0.5 with a mended text gone: the configure fails and names the text")
endif()

run_case(later_version 7.1.0 "${wrapper_without}")
string(FIND "${case_output}" "CMake Warning" warned)
string(FIND "${case_output}" "left as they are" left)
string(FIND "${case_output}" "${gone}" named)
if(warned EQUAL -1 OR left EQUAL -1 OR named EQUAL -1)
    fail("another version with a mended text gone: a warning names the text")
endif()

if(NOT failures STREQUAL "")
    message(FATAL_ERROR "${failures}")
endif()
message(STATUS "wrapper mends: all cases as expected")
