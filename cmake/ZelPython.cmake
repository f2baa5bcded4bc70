# Finds a Python 3 interpreter that can run pytest, for the suites written in
# Python, and registers those suites: every one through zel_pytest_test(), so
# that all of them run pytest the same way, with the same time-out a test.
# Debian's python3-pytest belongs to /usr/bin/python3, which need not be the
# first python3 on PATH, so that one is tried first.
# Sets the cache variable ZEL_PYTEST_PYTHON, or warns and leaves it unset.
include_guard(GLOBAL)

if(NOT ZEL_PYTEST_PYTHON)
  find_program(_zel_system_python python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(_zel_path_python python3)
  foreach(_zel_candidate IN ITEMS ${_zel_system_python} ${_zel_path_python})
    if(NOT ZEL_PYTEST_PYTHON)
      execute_process(COMMAND ${_zel_candidate} -c "import pytest"
                      RESULT_VARIABLE _zel_pytest_result OUTPUT_QUIET ERROR_QUIET)
      if(_zel_pytest_result EQUAL 0)
        set(ZEL_PYTEST_PYTHON ${_zel_candidate} CACHE FILEPATH "Python 3 that runs the pytest suites" FORCE)
      endif()
    endif()
  endforeach()
  if(NOT ZEL_PYTEST_PYTHON)
    message(WARNING "No python3 with pytest found (Debian: python3-pytest); "
                    "the Python suites are not registered")
  endif()
endif()

# How every suite runs pytest. A test that hangs, even inside a library
# call, ends the run with every thread's stack after ZEL_PYTEST_TIMEOUT
# seconds (pytest-timeout's timer thread: a test blocked in C never sees
# SIGALRM). Kept in global properties, since this file is read once for the
# whole tree and its variables would stay in the first reader's scope.
set(ZEL_PYTEST_TIMEOUT 120)
if(ZEL_PYTEST_PYTHON)
  set(_zel_pytest_arguments -m pytest -q -p no:cacheprovider)
  execute_process(COMMAND ${ZEL_PYTEST_PYTHON} -c "import pytest_timeout" RESULT_VARIABLE _zel_pytest_timeout_status
                  OUTPUT_QUIET ERROR_QUIET)
  if(_zel_pytest_timeout_status EQUAL 0)
    list(APPEND _zel_pytest_arguments --timeout=${ZEL_PYTEST_TIMEOUT} --timeout-method=thread)
    set_property(GLOBAL PROPERTY ZEL_PYTEST_TIMEOUT_SUMMARY "yes (${ZEL_PYTEST_TIMEOUT} s a test)")
  else()
    set_property(GLOBAL PROPERTY ZEL_PYTEST_TIMEOUT_SUMMARY
                 "no: pytest-timeout not found (Debian: python3-pytest-timeout)")
  endif()
  set_property(GLOBAL PROPERTY ZEL_PYTEST_ARGUMENTS ${_zel_pytest_arguments})
endif()

# zel_pytest_test(<name> FILES <file>... [LABELS <label>...]
#                 [ENVIRONMENT <VAR=value>...] [TIMEOUT <seconds>]
#                 [WRAPPER <command> <argument>...])
# One CTest test that runs pytest over FILES with the suites' common options,
# inside WRAPPER when given (for example zel-emulate ... --). TIMEOUT is
# CTest's for the whole run (without it, ZEL_TEST_TIMEOUT). Each test is
# also told how the suites run pytest (ZEL_TEST_PYTEST, one line, since a
# CMake list cannot pass through ENVIRONMENT), so that one test can check it.
function(zel_pytest_test name)
  cmake_parse_arguments(PARSE_ARGV 1 pytest "" "TIMEOUT" "FILES;LABELS;ENVIRONMENT;WRAPPER")
  if(NOT ZEL_PYTEST_PYTHON)
    message(FATAL_ERROR "zel_pytest_test(${name}): no python3 with pytest; check ZEL_PYTEST_PYTHON first")
  endif()
  if(NOT pytest_FILES OR pytest_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zel_pytest_test(${name}): FILES are needed, and '${pytest_UNPARSED_ARGUMENTS}' is not known")
  endif()
  get_property(arguments GLOBAL PROPERTY ZEL_PYTEST_ARGUMENTS)
  string(JOIN " " line ${arguments})
  set(environment ${pytest_ENVIRONMENT})
  list(APPEND environment "PYTHONDONTWRITEBYTECODE=1" "ZEL_TEST_PYTEST=${line}")
  add_test(NAME ${name} COMMAND ${pytest_WRAPPER} ${ZEL_PYTEST_PYTHON} ${arguments} ${pytest_FILES})
  set_tests_properties(${name} PROPERTIES LABELS "${pytest_LABELS}" ENVIRONMENT "${environment}")
  if(DEFINED pytest_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${pytest_TIMEOUT})
  endif()
endfunction()
