# One step of the comparison of a build with the native one (the reference:
# GCC, optimised): the same call stream of start-up and FRAMES frames, call by
# call and every argument bit for bit, and the same field digest after a soak
# of SOAK_FRAMES frames from seeds 1 and 2. CompareWithNative.cmake registers
# the steps as CTest tests; the native recording is their fixture.
#
#   cmake -DSTEP=native -DNATIVE=recorder [-DNATIVE_SOAK=soak] -DFRAMES=n
#         [-DSOAK_FRAMES=n] -DOUT=folder -P SameAsNative.cmake
#   cmake -DSTEP=stream -DNATIVE=recorder "-DOTHER=emulator;...;recorder"
#         -DNAME=build -DABOUT=regex -DFRAMES=n -DOUT=folder -P SameAsNative.cmake
#   cmake -DSTEP=digest "-DOTHER_SOAK=emulator;...;soak" -DNAME=build
#         -DSOAK_FRAMES=n -DOUT=folder -P SameAsNative.cmake
#   cmake -DSTEP=remove -DOUT=folder -P SameAsNative.cmake
#
# Says "SKIPPED: ..." (the tests' SKIP_REGULAR_EXPRESSION) when there is no
# native build to compare with; any difference is a FATAL_ERROR, which prints
# the first differing call with its frame and both values.
cmake_policy(VERSION 3.25)
set(stream "${OUT}/native.callstream")
set(digest_file "${OUT}/native.digest")

# check_about(REGEX COMMAND...): the build's own description must match, so
# that a build that is not what its preset says cannot pass as compared.
function(check_about regex)
    execute_process(COMMAND ${ARGN} about OUTPUT_VARIABLE line RESULT_VARIABLE result
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0 OR NOT line MATCHES "${regex}")
        message(FATAL_ERROR "the build is \"${line}\" (status ${result}), not ${regex}")
    endif()
    message("build: ${line}")
endfunction()

# soak_digest(VAR COMMAND...): the field digest the soak prints.
function(soak_digest var)
    execute_process(COMMAND ${ARGN} --shared-seed 1 --global-seed 2 ${SOAK_FRAMES}
                    OUTPUT_VARIABLE output RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the soak failed (status ${result}):\n${output}")
    endif()
    if(NOT output MATCHES "soak: field digest ([0-9a-f]+)")
        message(FATAL_ERROR "the soak printed no digest:\n${output}")
    endif()
    set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# skip_without(FILE WHAT): a macro, so that its return() ends the script.
macro(skip_without file what)
    if(NOT EXISTS "${file}")
        message("SKIPPED: no native ${what} in ${OUT} (its fixture was skipped or failed)")
        return()
    endif()
endmacro()

if(STEP STREQUAL "native")
    file(REMOVE "${stream}" "${digest_file}")
    if(NOT EXISTS "${NATIVE}")
        message("SKIPPED: no native build at ${NATIVE} (build the default preset first)")
        return()
    endif()
    check_about("^GCC .*, optimised$" "${NATIVE}")
    file(MAKE_DIRECTORY "${OUT}")
    execute_process(COMMAND "${NATIVE}" record --frames ${FRAMES} "${stream}"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        file(REMOVE "${stream}")
        message(FATAL_ERROR "recording the native call stream: status ${result}")
    endif()
    if(NATIVE_SOAK)
        soak_digest(digest "${NATIVE_SOAK}")
        file(WRITE "${digest_file}" "${digest}")
        message("native digest: ${digest}")
    endif()
elseif(STEP STREQUAL "stream")
    skip_without("${stream}" "call stream")
    check_about("${ABOUT}" ${OTHER})
    # This build's stream goes through a pipe (some 190 MB of text for 400
    # frames); after a difference the comparer stops reading, and the
    # recorder ends on the broken pipe.
    execute_process(COMMAND ${OTHER} record --frames ${FRAMES} -
                    COMMAND "${NATIVE}" compare "native=${stream}" "${NAME}=/dev/stdin"
                    RESULTS_VARIABLE results)
    list(GET results 0 recorded)
    list(GET results 1 compared)
    if(NOT compared EQUAL 0)
        message(FATAL_ERROR "the ${NAME} call stream differs from the native one")
    endif()
    if(NOT recorded EQUAL 0)
        message(FATAL_ERROR "the ${NAME} recorder failed: status ${recorded}")
    endif()
elseif(STEP STREQUAL "digest")
    skip_without("${digest_file}" "soak digest")
    file(READ "${digest_file}" expected)
    soak_digest(digest ${OTHER_SOAK})
    message("native: ${expected}\n${NAME}: ${digest}")
    if(NOT digest STREQUAL expected)
        message(FATAL_ERROR "the ${NAME} soak's field digest differs from the native one")
    endif()
elseif(STEP STREQUAL "remove")
    file(REMOVE "${stream}" "${digest_file}")
else()
    message(FATAL_ERROR "SameAsNative.cmake: STEP is native, stream, digest or remove, not '${STEP}'")
endif()
