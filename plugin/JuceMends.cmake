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
