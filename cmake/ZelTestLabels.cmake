# zel_label_discovered_tests(<target> <label>...): gives every test that
# gtest_discover_tests finds in <target> these labels. Two labels cannot
# pass through gtest_discover_tests' PROPERTIES (it flattens the list), so
# they are set by a script that CTest runs once it has the discovered list.
include_guard(GLOBAL)

function(zel_label_discovered_tests target)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${script}" "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARGN}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# Every test ends: one that sets no TIMEOUT of its own is stopped after
# ZEL_TEST_TIMEOUT seconds, so a hung test fails the run instead of holding
# it up. CTest takes its default time-out from the build tree's
# DartConfiguration.tcl (the file include(CTest) writes, here without that
# module's dashboard targets); it applies to discovered GoogleTest cases too.
set(ZEL_TEST_TIMEOUT 600 CACHE STRING "Seconds a test may run when it sets no TIMEOUT of its own")
if(NOT ZEL_TEST_TIMEOUT MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "ZEL_TEST_TIMEOUT must be a whole number of seconds, not '${ZEL_TEST_TIMEOUT}'")
endif()
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/DartConfiguration.tcl"
     CONTENT "# CTest's settings for this build tree (cmake/ZelTestLabels.cmake).\nTimeOut: ${ZEL_TEST_TIMEOUT}\n")
