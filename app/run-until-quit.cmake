# cmake -DPROGRAM=<path> [-DARGS=<list>] -P run-until-quit.cmake
# Runs the program in the terminal. Status 255 is the "q" key, the normal
# end, and 0 the window closed: both succeed quietly. Any other status, or a
# program that cannot start, is an error.
if(NOT DEFINED PROGRAM)
    message(FATAL_ERROR "usage: cmake -DPROGRAM=<path> [-DARGS=<list>] -P run-until-quit.cmake")
endif()
execute_process(COMMAND ${PROGRAM} ${ARGS} RESULT_VARIABLE status)
if(NOT (status STREQUAL "0" OR status STREQUAL "255"))
    message(FATAL_ERROR "${PROGRAM} ended with status ${status}")
endif()
