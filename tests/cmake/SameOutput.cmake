# Runs the native program NATIVE and the WebAssembly one (the ;-list WASM),
# both with ARGS, and fails unless both succeed and print the same. Says
# "SKIPPED: ..." (the test's SKIP_REGULAR_EXPRESSION) when there is no native
# build to compare with.
#   cmake -DNATIVE=... "-DWASM=node;....js" -DARGS=... -P SameOutput.cmake
if(NOT EXISTS "${NATIVE}")
    message("SKIPPED: no native build at ${NATIVE} (build the default preset first)")
    return()
endif()
execute_process(COMMAND "${NATIVE}" ${ARGS} RESULT_VARIABLE native_result OUTPUT_VARIABLE native_out)
execute_process(COMMAND ${WASM} ${ARGS} RESULT_VARIABLE wasm_result OUTPUT_VARIABLE wasm_out)
message("native:      ${native_out}WebAssembly: ${wasm_out}")
if(NOT native_result EQUAL 0 OR NOT wasm_result EQUAL 0)
    message(FATAL_ERROR "exit status: native ${native_result}, WebAssembly ${wasm_result}")
endif()
if(NOT native_out STREQUAL wasm_out)
    message(FATAL_ERROR "the two builds differ")
endif()
