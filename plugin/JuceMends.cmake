# JUCE 7.0.5's files this build mends: each mend is a diff of one framework file,
# plugin/mends/<file name>.diff, headed by what it is for and why (plugin/mends/README.md says how
# to change one). A diff applies to the very file it is written for, whose checksum is checked
# first, and then wholly; with a framework whose files differ the configure stops before any file
# is mended. TRELM_JUCE_MENDS=OFF builds the framework's own files instead.

set(TRELM_MENDS_DIR "${CMAKE_CURRENT_LIST_DIR}/mends")
set(TRELM_MENDS
    juce_VST3_Wrapper.cpp
    juce_linux_Windowing.cpp
    juce_PopupMenu.cpp
    juce_VBlankAttachement.cpp
    juce_freetype_Fonts.cpp
    juce_linux_XWindowSystem.cpp)

# Reads the head of plugin/mends/<name>.diff into mend_path (the file under the modules folder),
# mend_pristine and mend_mended (SHA-256 of the framework's file and of the mended copy) and
# mend_loses (what a build without it loses; empty for a mend that only serves another).
function(trelm_read_mend name)
    set(diff "${TRELM_MENDS_DIR}/${name}.diff")
    file(STRINGS "${diff}" path REGEX "^\\+\\+\\+ b/" LIMIT_COUNT 1)
    file(STRINGS "${diff}" pristine REGEX "^# pristine-sha256 [0-9a-f]+$" LIMIT_COUNT 1)
    file(STRINGS "${diff}" mended REGEX "^# mended-sha256 [0-9a-f]+$" LIMIT_COUNT 1)
    file(STRINGS "${diff}" loses REGEX "^# Without it: " LIMIT_COUNT 1)
    if(path STREQUAL "" OR pristine STREQUAL "" OR mended STREQUAL "")
        message(FATAL_ERROR "${diff}: not a mend (its head names no file or lacks a checksum)")
    endif()
    string(SUBSTRING "${path}" 6 -1 path)
    string(SUBSTRING "${pristine}" 18 -1 pristine)
    string(SUBSTRING "${mended}" 16 -1 mended)
    string(REGEX REPLACE "^# Without it: " "" loses "${loses}")
    string(REPLACE "\\;" ";" loses "${loses}")   # file(STRINGS) escapes them
    set(mend_path "${path}" PARENT_SCOPE)
    set(mend_pristine "${pristine}" PARENT_SCOPE)
    set(mend_mended "${mended}" PARENT_SCOPE)
    set(mend_loses "${loses}" PARENT_SCOPE)
endfunction()

# What a build without the mends loses, one line per framework file.
function(trelm_mends_losses out_var)
    set(text "")
    foreach(name IN LISTS TRELM_MENDS)
        trelm_read_mend(${name})
        if(NOT mend_loses STREQUAL "")
            string(REPLACE "; " "\n        " mend_loses "${mend_loses}")
            string(APPEND text "\n      ${mend_path}:\n        ${mend_loses}")
        endif()
    endforeach()
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# Writes the mended copies to `patched_dir`, each at its path under the modules folder, from the
# framework in JUCE_MODULES_DIR. Every file is checked before any copy is written: a framework
# with one file that differs gets none mended.
function(trelm_make_mended_copies patched_dir)
    set(faults "")
    foreach(name IN LISTS TRELM_MENDS)
        trelm_read_mend(${name})
        set(file "${JUCE_MODULES_DIR}/${mend_path}")
        string(REGEX REPLACE "/.*" "" module "${mend_path}")
        set(version "")
        if(EXISTS "${JUCE_MODULES_DIR}/${module}/${module}.h")
            file(STRINGS "${JUCE_MODULES_DIR}/${module}/${module}.h" version REGEX "^[ \t]*version:[ \t]*[0-9.]+")
            string(REGEX REPLACE ".*version:[ \t]*([0-9.]+).*" " (JUCE \\1)" version "${version}")
        endif()
        if(NOT EXISTS "${file}")
            string(APPEND faults "\n  ${file}${version} is not there")
        else()
            file(SHA256 "${file}" sum)
            if(NOT sum STREQUAL mend_pristine)
                string(APPEND faults "\n  ${file}${version} is not the file plugin/mends/${name}.diff is written for"
                                     "\n    (SHA-256 ${sum}, not ${mend_pristine})")
            endif()
        endif()
    endforeach()
    if(NOT faults STREQUAL "")
        trelm_mends_losses(losses)
        message(FATAL_ERROR "The framework's files differ from JUCE 7.0.5's, which this build mends; no file is mended:"
                            "${faults}\n"
                            "To go on, either\n"
                            "  - build the framework's files as they are: configure with -DTRELM_JUCE_MENDS=OFF, which loses${losses}\n"
                            "  - or carry the mends over to these files (plugin/mends/README.md).")
    endif()

    find_program(TRELM_PATCH_PROGRAM patch)
    if(NOT TRELM_PATCH_PROGRAM)
        message(FATAL_ERROR "The mends of JUCE's files are applied with `patch` (Debian package patch): install it, "
                            "or configure with -DTRELM_JUCE_MENDS=OFF to build the framework's files as they are.")
    endif()

    set(work "${patched_dir}/.mending")
    file(REMOVE_RECURSE "${work}")
    foreach(name IN LISTS TRELM_MENDS)
        trelm_read_mend(${name})
        # The framework's files end their lines with CRLF; read here without the CRs, as the diffs
        # are written.
        file(READ "${JUCE_MODULES_DIR}/${mend_path}" text)
        file(WRITE "${work}/${name}" "${text}")
        execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=POSIXLY_CORRECT
                                "${TRELM_PATCH_PROGRAM}" --batch --quiet --fuzz=0 --no-backup-if-mismatch
                                --reject-file=- -o "${work}/${name}.mended" "${work}/${name}" "${TRELM_MENDS_DIR}/${name}.diff"
                        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
        set(sum "")
        if(result EQUAL 0)
            file(SHA256 "${work}/${name}.mended" sum)
        endif()
        if(NOT sum STREQUAL mend_mended)
            file(REMOVE_RECURSE "${work}")
            message(FATAL_ERROR "plugin/mends/${name}.diff does not give the copy its head records; no file is mended. "
                                "Write it again from a mended copy with scripts/mend-diff.sh.\n${out}")
        endif()
    endforeach()

    foreach(name IN LISTS TRELM_MENDS)
        trelm_read_mend(${name})
        configure_file("${work}/${name}.mended" "${patched_dir}/${mend_path}" COPYONLY)   # keeps the date when unchanged
    endforeach()
    file(REMOVE_RECURSE "${work}")
endfunction()

# Builds the framework module `module` (as "juce_graphics") from its unit copied to
# `patched_dir`/`module`, beside its mended files there (`mended`, their paths under the modules
# folder). The unit's quoted includes look beside it first: the mended files sit there at their
# own paths, everything else is found in the framework's folder. The unit's copy names its mended
# files: a compiler cache that knows the unit from a build with fewer of them would otherwise take
# the framework's file, which has not changed, for the one included now.
function(trelm_build_mended_module module patched_dir mended)
    set(module_dir "${JUCE_MODULES_DIR}/${module}")
    file(READ "${module_dir}/${module}.cpp" unit_text)
    list(JOIN mended " " mended_text)
    file(WRITE "${patched_dir}/${module}/${module}.cpp.new" "// Mended: ${mended_text}\n${unit_text}")
    configure_file("${patched_dir}/${module}/${module}.cpp.new" "${patched_dir}/${module}/${module}.cpp" COPYONLY)
    file(REMOVE "${patched_dir}/${module}/${module}.cpp.new")

    get_target_property(sources ${module} INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE ".*/${module}/${module}\\.cpp$" "${patched_dir}/${module}/${module}.cpp")
    set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "${sources}")
    target_include_directories(${module} INTERFACE "${module_dir}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${module_dir}/${module}.cpp")
endfunction()

# Builds the framework's modules with the mended copies, or, with TRELM_JUCE_MENDS off, as they are.
function(trelm_mend_framework)
    if(NOT TRELM_JUCE_MENDS)
        trelm_mends_losses(losses)
        message(WARNING "TRELM_JUCE_MENDS is off: JUCE's files are built as they are, which loses${losses}")
        return()
    endif()

    set(patched_dir "${CMAKE_BINARY_DIR}/juce-patched")
    trelm_make_mended_copies("${patched_dir}")

    set(modules "")
    foreach(name IN LISTS TRELM_MENDS)
        trelm_read_mend(${name})
        string(REGEX REPLACE "/.*" "" module "${mend_path}")
        list(APPEND modules ${module})
        list(APPEND mended_${module} "${mend_path}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                     "${TRELM_MENDS_DIR}/${name}.diff" "${JUCE_MODULES_DIR}/${mend_path}")
    endforeach()
    list(REMOVE_DUPLICATES modules)

    foreach(module IN LISTS modules)
        if(module STREQUAL "juce_audio_plugin_client")
            # The VST3 client's unit only includes the wrapper: the mended wrapper takes its place.
            # Its own relative includes ("../utility/...") are found beside the original.
            set(wrapper "${patched_dir}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
            get_target_property(sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
            list(TRANSFORM sources REPLACE ".*/juce_audio_plugin_client_VST3\\.cpp$" "${wrapper}")
            set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${sources}")
            target_include_directories(juce_audio_plugin_client_VST3 INTERFACE "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3")
        else()
            trelm_build_mended_module(${module} "${patched_dir}" "${mended_${module}}")
        endif()
    endforeach()
endfunction()
