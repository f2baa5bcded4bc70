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
