# Every CTest name says which case it runs, in words that stay the same from
# run to run: a parameterised GoogleTest case is named by its table, not by
# its index (/0, /1, ...) or by the printed bytes of its parameter (which
# hold addresses), and no name carries spaces or a "# GetParam() = ..."
# comment. Reads the test list of BUILD_DIR with CTEST.
#   cmake -DCTEST=... -DBUILD_DIR=... -P test_names.cmake
execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} --show-only=json-v1
                OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest --show-only failed: ${errors}")
endif()

string(JSON count LENGTH "${listing}" tests)
math(EXPR last "${count} - 1")
set(parameterised 0)
set(unnamed "")
foreach(index RANGE ${last})
  string(JSON name GET "${listing}" tests ${index} name)
  if(name MATCHES "/")
    math(EXPR parameterised "${parameterised} + 1")
  endif()
  if(name MATCHES "[ \t#<>]" OR name MATCHES "/[0-9]+(\\.|$)")
    string(SUBSTRING "${name}" 0 160 shown)
    list(APPEND unnamed "${shown}")
  endif()
endforeach()

if(unnamed)
  list(LENGTH unnamed bad)
  list(JOIN unnamed "\n  " unnamed)
  message(FATAL_ERROR "${bad} tests without a name of their own:\n  ${unnamed}")
endif()
# Without parameterised cases in the list this check would check nothing.
if(parameterised EQUAL 0)
  message(FATAL_ERROR "no parameterised GoogleTest case in the test list of ${BUILD_DIR}")
endif()
message(STATUS "${parameterised} parameterised cases, each named by its table")
