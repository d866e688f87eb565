# Runs COMMAND (a ;-list) and fails unless it exits with STATUS:
#   cmake -DCOMMAND=... -DSTATUS=255 -P ExpectExitStatus.cmake
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE result)
if(NOT result STREQUAL STATUS)
    message(FATAL_ERROR "${COMMAND}: exit status ${result}, expected ${STATUS}")
endif()
