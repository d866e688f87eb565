# flakefall_add_python_test(NAME name SCRIPT file [ARGS arg...] [LAUNCHER command...]
#                           [PROPERTIES property value...])
# A test that runs a Python script, in the current build folder, with the
# tests' harness importable as `harness` (tests/ on PYTHONPATH, the one place
# it is set for tests). LAUNCHER goes before the interpreter
# (tests/support/need-tool, say); exit status 77 reports the test skipped.
# Each folder that adds Python tests includes this file: find_package gives
# the interpreter to the including folder only.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(flakefall_add_python_test)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;SCRIPT" "ARGS;LAUNCHER;PROPERTIES")
    if(NOT arg_NAME OR NOT arg_SCRIPT OR arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "flakefall_add_python_test: give NAME and SCRIPT, then ARGS, "
                            "LAUNCHER or PROPERTIES (left over: ${arg_UNPARSED_ARGUMENTS})")
    endif()
    # The interpreter by path, not as the imported target: CTest would run a
    # target's command under the WebAssembly build's emulator.
    add_test(NAME ${arg_NAME}
             COMMAND ${arg_LAUNCHER} ${Python3_EXECUTABLE} ${arg_SCRIPT} ${arg_ARGS}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${arg_NAME} PROPERTIES SKIP_RETURN_CODE 77 ${arg_PROPERTIES})
    set_property(TEST ${arg_NAME} APPEND PROPERTY ENVIRONMENT
                 PYTHONPATH=${PROJECT_SOURCE_DIR}/tests PYTHONDONTWRITEBYTECODE=1)
endfunction()
