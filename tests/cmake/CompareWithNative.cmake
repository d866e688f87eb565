# Every build other than the native one (the Clang, -O0, WebAssembly and
# cross builds: their presets set FLAKEFALL_NATIVE_BUILD) must give the
# native build's call stream, and, where it has the soak, its field digest.
# The native recording is a fixture: made once per CTest run, removed after.
# Label "compare" (and "unit", which the builds' unit runs take in).
if(NOT FLAKEFALL_NATIVE_BUILD OR FLAKEFALL_NATIVE_BUILD STREQUAL PROJECT_BINARY_DIR)
    return()
endif()

set(same_as_native ${CMAKE_CURRENT_LIST_DIR}/SameAsNative.cmake)
set(native_recorder ${FLAKEFALL_NATIVE_BUILD}/tests/tools/callstream/flakefall_callstream)
set(native_out ${CMAKE_CURRENT_BINARY_DIR}/native)
# This build's programs run through its emulator (Node.js, qemu-user, the
# i386 loader), which CTest adds only to a target's own command.
set(runner ${CMAKE_CROSSCOMPILING_EMULATOR})
set(build_name ${CMAKE_SYSTEM_PROCESSOR})
if(EMSCRIPTEN)
    set(build_name wasm)
elseif(NOT CMAKE_CROSSCOMPILING)
    set(build_name "${CMAKE_CXX_COMPILER_ID}-${CMAKE_BUILD_TYPE}")
endif()

# What the build's recorder must say it is.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(about "^GCC ")
else()
    set(about "^${CMAKE_CXX_COMPILER_ID} ")
endif()
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    string(APPEND about ".*, unoptimised$")
else()
    string(APPEND about ".*, optimised$")
endif()

set(native_args -DNATIVE=${native_recorder} -DFRAMES=400 -DOUT=${native_out})
if(TARGET flakefall_soak)
    list(APPEND native_args -DNATIVE_SOAK=${FLAKEFALL_NATIVE_BUILD}/tests/tools/soak/flakefall_soak
         -DSOAK_FRAMES=2000)
endif()
add_test(NAME callstream.native_recorded
         COMMAND ${CMAKE_COMMAND} -DSTEP=native ${native_args} -P ${same_as_native})
add_test(NAME callstream.native_removed
         COMMAND ${CMAKE_COMMAND} -DSTEP=remove -DOUT=${native_out} -P ${same_as_native})
add_test(NAME callstream.same_calls_as_native
         COMMAND ${CMAKE_COMMAND} -DSTEP=stream ${native_args} -DNAME=${build_name}
                 "-DOTHER=${runner};$<TARGET_FILE:flakefall_callstream>" "-DABOUT=${about}"
                 -P ${same_as_native})
set(compared callstream.same_calls_as_native)
if(TARGET flakefall_soak)
    # The soak's options for this build, as tests/reliability sets them for
    # its own soak tests (an emulator's memory is not the program's).
    get_directory_property(soak_options DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/../reliability
                           DEFINITION soak_options)
    add_test(NAME reliability.same_digest_as_native
             COMMAND ${CMAKE_COMMAND} -DSTEP=digest ${native_args} -DNAME=${build_name}
                     "-DOTHER_SOAK=${runner};$<TARGET_FILE:flakefall_soak>;${soak_options}"
                     -P ${same_as_native})
    list(APPEND compared reliability.same_digest_as_native)
endif()
set_tests_properties(callstream.native_recorded callstream.native_removed ${compared}
                     PROPERTIES LABELS "unit;compare" SKIP_REGULAR_EXPRESSION "SKIPPED:")
set_tests_properties(callstream.native_recorded PROPERTIES FIXTURES_SETUP native_recording)
set_tests_properties(callstream.native_removed PROPERTIES FIXTURES_CLEANUP native_recording)
set_tests_properties(${compared} PROPERTIES FIXTURES_REQUIRED native_recording)
