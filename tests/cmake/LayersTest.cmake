cmake_minimum_required(VERSION 3.22)

# The source folders' dependencies run one way, down toward core/: every include of a folder's
# files (quoted or angled, found beside the file or from the source root) may name only the folders
# below it that its line here allows. The maker's kit knows nothing of the processor; its update
# alert and About card take the update checker's records and open links, which live with the
# maker's services. Argument: -DSOURCE_DIR=...

set(layers core services presets kit editor plugin)
set(allowed_core "")
set(allowed_services core)
set(allowed_presets core services)
set(allowed_kit services)
set(allowed_editor core services presets kit)
set(allowed_plugin core services presets kit editor)

set(failures "")
set(checked 0)
foreach(layer IN LISTS layers)
    file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
    foreach(file IN LISTS files)
        math(EXPR checked "${checked} + 1")
        get_filename_component(dir "${SOURCE_DIR}/${file}" DIRECTORY)
        file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" included "${line}")
            # Beside the including file first, as the compiler looks for a quoted name; then from the root.
            if(EXISTS "${dir}/${included}")
                get_filename_component(target "${dir}/${included}" ABSOLUTE)
            else()
                get_filename_component(target "${SOURCE_DIR}/${included}" ABSOLUTE)
            endif()
            file(RELATIVE_PATH target "${SOURCE_DIR}" "${target}")
            string(REGEX REPLACE "/.*" "" folder "${target}")
            if(NOT folder IN_LIST layers OR folder STREQUAL layer)
                continue()
            endif()
            if(NOT folder IN_LIST allowed_${layer})
                string(APPEND failures "\n  ${file}: ${line}  (${layer}/ may not use ${folder}/)")
            endif()
        endforeach()
    endforeach()
endforeach()

if(checked EQUAL 0)
    message(FATAL_ERROR "no source files under ${SOURCE_DIR}")
endif()
if(NOT failures STREQUAL "")
    message(FATAL_ERROR "Includes against the folders' order (core, services, presets, kit, editor, plugin):${failures}")
endif()
message(STATUS "${checked} files: every include runs down toward core/")
