# What the builds of the framework's files from mended copies share. Each mend is written for the
# framework's 7.0.5 text.

# Replaces one text of the variable named `var` with another; a text the framework's file lacks is
# noted in trelm_missed (one line per mend: texts may hold semicolons, so no list).
macro(trelm_mend_in var from to)
    string(FIND "${${var}}" "${from}" trelm_at)
    if(trelm_at EQUAL -1)
        string(APPEND trelm_missed "\n  ${from}")
    else()
        string(REPLACE "${from}" "${to}" ${var} "${${var}}")
        math(EXPR trelm_mended "${trelm_mended} + 1")
    endif()
endmacro()

# With 7.0.5, a mend that no longer finds its text fails the configure; with another version the
# mends that miss are reported and the rest apply. `what` names the file, as "X's wrapper".
function(trelm_report_missed what version missed)
    if(NOT missed STREQUAL "")
        if(version VERSION_EQUAL 7.0.5)
            message(FATAL_ERROR "${what} lacks texts this build mends:${missed}")
        endif()
        message(WARNING "${what} lacks texts this build mends (left as they are):${missed}")
    endif()
endfunction()

# Builds the framework module `module` (as "juce_graphics") from its unit copied to `patched_dir`,
# beside the mended files given as "path/in/module|variable holding its text". The unit's quoted
# includes look beside it first: the mended files sit there at their own paths, everything else is
# found in the framework's folder.
function(trelm_build_mended_module module patched_dir)
    set(module_dir "${JUCE_MODULES_DIR}/${module}")
    file(READ "${module_dir}/${module}.cpp" unit_text)
    set(depends "${module_dir}/${module}.cpp" "${module_dir}/${module}.h")
    foreach(pair "${module}.cpp|unit_text" ${ARGN})
        string(REPLACE "|" ";" pair "${pair}")
        list(GET pair 0 path)
        list(GET pair 1 var)
        file(WRITE "${patched_dir}/${path}.new" "${${var}}")
        configure_file("${patched_dir}/${path}.new" "${patched_dir}/${path}" COPYONLY)
        file(REMOVE "${patched_dir}/${path}.new")
        if(NOT path STREQUAL "${module}.cpp")
            list(APPEND depends "${module_dir}/${path}")
        endif()
    endforeach()

    get_target_property(sources ${module} INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE ".*/${module}/${module}\\.cpp$" "${patched_dir}/${module}.cpp")
    set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "${sources}")
    target_include_directories(${module} INTERFACE "${module_dir}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${depends})
endfunction()
