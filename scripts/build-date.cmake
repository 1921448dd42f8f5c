# Writes the build date, in the compiler's "Mmm dd yyyy" form, into a header. Run at every build:
# __DATE__ would keep the date of whichever compile ccache remembers. The header is only rewritten
# when the date changes, so an unchanged day rebuilds nothing.
string(TIMESTAMP month "%m")
string(TIMESTAMP day "%d")
string(TIMESTAMP year "%Y")
set(names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
math(EXPR index "${month} - 1")
list(GET names ${index} name)
string(REGEX REPLACE "^0" " " day "${day}")
set(text "#pragma once\n#define TRELM_BUILD_DATE \"${name} ${day} ${year}\"\n")
if(EXISTS "${OUT}")
    file(READ "${OUT}" old)
endif()
if(NOT "${old}" STREQUAL "${text}")
    file(WRITE "${OUT}" "${text}")
endif()
