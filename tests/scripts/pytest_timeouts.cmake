# Every pytest suite runs with pytest-timeout's per-test time-out, by its
# timer thread: a suite registered past zel_pytest_test() (a bare add_test
# with -m pytest) would let one hung test hold up the run until CTest's
# much longer limit. Reads the test list of BUILD_DIR with CTEST.
#   cmake -DCTEST=... -DBUILD_DIR=... -P pytest_timeouts.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} --show-only=json-v1
                OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest --show-only failed: ${errors}")
endif()

string(JSON count LENGTH "${listing}" tests)
math(EXPR last "${count} - 1")
set(suites 0)
set(untimed "")
foreach(index RANGE ${last})
  string(JSON name GET "${listing}" tests ${index} name)
  string(JSON words ERROR_VARIABLE no_command LENGTH "${listing}" tests ${index} command)
  if(no_command)
    continue()
  endif()
  set(runs_pytest FALSE)
  set(timeout FALSE)
  set(thread FALSE)
  set(previous "")
  math(EXPR word_last "${words} - 1")
  foreach(word_index RANGE ${word_last})
    string(JSON word GET "${listing}" tests ${index} command ${word_index})
    if(previous STREQUAL "-m" AND word STREQUAL "pytest")
      set(runs_pytest TRUE)
    elseif(word MATCHES "^--timeout=[1-9][0-9]*$")
      set(timeout TRUE)
    elseif(word STREQUAL "--timeout-method=thread")
      set(thread TRUE)
    endif()
    set(previous "${word}")
  endforeach()
  if(NOT runs_pytest)
    continue()
  endif()
  math(EXPR suites "${suites} + 1")
  if(NOT timeout OR NOT thread)
    list(APPEND untimed "${name}")
  endif()
endforeach()

if(untimed)
  list(JOIN untimed "\n  " untimed)
  message(FATAL_ERROR "pytest suites without --timeout=N --timeout-method=thread "
                      "(register them with zel_pytest_test):\n  ${untimed}")
endif()
# The Python, zel-read and packaging suites are such tests; without them
# this check would check nothing.
if(suites EQUAL 0)
  message(FATAL_ERROR "no test runs pytest: the check of their time-outs has nothing to look at")
endif()
message(STATUS "${suites} pytest suites, each with a time-out a test")
