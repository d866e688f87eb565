# cmake -DPROGRAM=<path> [-DARGS=<list>] [-DSTATUSES=<list>] -P run-until-quit.cmake
# Runs the program in the terminal and succeeds quietly when it ends with one
# of STATUSES, by default the program's two normal ends: 255, the "q" key,
# and 0, the window closed. Any other status, or a program that cannot
# start, is an error that names it. PROGRAM may be a list: an emulator and
# the program it runs.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED PROGRAM)
    message(FATAL_ERROR
            "usage: cmake -DPROGRAM=<path> [-DARGS=<list>] [-DSTATUSES=<list>] -P run-until-quit.cmake")
endif()
if(NOT DEFINED STATUSES)
    set(STATUSES 0 255)
endif()
execute_process(COMMAND ${PROGRAM} ${ARGS} RESULT_VARIABLE status)
if(NOT status IN_LIST STATUSES)
    list(JOIN PROGRAM " " program)
    message(FATAL_ERROR "${program} ended with status ${status}")
endif()
