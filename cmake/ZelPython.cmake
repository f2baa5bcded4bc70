# Finds a Python 3 interpreter that can run pytest, for the suites written in
# Python. Debian's python3-pytest belongs to /usr/bin/python3, which need not
# be the first python3 on PATH, so that one is tried first.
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
    message(WARNING "No python3 with pytest found (scripts/bootstrap installs python3-pytest); "
                    "the Python suites are not registered")
  endif()
endif()
