# The standard headers nearly every unit parses; part of each precompiled header.
set(KELMO_COMMON_PCH <algorithm> <chrono> <filesystem> <functional> <map> <memory> <optional> <string>
    <string_view> <unordered_map> <variant> <vector>)

# g++ 12 reports false array-bounds and stringop errors inside std::string's inlined copies
# (char_traits.h) in units that use a precompiled header: there the standard
# headers' warnings are no longer hidden as system-header warnings.
set(KELMO_PCH_WARNINGS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(KELMO_PCH_WARNINGS -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict -Wno-stringop-overread)
endif()

# kelmo_module(NAME DEPS ...): a static library of every .cpp below src/NAME.
# Sources are globbed so that adding a file needs no edit here.
function(kelmo_module name)
  cmake_parse_arguments(M "" "" "DEPS;PRIVATE_DEPS;PCH" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX ".*/main\\.cpp$")
  if(NOT srcs)
    add_library(kelmo_${name} INTERFACE)
    target_include_directories(kelmo_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(kelmo_${name} INTERFACE ${M_DEPS} ${M_PRIVATE_DEPS})
    return()
  endif()
  add_library(kelmo_${name} STATIC ${srcs})
  target_include_directories(kelmo_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(kelmo_${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  if(M_PCH)
    target_precompile_headers(kelmo_${name} PRIVATE ${KELMO_COMMON_PCH} ${M_PCH})
    target_compile_options(kelmo_${name} PRIVATE ${KELMO_PCH_WARNINGS})
  endif()
endfunction()

# kelmo_test_dir(NAME DEPS ...): one test executable of every .cpp in tests/NAME.
function(kelmo_test_dir name)
  cmake_parse_arguments(T "" "" "DEPS;PCH" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/test_env.cpp.in ${CMAKE_BINARY_DIR}/test_env.cpp @ONLY)
  add_executable(${name}_tests ${srcs} ${CMAKE_BINARY_DIR}/test_env.cpp)
  target_link_libraries(${name}_tests PRIVATE ${T_DEPS} kelmo_test_support GTest::gtest_main GTest::gmock)
  target_include_directories(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # Every test source parses gtest and the standard library; most also the module's
  # common headers. Headers named <...> resolve through the include path, so the
  # precompiled header is the same (and cached) in every checkout.
  target_precompile_headers(${name}_tests PRIVATE <gtest/gtest.h> ${KELMO_COMMON_PCH} ${T_PCH})
  # Test sources compile without optimisation in the optimised build too: the code they
  # test (the libraries, the test servers) keeps -O2, and a test unit compiles a third faster.
  target_compile_options(${name}_tests PRIVATE ${KELMO_PCH_WARNINGS} $<$<CONFIG:RelWithDebInfo,Release>:-O0>)
  # The build folder reaches the few tests that run built programs through a generated header, not a
  # define on every test source, so test objects stay the same (and cached) across build folders.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/kelmo_test_paths.h
       CONTENT "#pragma once\n#define KELMO_BINARY_DIR \"${CMAKE_BINARY_DIR}\"\n")
  target_include_directories(${name}_tests PRIVATE ${CMAKE_BINARY_DIR}/generated)
  if(KELMO_TEST_CHUNK GREATER 0)
    kelmo_test_chunks(${name}_tests)
  else()
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# kelmo_test_chunks(TARGET): CTest runs TARGET's tests KELMO_TEST_CHUNK at a time per
# process, listed after each link (as gtest_discover_tests does, one test per process).
function(kelmo_test_chunks target)
  set(chunks ${CMAKE_CURRENT_BINARY_DIR}/${target}_chunks.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DTEST_EXE=$<TARGET_FILE:${target}> -DTEST_TARGET=${target}
            -DCHUNK=${KELMO_TEST_CHUNK} -DOUT=${chunks} -P ${CMAKE_SOURCE_DIR}/cmake/KelmoTestChunks.cmake
    BYPRODUCTS ${chunks} VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_chunks_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [=[${chunks}]=])\n  include([=[${chunks}]=])\nelse()\n"
    "  add_test([=[${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
