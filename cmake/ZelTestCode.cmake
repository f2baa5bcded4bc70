# How the test programs' own code is compiled.
#
# Without optimisation and with line tables only (enough for a backtrace and
# a sanitizer's report, not for a debugger's look at a test's variables),
# whatever the build type: the code under test (the library, the emulator,
# the tools) keeps the build's own flags, and the suites build in well under
# half the time. -DZEL_TEST_CODE_OPTIONS="-O0 -g" gives full debugging
# information. The fuzz targets keep the build's flags, for speed where
# speed is coverage.
#
# The GoogleTest programs share one precompiled header of GoogleTest and the
# standard headers most of them include, made once per build tree.
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON turns it off (then each file parses
# its headers itself, as it must be able to).
include_guard(GLOBAL)

set(zel_test_code_default "-O0 -g1")
if(ZEL_FUZZ)
  set(zel_test_code_default "")
endif()
set(ZEL_TEST_CODE_OPTIONS "${zel_test_code_default}" CACHE STRING
    "Compiler options for the test programs' own code, after the build type's")
separate_arguments(ZEL_TEST_CODE_OPTIONS)

# The header's carrier: a target of its own, compiled as the programs are.
set(zel_test_pch_source "${CMAKE_BINARY_DIR}/generated/zel_test_pch.cpp")
file(CONFIGURE OUTPUT "${zel_test_pch_source}"
     CONTENT "// Compiled only to make the test programs' precompiled header.\n")
add_library(zel_test_pch OBJECT "${zel_test_pch_source}")
target_compile_options(zel_test_pch PRIVATE ${ZEL_TEST_CODE_OPTIONS})
target_link_libraries(zel_test_pch PRIVATE GTest::gtest zel_warnings zel_tsan)
target_precompile_headers(zel_test_pch PRIVATE
  <gtest/gtest.h> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <fstream> <sstream> <string> <vector>)

# zel_gtest_program(<target>): a GoogleTest program (or a library of its
# helpers) compiled as above; in a ThreadSanitizer build (ZEL_TSAN), with
# ThreadSanitizer as the emulator's code is.
function(zel_gtest_program target)
  target_compile_options(${target} PRIVATE ${ZEL_TEST_CODE_OPTIONS})
  target_link_libraries(${target} PRIVATE zel_tsan)
  target_precompile_headers(${target} REUSE_FROM zel_test_pch)
endfunction()
