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

# flakefall_add_python_cases(PREFIX prefix SCRIPT file [ARGS arg...] [LAUNCHER command...]
#                            [PROPERTIES property value...])
# One test per unittest case class of the script (a class with test
# methods), found when CMake configures and again whenever the script
# changes, so that a case cannot exist without its test: TestViewFromAbove
# becomes prefix.view_from_above (a leading "Test" dropped, the rest in
# snake case), which runs the script with ARGS and the class's name.
function(flakefall_add_python_cases)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "PREFIX;SCRIPT" "ARGS;LAUNCHER;PROPERTIES")
    if(NOT arg_PREFIX OR NOT arg_SCRIPT OR arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "flakefall_add_python_cases: give PREFIX and SCRIPT, then ARGS, "
                            "LAUNCHER or PROPERTIES (left over: ${arg_UNPARSED_ARGUMENTS})")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_SCRIPT})
    # The script is imported to list its cases: the harness on PYTHONPATH, as for the tests.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PROJECT_SOURCE_DIR}/tests
                            ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/cmake/python_cases.py
                            ${arg_SCRIPT}
                    OUTPUT_VARIABLE cases ERROR_VARIABLE error RESULT_VARIABLE status)
    string(REGEX REPLACE "\n$" "" cases "${cases}")
    string(REPLACE "\n" ";" cases "${cases}")
    if(NOT status EQUAL 0 OR NOT cases)
        message(FATAL_ERROR "flakefall_add_python_cases: no test cases found in ${arg_SCRIPT} "
                            "(status ${status}): ${error}")
    endif()
    foreach(case ${cases})
        string(REGEX REPLACE "^Test" "" name "${case}")
        string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" name "${name}")
        string(TOLOWER "${name}" name)
        flakefall_add_python_test(NAME ${arg_PREFIX}.${name} SCRIPT ${arg_SCRIPT}
            ARGS ${arg_ARGS} ${case} LAUNCHER ${arg_LAUNCHER} PROPERTIES ${arg_PROPERTIES})
    endforeach()
endfunction()
