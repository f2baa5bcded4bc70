#!/usr/bin/env bash
# What a packager meets, one step per call, each in a fresh configure of the
# source tree:
#   packaging.sh library-alone | tests-name-their-needs | bad-usb-ids | benchmarks-option | reproducible
#                | distribution-block
# library-alone configures and builds with nothing on the machine but the
# compiler, CMake, pkg-config and libusb-1.0: pkg-config sees only libusb's
# .pc file and CMake may find no GoogleTest and no Google Benchmark.
# Environment: WORK (scratch directory), SOURCE_DIR, CMAKE, CC, CXX, LIBDIR,
# VERSION, DOWNSTREAM (downstream.sh, for the installed layout) and JOBS (the
# parallel jobs of a build, as many as the CTest test declares PROCESSORS).
set -euo pipefail
: "${JOBS:?JOBS must be set (the CTest test sets it)}"

fail() {
  echo "packaging: $*" >&2
  exit 1
}

# Runs the rest of the line with only libusb-1.0 visible to pkg-config and
# CMake's package search for the test and benchmark libraries turned off.
only_library_dependencies() {
  local pcdir="$WORK/pkgconfig-libusb-only"
  if [ ! -d "$pcdir" ]; then
    mkdir -p "$pcdir"
    cp "$(pkg-config --variable=pcfiledir libusb-1.0)/libusb-1.0.pc" "$pcdir/"
  fi
  PKG_CONFIG_LIBDIR="$pcdir" PKG_CONFIG_PATH="" "$@"
}

hidden_packages=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)

# configure NAME SOURCE [CMAKE OPTIONS...]: a fresh build folder $WORK/NAME,
# the output in $WORK/NAME.log.
configure() {
  local name="$1" source="$2"
  shift 2
  rm -rf "${WORK:?}/$name"
  "$CMAKE" -S "$source" -B "$WORK/$name" -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" "$@" \
    >"$WORK/$name.log" 2>&1
}

expect_in_log() {
  local log="$1"
  shift
  local text
  for text in "$@"; do
    # CMake wraps long messages: compare with the white space folded.
    # Read whole before grep looks: with pipefail, a grep -q that stops at the
    # first match would fail the pipe on its writer's SIGPIPE.
    grep -qF -- "$text" <<<"$(tr -s ' \n' '  ' <"$log")" || { cat "$log"; fail "$log lacks: $text"; }
  done
}

mkdir -p "$WORK"

case "$1" in
  library-alone)
    # Unoptimised: what is checked here is what the build finds, names and
    # installs, and that builds in half the time.
    only_library_dependencies configure alone "$SOURCE_DIR" -DZEL_BUILD_TESTS=OFF "${hidden_packages[@]}" \
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DZEL_VENDOR_ID=010 -DZEL_DEFAULT_PRODUCT_ID=0x2a \
      -DZEL_UDEV_GROUP=plugdev || { cat "$WORK/alone.log"; fail "the library alone did not configure"; }
    cat "$WORK/alone.log"
    expect_in_log "$WORK/alone.log" \
      "libzel.so.1 yes (vendor ID 0x000A, default product ID 0x002A)" \
      "zel-emulate no: umockdev-1.0 not found" \
      "benchmarks no: Google Benchmark not found" \
      "test suites no: ZEL_BUILD_TESTS is OFF" \
      "zel-read yes"
    cache="$WORK/alone/CMakeCache.txt"
    if grep -q '^UMOCKDEV_FOUND:INTERNAL=1' "$cache" || grep -Eq '^(GTest|benchmark)_DIR:PATH=/' "$cache"; then
      fail "a hidden dependency was found all the same"
    fi

    only_library_dependencies "$CMAKE" --build "$WORK/alone" -j"$JOBS" >"$WORK/alone-build.log" 2>&1 ||
      { cat "$WORK/alone-build.log"; fail "the library alone did not build"; }
    # Warnings on, but not as errors: a newer compiler must not break a release build.
    commands="$WORK/alone/compile_commands.json"
    grep -q -- '-Wextra' "$commands" || fail "our code is compiled without warnings"
    ! grep -q -- '-Werror' "$commands" || fail "-Werror is on without ZEL_WERROR"

    # The one normalised spelling of each ID reaches the header and the udev rules.
    header="$WORK/alone/generated/zel_config.h"
    grep -qx '#define ZEL_CONFIG_VENDOR_ID 0x000A' "$header" || { cat "$header"; fail "vendor ID 010 is not 0x000A in the header"; }
    grep -qx '#define ZEL_CONFIG_DEFAULT_PRODUCT_ID 0x002A' "$header" || { cat "$header"; fail "product ID 0x2a is not 0x002A in the header"; }
    "$CMAKE" --install "$WORK/alone" --prefix "$WORK/alone-staged" >"$WORK/alone-install.log"
    # The installed tree, as downstream.sh checks it; VENDOR_HEX is 010 as udev writes it.
    rm -rf "$WORK/alone-work"
    mkdir -p "$WORK/alone-work"
    mv "$WORK/alone-staged" "$WORK/alone-work/prefix"
    alone_work="$WORK/alone-work"
    alone_build="$WORK/alone"
    alone_staged="$WORK/alone-staged"
    WORK="$alone_work" BUILD_DIR="$alone_build" INSTALLED_PREFIX="$alone_staged" VENDOR_HEX=000a UDEV_GROUP=plugdev EXPECT_EMULATE=0 \
      "$DOWNSTREAM" layout
    [ ! -e "$WORK/alone-work/prefix/bin/zel-emulate" ] || fail "zel-emulate was installed without umockdev"
    echo "packaging: the library alone configured, built and installed with only libusb-1.0"
    ;;

  distribution-block)
    # docs/building.md's build for a distribution, as it stands, from the
    # top of a copy of the tree: it builds the library and the tools, and
    # neither a test suite nor a benchmark, whatever this machine has.
    copy="$WORK/tree"
    rm -rf "$copy"
    mkdir -p "$copy"
    tar -C "$SOURCE_DIR" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$copy" -xf -
    awk 'index($0, "<!-- example: a distribution") == 1 { found = 1; next }
      found && /^```/ { if (inside) exit; inside = 1; next }
      inside { print }' "$SOURCE_DIR/docs/building.md" >"$WORK/block.sh"
    grep -q 'ZEL_BUILD_TESTS=OFF' "$WORK/block.sh" || fail "no distribution's build in docs/building.md"
    (cd "$copy" && CMAKE_BUILD_PARALLEL_LEVEL="$JOBS" PATH="$(dirname "$CMAKE"):$PATH" CC="$CC" CXX="$CXX" \
      bash -e "$WORK/block.sh") >"$WORK/block.log" 2>&1 || { tail -40 "$WORK/block.log"; fail "the block failed"; }
    expect_in_log "$WORK/block.log" "test suites no: ZEL_BUILD_TESTS is OFF" "benchmarks no: ZEL_BUILD_BENCHMARKS is OFF" \
      "libzel.so.1 yes (vendor ID 0x1234," "zel-read yes"
    [ -f "$copy/build/libzel.so.$VERSION" ] && [ -x "$copy/build/tools/zel-read" ] ||
      fail "the block built no library or no zel-read"
    built=$(find "$copy/build" -type f -executable \( -name 'zel_bench*' -o -name '*_tests' -o -name '*_test' \) | sort)
    [ -z "$built" ] || fail "the block built what docs/building.md says it leaves out: $built"
    echo "packaging: docs/building.md's build for a distribution builds the library and tools, no test or benchmark"
    ;;

  tests-name-their-needs)
    if only_library_dependencies configure with-tests "$SOURCE_DIR" -DZEL_BUILD_TESTS=ON "${hidden_packages[@]}"; then
      fail "ZEL_BUILD_TESTS=ON configured without GoogleTest and umockdev"
    fi
    expect_in_log "$WORK/with-tests.log" \
      "The test suites (ZEL_BUILD_TESTS=ON) need what this machine lacks" \
      "GoogleTest not found (Debian: googletest libgtest-dev libgmock-dev)" \
      "umockdev-1.0 not found (Debian: umockdev libumockdev-dev libglib2.0-dev)" \
      "-DZEL_BUILD_TESTS=OFF"
    echo "packaging: the missing test dependencies are named"
    ;;

  bad-usb-ids)
    # setting=value=what the message says about it
    for entry in "ZEL_VENDOR_ID=010x=is not a number" "ZEL_VENDOR_ID=65536=does not fit in 16 bits" \
      "ZEL_VENDOR_ID=-1=is not a number" "ZEL_DEFAULT_PRODUCT_ID=0x=is not a number" \
      "ZEL_DEFAULT_PRODUCT_ID=0x10000=does not fit in 16 bits" "ZEL_DEFAULT_PRODUCT_ID=one=is not a number"; do
      IFS='=' read -r setting value message <<<"$entry"
      if configure bad-id "$SOURCE_DIR" -DZEL_BUILD_TESTS=OFF "-D$setting=$value"; then
        fail "-D$setting=$value was accepted"
      fi
      expect_in_log "$WORK/bad-id.log" "$setting is '$value', which $message: a USB ID is a decimal number or 0x"
    done
    if configure bad-id "$SOURCE_DIR" -DZEL_BUILD_TESTS=OFF '-DZEL_UDEV_GROUP=plugdev" MODE="0666'; then
      fail "a group name with quotes was accepted"
    fi
    expect_in_log "$WORK/bad-id.log" "which is not a group name"
    echo "packaging: bad USB IDs and group names are refused with their reason"
    ;;

  benchmarks-option)
    # ZEL_BUILD_BENCHMARKS=OFF adds no benchmark, even where Google Benchmark
    # is installed, and does not look for it; ON (the default) adds them
    # where it is found and says why not where it is not.
    configure bench-off "$SOURCE_DIR" -DZEL_BUILD_TESTS=OFF -DZEL_BUILD_BENCHMARKS=OFF ||
      { cat "$WORK/bench-off.log"; fail "configuring with ZEL_BUILD_BENCHMARKS=OFF failed"; }
    expect_in_log "$WORK/bench-off.log" "benchmarks no: ZEL_BUILD_BENCHMARKS is OFF"
    [ ! -e "$WORK/bench-off/bench" ] || fail "ZEL_BUILD_BENCHMARKS=OFF added bench/ all the same"
    ! grep -q '^benchmark_DIR:' "$WORK/bench-off/CMakeCache.txt" || fail "ZEL_BUILD_BENCHMARKS=OFF looked for Google Benchmark"
    configure bench-on "$SOURCE_DIR" -DZEL_BUILD_TESTS=OFF ||
      { cat "$WORK/bench-on.log"; fail "configuring with the default ZEL_BUILD_BENCHMARKS failed"; }
    if grep -Eq '^benchmark_DIR:PATH=/' "$WORK/bench-on/CMakeCache.txt"; then
      [ -e "$WORK/bench-on/bench" ] || fail "Google Benchmark was found but bench/ was not added"
      ! grep -qF "benchmarks no:" <<<"$(tr -s ' \n' '  ' <"$WORK/bench-on.log")" ||
        { cat "$WORK/bench-on.log"; fail "Google Benchmark was found but the summary says the benchmarks are not built"; }
      # The tree scripts/test configures with OFF, configured again with ON
      # (what someone who wants the benchmarks does next): the setting left
      # in its cache must not keep Google Benchmark hidden.
      "$CMAKE" -S "$SOURCE_DIR" -B "$WORK/bench-off" -DZEL_BUILD_BENCHMARKS=ON >"$WORK/bench-again.log" 2>&1 ||
        { cat "$WORK/bench-again.log"; fail "configuring the OFF tree again with ZEL_BUILD_BENCHMARKS=ON failed"; }
      [ -e "$WORK/bench-off/bench" ] && grep -Eq '^benchmark_DIR:PATH=/' "$WORK/bench-off/CMakeCache.txt" ||
        { cat "$WORK/bench-again.log"; fail "a tree configured with OFF, then ON, still has no benchmarks"; }
      echo "packaging: the benchmarks are added by default, left out with ZEL_BUILD_BENCHMARKS=OFF, and back with ON"
    else
      expect_in_log "$WORK/bench-on.log" "benchmarks no: Google Benchmark not found"
      echo "packaging: ZEL_BUILD_BENCHMARKS=OFF adds none; with no Google Benchmark here, ON says it is missing"
    fi
    ;;

  reproducible)
    # Two copies of the source at paths of different lengths, each built in a
    # folder of its own name: the libraries must not differ in one byte.
    rm -rf "$WORK/repro-a" "$WORK/repro-bb"
    mkdir -p "$WORK/repro-a/src" "$WORK/repro-bb/a-longer-source-path"
    for copy in "$WORK/repro-a/src" "$WORK/repro-bb/a-longer-source-path"; do
      tar -C "$SOURCE_DIR" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$copy" -xf -
    done
    options=(-DZEL_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo)
    configure repro-a/b "$WORK/repro-a/src" "${options[@]}" || { cat "$WORK/repro-a/b.log"; fail "configure a failed"; }
    configure repro-bb/build-two "$WORK/repro-bb/a-longer-source-path" "${options[@]}" ||
      { cat "$WORK/repro-bb/build-two.log"; fail "configure b failed"; }
    for build in "$WORK/repro-a/b" "$WORK/repro-bb/build-two"; do
      "$CMAKE" --build "$build" --target zel -j"$JOBS" >"$build.build.log" 2>&1 || { cat "$build.build.log"; fail "building in $build failed"; }
    done
    first="$WORK/repro-a/b/libzel.so.$VERSION"
    second="$WORK/repro-bb/build-two/libzel.so.$VERSION"
    [ -f "$first" ] || fail "no $first built"
    [ -f "$second" ] || fail "no $second built"
    # Debug information is where build paths would hide; it must be there.
    grep -q '\.debug_info' <<<"$(readelf -S "$first")" || fail "$first has no debug information to check"
    for path in "$WORK/repro-a" "$WORK/repro-bb"; do
      if grep -aqF "$path" "$first" "$second"; then
        fail "a library names the folder $path"
      fi
    done
    cmp "$first" "$second" || fail "the two builds differ"
    echo "packaging: two builds in different folders gave identical libzel.so.$VERSION ($(sha256sum <"$first" | cut -c1-16))"
    ;;

  *)
    fail "unknown step $1"
    ;;
esac
