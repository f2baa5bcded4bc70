#!/usr/bin/env bash
# A test that hangs cannot hold up a CTest run: a project that includes
# cmake/ZelTestLabels.cmake, as this one's top level does, stops a test
# without a TIMEOUT of its own after ZEL_TEST_TIMEOUT seconds (here 2),
# and leaves a test's own TIMEOUT in force. Needs SOURCE_DIR, WORK, CMAKE,
# CTEST.
set -euo pipefail

rm -rf "$WORK"
mkdir -p "$WORK/source/suite"
cat >"$WORK/source/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(timeout_probe NONE)
enable_testing()
include("$SOURCE_DIR/cmake/ZelTestLabels.cmake")
add_subdirectory(suite)
CMAKE
cat >"$WORK/source/suite/CMakeLists.txt" <<'CMAKE'
add_test(NAME hangs COMMAND sleep 120)
add_test(NAME takes-its-time COMMAND sleep 4)
set_tests_properties(takes-its-time PROPERTIES TIMEOUT 60)
CMAKE
"$CMAKE" -S "$WORK/source" -B "$WORK/build" -DZEL_TEST_TIMEOUT=2 >"$WORK/configure.log"
status=0
"$CTEST" --test-dir "$WORK/build" -j2 >"$WORK/ctest.log" 2>&1 || status=$?
cat "$WORK/ctest.log"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ "$status" -ne 0 ] || fail "the run passed although a test hung"
grep -Eq 'Test +#[0-9]+: hangs [.]+\*\*\*Timeout' "$WORK/ctest.log" || fail "the hanging test was not stopped as timed out"
grep -Eq 'Test +#[0-9]+: takes-its-time [.]+ +Passed' "$WORK/ctest.log" ||
  fail "a test's own TIMEOUT did not outrank the default"
echo "the hanging test was stopped, the one with its own TIMEOUT ran to its end"
