# Script mode: lists a test program's tests and writes a CTest file that runs them
# in chunks of a few tests per process, in listing order.
#   cmake -DTEST_EXE=... -DTEST_TARGET=... -DCHUNK=... -DOUT=... [-DCOST=N] -P KelmoTestChunks.cmake
# COST (CTest's property) makes CTest start these chunks before those of lower cost.
# Under the sanitizers a big test program takes about half a second to start, more
# than most of its tests take to run; one process per chunk keeps every test but
# pays that start far less often.
execute_process(COMMAND "${TEST_EXE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE listed TIMEOUT 120)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "${TEST_EXE} --gtest_list_tests failed (${listed}):\n${listing}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(names "")
foreach(line IN LISTS lines)
  # "Suite." or "Prefix/Suite.  # TypeParam = ..." starts a suite; "  Name" names a test in it.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)")
    set(test "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "(^|/)DISABLED_" AND NOT test MATCHES "^DISABLED_")
      list(APPEND names "${suite}.${test}")
    endif()
  endif()
endforeach()

get_filename_component(work_dir "${TEST_EXE}" DIRECTORY)
list(LENGTH names total)
set(script "")
set(chunk "")
set(count 0)
set(index 0)
set(seen 0)
foreach(name IN LISTS names)
  list(APPEND chunk "${name}")
  math(EXPR count "${count} + 1")
  math(EXPR seen "${seen} + 1")
  if(count EQUAL CHUNK OR seen EQUAL total)
    list(GET chunk 0 first)
    list(JOIN chunk ":" filter)
    set(id "${TEST_TARGET}.${index}:${first}")
    string(APPEND script "add_test([=[${id}]=] [=[${TEST_EXE}]=] [=[--gtest_filter=${filter}]=])\n")
    string(APPEND script "set_tests_properties([=[${id}]=] PROPERTIES WORKING_DIRECTORY [=[${work_dir}]=])\n")
    if(COST)
      string(APPEND script "set_tests_properties([=[${id}]=] PROPERTIES COST ${COST})\n")
    endif()
    math(EXPR index "${index} + 1")
    set(chunk "")
    set(count 0)
  endif()
endforeach()
file(WRITE "${OUT}" "${script}")
