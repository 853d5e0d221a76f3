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

# Unity batches: each folder's sources compile KELMO_UNITY_BATCH at a time in one unit, so the
# headers, templates and inline functions they share are parsed and generated once per batch
# rather than once per source (a batch of twelve app sources took 31 s against 81 s apart).
# Batches never cross a folder (unless GROUPS below widen them), so a new source only regroups
# its own folder. Batch files include their sources by a path relative to themselves: checkouts
# elsewhere share ccache.
# kelmo_unity_sources(OUT TARGET SEPARATE <paths below this folder> SOURCES <files>): OUT gets the batch files,
# plus the sources that compile alone (C sources, and SEPARATE ones with properties of their own).
# GROUP_ROOT and GROUPS widen a batch beyond one folder: the sources below each folder GROUPS names
# (relative to GROUP_ROOT, "." for all of it) share batches, BATCH at a time (default
# KELMO_UNITY_BATCH). Folders of many small sources that parse the same big headers (the app
# tests) spend most of each unit on those, so wider and bigger batches pay most there.
function(kelmo_unity_sources out target)
  cmake_parse_arguments(U "" "GROUP_ROOT;BATCH" "GROUPS;SEPARATE;SOURCES" ${ARGN})
  if(NOT KELMO_UNITY)
    set(${out} ${U_SOURCES} PARENT_SCOPE)
    return()
  endif()
  set(batch_size ${KELMO_UNITY_BATCH})
  if(U_BATCH)
    set(batch_size ${U_BATCH})
  endif()
  set(alone)
  set(dirs)
  foreach(src IN LISTS U_SOURCES)
    file(RELATIVE_PATH name ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    get_filename_component(dir ${src} DIRECTORY)
    if(U_GROUPS)
      file(RELATIVE_PATH sub ${U_GROUP_ROOT} ${dir})
      foreach(group IN LISTS U_GROUPS)
        if(group STREQUAL "." OR sub STREQUAL group OR sub MATCHES "^${group}/")
          set(dir ${U_GROUP_ROOT}/${group})
          break()
        endif()
      endforeach()
    endif()
    if(src MATCHES "\\.c$" OR name IN_LIST U_SEPARATE)
      list(APPEND alone ${src})
    else()
      string(MD5 key "${dir}")
      if(NOT key IN_LIST dirs)
        list(APPEND dirs ${key})
        set(dir_${key})
        set(path_${key} ${dir})
      endif()
      list(APPEND dir_${key} ${src})
    endif()
  endforeach()
  set(result ${alone})
  set(unity_dir ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
  foreach(key IN LISTS dirs)
    set(files ${dir_${key}})
    list(SORT files)
    list(LENGTH files count)
    if(count EQUAL 1)
      list(APPEND result ${files})
      continue()
    endif()
    # Even batches: nine sources at eight per batch make five and four, not eight and one.
    math(EXPR batches "(${count} + ${batch_size} - 1) / ${batch_size}")
    math(EXPR per "(${count} + ${batches} - 1) / ${batches}")
    file(RELATIVE_PATH tag ${CMAKE_SOURCE_DIR} ${path_${key}})
    string(REGEX REPLACE "[^A-Za-z0-9]" "_" tag "${tag}")
    set(k 0)
    foreach(src IN LISTS files)
      math(EXPR index "${k} / ${per}")
      file(RELATIVE_PATH rel ${unity_dir} ${src})
      string(APPEND content_${index} "#include \"${rel}\"\n")
      math(EXPR k "${k} + 1")
    endforeach()
    math(EXPR last "(${count} - 1) / ${per}")
    foreach(index RANGE ${last})
      set(batch ${unity_dir}/${tag}_${index}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "${content_${index}}" @ONLY)
      list(APPEND result ${batch})
      unset(content_${index})
    endforeach()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# kelmo_module(NAME DEPS ...): a static library of every .cpp below src/NAME.
# Sources are globbed so that adding a file needs no edit here. FOLDERS takes
# only the sources below those subfolders; EXCLUDE leaves out those below these
# (one folder's layers as libraries of their own: src/app/CMakeLists.txt).
function(kelmo_module name)
  cmake_parse_arguments(M "" "" "DEPS;PRIVATE_DEPS;PCH;SEPARATE;FOLDERS;EXCLUDE" ${ARGN})
  if(M_FOLDERS)
    set(srcs)
    foreach(folder IN LISTS M_FOLDERS)
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp
           ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.c)
      list(APPEND srcs ${found})
    endforeach()
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  foreach(folder IN LISTS M_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
  endforeach()
  list(FILTER srcs EXCLUDE REGEX ".*/main\\.cpp$")
  if(NOT srcs)
    add_library(kelmo_${name} INTERFACE)
    target_include_directories(kelmo_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(kelmo_${name} INTERFACE ${M_DEPS} ${M_PRIVATE_DEPS})
    return()
  endif()
  kelmo_unity_sources(srcs kelmo_${name} SEPARATE ${M_SEPARATE} SOURCES ${srcs})
  add_library(kelmo_${name} STATIC ${srcs})
  target_include_directories(kelmo_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(kelmo_${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  if(M_PCH)
    target_precompile_headers(kelmo_${name} PRIVATE ${KELMO_COMMON_PCH} ${M_PCH})
    target_compile_options(kelmo_${name} PRIVATE ${KELMO_PCH_WARNINGS})
  endif()
endfunction()

# kelmo_test_dir(NAME DEPS ...): one test executable of every .cpp in tests/NAME.
# LONG: its tests take long (tens of seconds a chunk under the sanitizers): CTest starts their
# chunks first, so that short ones fill the end of the run instead of a long one holding it up.
function(kelmo_test_dir name)
  cmake_parse_arguments(T "LONG" "UNITY_BATCH" "DEPS;PCH;SEPARATE;UNITY_GROUPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/test_env.cpp.in ${CMAKE_BINARY_DIR}/test_env.cpp @ONLY)
  set(wide)
  if(T_UNITY_GROUPS)
    set(wide GROUP_ROOT ${CMAKE_CURRENT_SOURCE_DIR}/${name} GROUPS ${T_UNITY_GROUPS})
  endif()
  if(T_UNITY_BATCH)
    list(APPEND wide BATCH ${T_UNITY_BATCH})
  endif()
  kelmo_unity_sources(srcs ${name}_tests ${wide} SEPARATE ${T_SEPARATE} SOURCES ${srcs})
  add_executable(${name}_tests ${srcs} ${CMAKE_BINARY_DIR}/test_env.cpp ${CMAKE_SOURCE_DIR}/tests/support/gtest_exit_main.cpp)
  target_link_libraries(${name}_tests PRIVATE ${T_DEPS} kelmo_test_support GTest::gtest GTest::gmock)
  target_include_directories(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(T_UNITY_BATCH GREATER KELMO_UNITY_BATCH)
    # A wider batch takes up to 1.6 GiB to compile: these units share a pool sized by memory.
    set_property(TARGET ${name}_tests PROPERTY JOB_POOL_COMPILE kelmo_wide_units)
  endif()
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
    set(cost 0)
    if(T_LONG)
      set(cost 10)
    endif()
    kelmo_test_chunks(${name}_tests ${cost})
  else()
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# kelmo_test_chunks(TARGET COST): CTest runs TARGET's tests KELMO_TEST_CHUNK at a time per
# process, listed after each link (as gtest_discover_tests does, one test per process).
function(kelmo_test_chunks target cost)
  set(chunks ${CMAKE_CURRENT_BINARY_DIR}/${target}_chunks.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DTEST_EXE=$<TARGET_FILE:${target}> -DTEST_TARGET=${target}
            -DCHUNK=${KELMO_TEST_CHUNK} -DCOST=${cost} -DOUT=${chunks} -P ${CMAKE_SOURCE_DIR}/cmake/KelmoTestChunks.cmake
    BYPRODUCTS ${chunks} VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_chunks_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [=[${chunks}]=])\n  include([=[${chunks}]=])\nelse()\n"
    "  add_test([=[${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
