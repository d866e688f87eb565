# Records FRAMES frames' call stream with the native recorder NATIVE and with
# the WebAssembly one (the ;-list WASM), and compares them with NATIVE; fails
# at the first differing call, which the comparison prints with its frame and
# both values. The streams are written to the working folder and kept only
# when they differ. Says "SKIPPED: ..." (the test's SKIP_REGULAR_EXPRESSION)
# when there is no native build to compare with.
#   cmake -DNATIVE=... "-DWASM=node;....js" -DFRAMES=... -P SameCallStream.cmake
if(NOT EXISTS "${NATIVE}")
    message("SKIPPED: no native build at ${NATIVE} (build the default preset first)")
    return()
endif()
foreach(side native wasm)
    if(side STREQUAL "native")
        set(recorder "${NATIVE}")
    else()
        set(recorder ${WASM})
    endif()
    execute_process(COMMAND ${recorder} record --frames ${FRAMES} ${side}.callstream
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "recording the ${side} call stream: ${result}")
    endif()
endforeach()
execute_process(COMMAND "${NATIVE}" compare native=native.callstream wasm=wasm.callstream
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the two builds differ; the streams are kept in ${CMAKE_CURRENT_BINARY_DIR}")
endif()
file(REMOVE native.callstream wasm.callstream)
