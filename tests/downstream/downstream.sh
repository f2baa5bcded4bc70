#!/usr/bin/env bash
# Downstream use of an installed libzel, one step per call:
#   downstream.sh install | layout | find-package | version-refused | pkg-config | reading BINARY
#                 | readme-example | examples | python-venv | readme-python
#                 | readme-profiling | display-loop | patches-transcript | calibration-loop
# Environment: WORK (scratch directory), BUILD_DIR (libzel's build tree),
# SOURCE_DIR, LIBDIR (relative), CMAKE, CC, VERSION, VENDOR_HEX, PRODUCT_ID, and for reading
# ZEL_EMULATE (and PYTHON for python-venv and readme-python); EXPECT_EMULATE=1 when zel-emulate must be installed too; UDEV_GROUP when
# the build installs the group rule; INSTALLED_PREFIX where cmake --install put the tree before it was moved
# to WORK/prefix (WORK/staged if unset); EXPECT_MANUALS=1 when it installs libzel(3); MANDIR and EXAMPLES_DIR
# (relative) where the manuals and the examples go, share/man and share/doc/libzel/examples if unset.
set -euo pipefail

prefix="$WORK/prefix"
mandir="$prefix/${MANDIR:-share/man}"
examples="$prefix/${EXAMPLES_DIR:-share/doc/libzel/examples}"
fail() {
  echo "downstream: $*" >&2
  exit 1
}

# The names that libzel(3) documents: the exported calls and the inline
# functions of zel.h.
header_names() {
  sed -n -e 's/^ZEL_API [^;]*[^A-Za-z0-9_]\(ZEL_[A-Za-z]*\)(.*/\1/p' \
    -e 's/^static inline [^(]* \(zel_[a-z_]*\)(.*/\1/p' "$SOURCE_DIR/include/zel.h"
}

# read_once BINARY: the example host as it runs here, with no instrument (its
# failure report and exit status 1) and, with zel-emulate, on the emulated
# instrument.
check_read_once() {
  local binary="$1" status=0 output expected
  [ "$(loaded_libzel "$binary")" = "$(realpath "$prefix/$LIBDIR/libzel.so.1")" ] ||
    fail "$binary loads another libzel: $(loaded_libzel "$binary")"
  env -u LD_LIBRARY_PATH "$binary" >"$WORK/read_once.stdout" 2>"$WORK/read_once.stderr" || status=$?
  [ "$status" = 1 ] || fail "$binary exited with $status without an instrument: $(cat "$WORK/read_once.stderr")"
  [ ! -s "$WORK/read_once.stdout" ] || fail "$binary printed without an instrument: $(cat "$WORK/read_once.stdout")"
  grep -Eqx 'ZEL_Startup failed: (ZEL_ERR_DEVICE_NOT_FOUND \(0x10012|ZEL_ERR_USB_INIT_FAILED \(0x10011), flag 1\)' \
    "$WORK/read_once.stderr" || fail "$binary: unexpected failure report: $(cat "$WORK/read_once.stderr")"
  if [ -n "${ZEL_EMULATE:-}" ]; then
    output=$(env -u LD_LIBRARY_PATH "$ZEL_EMULATE" --product-id 0x0001 --id-text EXAMPLE1 --xyz 61.5,100.5,42.5 \
      -- "$binary") || fail "$binary failed on the emulated instrument: $output"
    echo "$output"
    # Whole counts put a reading within a few thousandths of the target.
    expected=$'^model 11, id EXAMPLE1\nX 61\\.[45][0-9]{2}  Y 100\\.[45][0-9]{2}  Z 42\\.[45][0-9]{2}$'
    [[ "$output" =~ $expected ]] ||
      fail "$binary: unexpected output on the emulated instrument: $output"
    # A failure that the instrument causes is named too.
    status=0
    output=$(env -u LD_LIBRARY_PATH "$ZEL_EMULATE" --fault busy -- "$binary" 2>&1) || status=$?
    [ "$status" = 1 ] && [ "$output" = "ZEL_Startup failed: ZEL_ERR_CLAIM_FAILED (0x10013, flag 1)" ] ||
      fail "$binary with a busy instrument exited with $status: $output"
  fi
}

# doc_block FILE NAME: the fenced block after the "<!-- example: NAME" marker
# of FILE (relative to the source tree).
doc_block() {
  awk -v marker="<!-- example: $2" '
    index($0, marker) == 1 { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$SOURCE_DIR/$1"
}

# after_demo NAME: a fresh folder WORK.NAME laid out as the source tree is
# after scripts/demo, for a document's block to run in: build/ is this
# build, python/ a copy of the package's source (so that nothing is built
# into the source), HOME a folder of its own. Prints the folder. Beside
# WORK, not in it: the install step empties WORK while other steps run.
after_demo() {
  local tree="$WORK.$1"
  rm -rf "$tree"
  mkdir -p "$tree/home" "$tree/python"
  tar -C "$SOURCE_DIR/python" --exclude=build --exclude='*.egg-info' --exclude=__pycache__ -cf - . |
    tar -C "$tree/python" -xf -
  ln -s "$BUILD_DIR" "$tree/build"
  echo "$tree"
}

# run_block TREE SCRIPT: runs a document's block in TREE as a user's shell
# would, with no setting of this test run's that the block does not make.
run_block() {
  (cd "$1" && env -u PYTHONPATH -u ZEL_LIBRARY -u LD_LIBRARY_PATH -u VIRTUAL_ENV -u ZEL_EMULATE_CONTROL \
    HOME="$1/home" PIP_NO_INDEX=1 bash -e "$2" 2>&1)
}

# The libzel.so.1 that the loader picks for a binary, as a real path.
loaded_libzel() {
  realpath "$(ldd "$1" | awk '$1 == "libzel.so.1" { print $3 }')"
}

case "$1" in
  install)
    # Installed in one place and moved to another: everything after this
    # works only if the installed tree is relocatable.
    rm -rf "$WORK"
    mkdir -p "$WORK"
    "$CMAKE" --install "$BUILD_DIR" --prefix "$WORK/staged" >"$WORK/install.log"
    mv "$WORK/staged" "$prefix"
    ;;

  layout)
    lib="$prefix/$LIBDIR"
    [ -f "$lib/libzel.so.$VERSION" ] && [ ! -L "$lib/libzel.so.$VERSION" ] || fail "no lib/libzel.so.$VERSION"
    [ "$(readlink "$lib/libzel.so.1")" = "libzel.so.$VERSION" ] || fail "lib/libzel.so.1 is not a link to it"
    [ "$(readlink "$lib/libzel.so")" = "libzel.so.1" ] || fail "lib/libzel.so is not a link to libzel.so.1"
    soname=$(objdump -p "$lib/libzel.so.1" | awk '$1 == "SONAME" { print $2 }')
    [ "$soname" = "libzel.so.1" ] || fail "SONAME is '$soname'"
    cmp -s "$prefix/include/zel.h" "$SOURCE_DIR/include/zel.h" || fail "include/zel.h differs from the source"
    for file in zelConfig.cmake zelConfigVersion.cmake zelTargets.cmake; do
      [ -f "$lib/cmake/zel/$file" ] || fail "no lib/cmake/zel/$file"
    done
    if [ "${EXPECT_EMULATE:-0}" = 1 ]; then
      [ -x "$prefix/bin/zel-emulate" ] || fail "no bin/zel-emulate"
    fi
    # The installed tool finds the installed library by its own run path.
    env -u LD_LIBRARY_PATH "$prefix/bin/zel-read" --help >/dev/null || fail "installed zel-read does not run"
    [ "$(loaded_libzel "$prefix/bin/zel-read")" = "$(realpath "$lib/libzel.so.1")" ] ||
      fail "zel-read loads another libzel: $(loaded_libzel "$prefix/bin/zel-read")"

    export PKG_CONFIG_PATH="$lib/pkgconfig"
    pkg-config --validate zel || fail "zel.pc is not valid"
    [ "$(pkg-config --modversion zel)" = "$VERSION" ] || fail "zel.pc has version $(pkg-config --modversion zel)"
    grep -qx "libusb-1.0" <<<"$(pkg-config --print-requires-private zel)" || fail "zel.pc lacks Requires.private: libusb-1.0"

    rule="$prefix/lib/udev/rules.d/70-zel.rules"
    [ -f "$rule" ] || fail "no lib/udev/rules.d/70-zel.rules"
    rules=$(grep -v '^#' "$rule" | grep -v '^$')
    [ "$(echo "$rules" | wc -l)" = 1 ] || fail "70-zel.rules should hold one rule: $rules"
    for part in 'SUBSYSTEM=="usb"' "ATTR{idVendor}==\"$VENDOR_HEX\"" 'TAG+="uaccess"'; do
      [[ "$rules" == *"$part"* ]] || fail "70-zel.rules lacks $part: $rules"
    done
    [[ "$rules" != *MODE* && "$rules" != *GROUP* ]] || fail "70-zel.rules sets a mode or group: $rules"

    # The group rule only where the build named a group (UDEV_GROUP).
    group_rule="$prefix/lib/udev/rules.d/70-zel-group.rules"
    if [ -n "${UDEV_GROUP:-}" ]; then
      [ -f "$group_rule" ] || fail "no lib/udev/rules.d/70-zel-group.rules"
      rules=$(grep -v '^#' "$group_rule" | grep -v '^$')
      [ "$(echo "$rules" | wc -l)" = 1 ] || fail "70-zel-group.rules should hold one rule: $rules"
      for part in 'SUBSYSTEM=="usb"' "ATTR{idVendor}==\"$VENDOR_HEX\"" 'MODE="0660"' "GROUP=\"$UDEV_GROUP\""; do
        [[ "$rules" == *"$part"* ]] || fail "70-zel-group.rules lacks $part: $rules"
      done
      [[ "$rules" != *uaccess* ]] || fail "70-zel-group.rules tags uaccess: $rules"
    else
      [ ! -e "$group_rule" ] || fail "70-zel-group.rules installed, but no group was named"
    fi

    # The Wireshark dissector, with the build's vendor ID filled in, where
    # this machine's Wireshark reads Lua plugins for all users (relative to
    # its prefix, so that an install to that prefix lands there), and
    # without a tshark to ask in the library folder.
    plugins="$LIBDIR/wireshark/plugins"
    if command -v tshark >/dev/null; then
      folders=$(tshark -G folders 2>/dev/null) || fail "tshark -G folders failed"
      program=$(sed -n 's/^Program:[[:space:]]*//p' <<<"$folders")
      global=$(sed -n 's/^Global Lua Plugins:[[:space:]]*//p' <<<"$folders")
      [ -n "$program" ] && [ -n "$global" ] || fail "tshark -G folders names no program or Lua plugin folder: $folders"
      plugins=$(realpath -m --relative-to="$(dirname "$program")" "$global")
    fi
    dissector="$prefix/$plugins/zel.lua"
    [ -f "$dissector" ] || fail "no $plugins/zel.lua: $(cd "$prefix" && find . -name zel.lua)"
    grep -qix "local VENDOR_ID = 0x$VENDOR_HEX" "$dissector" || fail "zel.lua does not name vendor ID $VENDOR_HEX"

    # libzel(3), and a page for each name it documents that leads to it.
    if [ "${EXPECT_MANUALS:-0}" = 1 ] || [ -e "$mandir/man3/libzel.3" ]; then
      [ -f "$mandir/man3/libzel.3" ] || fail "no man3/libzel.3"
      names=$(header_names)
      [ "$(wc -w <<<"$names")" = 7 ] || fail "expected the six calls and zel_error_name in zel.h: $names"
      for name in $names; do
        [ "$(readlink "$mandir/man3/$name.3")" = libzel.3 ] || fail "man3/$name.3 is no link to libzel.3"
        page=$(MANWIDTH=100 man -M "$mandir" 3 "$name" 2>&1) || fail "man 3 $name: $page"
        [[ $page == *"libzel, ZEL_Startup, "* && $page == *"EXAMPLE"* ]] || fail "man 3 $name does not show libzel(3)"
      done
    fi

    # The manuals name the installed files where this install put them:
    # under the prefix given to cmake --install, not the configured one.
    installed_prefix="${INSTALLED_PREFIX:-$WORK/staged}"
    configured_prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$BUILD_DIR/CMakeCache.txt")
    for entry in "man1/zel-read.1:$installed_prefix/lib/udev/rules.d/70-zel.rules" \
      "man3/libzel.3:$installed_prefix/${EXAMPLES_DIR:-share/doc/libzel/examples}"; do
      page="$mandir/${entry%%:*}"
      [ -e "$page" ] || continue
      shown=$(MANWIDTH=1000 man -l "$page" 2>&1) || fail "man -l ${entry%%:*}: $shown"
      [[ $shown == *"${entry#*:}"* ]] || fail "${entry%%:*} does not name ${entry#*:}"
      [[ $shown != *"$configured_prefix/"* ]] || fail "${entry%%:*} names the configured prefix $configured_prefix"
    done

    # The example host and its build files, as they are in the source.
    for file in read_once.c Makefile CMakeLists.txt README.md; do
      cmp -s "$examples/$file" "$SOURCE_DIR/examples/$file" || fail "${examples#"$prefix"/}/$file differs or is missing"
    done

    # Nothing installed may point back into the build or the staging tree.
    if grep -rlF -e "$BUILD_DIR" -e "$WORK/staged" "$lib/cmake" "$lib/pkgconfig" "$prefix/lib/udev"; then
      fail "installed files name the build tree"
    fi
    echo "downstream: layout of $prefix as expected"
    ;;

  find-package)
    rm -rf "$WORK/host-cmake"
    "$CMAKE" -S "$SOURCE_DIR/tests/downstream/host" -B "$WORK/host-cmake" -DCMAKE_C_COMPILER="$CC" \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$WORK/host-cmake.log" ||
      { cat "$WORK/host-cmake.log"; fail "configuring the host failed"; }
    grep -qF "host: zel $VERSION from $prefix/$LIBDIR/cmake/zel" "$WORK/host-cmake.log" ||
      { cat "$WORK/host-cmake.log"; fail "the host found another zel package"; }
    "$CMAKE" --build "$WORK/host-cmake" || fail "building the host failed"
    ;;

  version-refused)
    # A host that needs the next major version must not get this one.
    rm -rf "$WORK/host-next"
    next=$((${VERSION%%.*} + 1)).0
    if "$CMAKE" -S "$SOURCE_DIR/tests/downstream/host" -B "$WORK/host-next" -DCMAKE_C_COMPILER="$CC" \
      -DCMAKE_PREFIX_PATH="$prefix" -DZEL_HOST_WANTS="$next" >"$WORK/host-next.log" 2>&1; then
      fail "find_package(zel $next) accepted version $VERSION"
    fi
    grep -q "$VERSION" "$WORK/host-next.log" || { cat "$WORK/host-next.log"; fail "no version in the refusal"; }
    echo "downstream: find_package(zel $next) refused $VERSION as it should"
    ;;

  pkg-config)
    export PKG_CONFIG_PATH="$prefix/$LIBDIR/pkgconfig"
    mkdir -p "$WORK/host-pc"
    # shellcheck disable=SC2046 # the flags are words
    "$CC" -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$WORK/host-pc/zel_host" \
      "$SOURCE_DIR/tests/downstream/host/host.c" $(pkg-config --cflags --libs zel) \
      -Wl,-rpath,"$(pkg-config --variable=libdir zel)" || fail "building the host with pkg-config failed"
    ;;

  reading)
    binary="$2"
    output=$("$ZEL_EMULATE" --xyz 61.5,100.5,42.5 --ambient 258 -- "$binary" "$PRODUCT_ID") ||
      fail "the host's reading failed"
    echo "$output"
    [[ "$output" =~ ^model=([0-9]+)\ xyz=(-?[0-9]+),(-?[0-9]+),(-?[0-9]+)\ ambient=258$ ]] ||
      fail "unexpected output: $output"
    # Whole counts put a reading within a few thousandths of the target.
    for pair in "${BASH_REMATCH[2]}:61500" "${BASH_REMATCH[3]}:100500" "${BASH_REMATCH[4]}:42500"; do
      got=${pair%%:*}
      wanted=${pair##*:}
      difference=$((got > wanted ? got - wanted : wanted - got))
      [ "$difference" -le 20 ] || fail "reading $got is not near $wanted"
    done
    [ "$(loaded_libzel "$binary")" = "$(realpath "$prefix/$LIBDIR/libzel.so.1")" ] ||
      fail "the host loads another libzel: $(loaded_libzel "$binary")"
    ;;

  readme-after-demo)
    # The README's first examples, as they stand, run where scripts/demo
    # leaves the tree: build/ holds this build's tools.
    rm -rf "$WORK/after-demo"
    mkdir -p "$WORK/after-demo"
    awk '
      index($0, "<!-- example: after the demo") == 1 { found = 1; next }
      found && /^```/ { if (inside) exit; inside = 1; next }
      inside { print }' "$SOURCE_DIR/README.md" >"$WORK/after-demo/examples.sh"
    grep -q 'zel-emulate' "$WORK/after-demo/examples.sh" || fail "no examples after the demo in README.md"
    cd "$WORK/after-demo"
    ln -s "$BUILD_DIR" build
    output=$(bash examples.sh 2>&1) || fail "the README's examples failed: $output"
    echo "$output"
    for expected in "model: 11" "X=41.238 Y=21.254 Z=1.938" "ZEL_ERR_CLAIM_FAILED" "exit status 1"; do
      [[ $output == *"$expected"* ]] || fail "the README's examples did not show '$expected'"
    done
    [[ $output != *"command not found"* ]] || fail "a command of the README's examples is not found"
    [ "$(wc -l <log.csv)" = 6 ] || fail "log.csv holds $(wc -l <log.csv) lines, not a header and five readings"
    grep -q '<svg' log.svg || fail "no SVG picture from the README's plot example"
    echo "downstream: the README's examples after the demo run as written"
    ;;

  readme-example)
    # The C example and its build commands, taken from the README's text
    # (the fenced block after each "<!-- example: NAME" marker), built against
    # the installed tree and run with no instrument, then with one.
    rm -rf "$WORK/readme"
    mkdir -p "$WORK/readme"
    extract() {
      awk -v marker="<!-- example: $1" '
        index($0, marker) == 1 { found = 1; next }
        found && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$SOURCE_DIR/README.md"
    }
    extract read_once.c >"$WORK/readme/read_once.c"
    extract "build read_once.c" >"$WORK/readme/build.sh"
    grep -q 'ZEL_Startup' "$WORK/readme/read_once.c" || fail "no C example in README.md"
    grep -q 'read_once' "$WORK/readme/build.sh" || fail "no build commands for the example in README.md"
    cmp -s "$WORK/readme/read_once.c" "$SOURCE_DIR/examples/read_once.c" ||
      fail "the README's C example is not examples/read_once.c: $(diff "$WORK/readme/read_once.c" "$SOURCE_DIR/examples/read_once.c")"
    cd "$WORK/readme"
    export PKG_CONFIG_PATH="$prefix/$LIBDIR/pkgconfig"
    status=0
    env -u LD_LIBRARY_PATH bash -e build.sh >stdout 2>stderr || status=$?
    [ -x read_once ] || { cat stderr; fail "the README's commands did not build read_once"; }
    # No instrument here: the example's own failure report, and exit status 1.
    [ "$status" = 1 ] || { cat stdout stderr; fail "read_once exited with $status without an instrument"; }
    [ ! -s stdout ] || fail "read_once printed without an instrument: $(cat stdout)"
    grep -Eqx 'ZEL_Startup failed: (ZEL_ERR_DEVICE_NOT_FOUND \(0x10012|ZEL_ERR_USB_INIT_FAILED \(0x10011), flag 1\)' stderr ||
      fail "unexpected failure report: $(cat stderr)"
    [ "$(loaded_libzel read_once)" = "$(realpath "$prefix/$LIBDIR/libzel.so.1")" ] ||
      fail "read_once loads another libzel: $(loaded_libzel read_once)"
    # The example is clean C99 even with every warning as an error.
    # shellcheck disable=SC2046 # the flags are words
    cc -std=c99 -Wall -Wextra -Wpedantic -Werror -c read_once.c -o /dev/null $(pkg-config --cflags zel) ||
      fail "the README's example has warnings"
    # Without a run path the loader's path must name the prefix.
    # shellcheck disable=SC2046
    cc -std=c99 read_once.c -o read_once_plain $(pkg-config --cflags --libs zel)
    status=0
    env LD_LIBRARY_PATH="$prefix/$LIBDIR" ./read_once_plain 2>stderr || status=$?
    [ "$status" = 1 ] || fail "read_once with LD_LIBRARY_PATH exited with $status: $(cat stderr)"
    grep -q '^ZEL_Startup failed:' stderr || fail "read_once with LD_LIBRARY_PATH: $(cat stderr)"
    if [ -n "${ZEL_EMULATE:-}" ]; then
      output=$(env -u LD_LIBRARY_PATH "$ZEL_EMULATE" --product-id 0x0001 --id-text README01 --xyz 61.5,100.5,42.5 \
        -- ./read_once) || fail "read_once failed on the emulated instrument: $output"
      echo "$output"
      # Whole counts put a reading within a few thousandths of the target.
      expected=$'^model 11, id README01\nX 61\\.[45][0-9]{2}  Y 100\\.[45][0-9]{2}  Z 42\\.[45][0-9]{2}$'
      [[ "$output" =~ $expected ]] || fail "unexpected output on the emulated instrument: $output"
    fi
    echo "downstream: the README's C example builds as written and runs"
    ;;

  examples)
    # The installed examples, each copied out of the prefix and built as its
    # own files say: make through pkg-config, CMake through find_package(zel).
    rm -rf "$WORK/examples-make" "$WORK/examples-cmake"
    cp -r "$examples" "$WORK/examples-make"
    cp -r "$examples" "$WORK/examples-cmake"
    PKG_CONFIG_PATH="$prefix/$LIBDIR/pkgconfig" make -C "$WORK/examples-make" CC="$CC" \
      CFLAGS="-O2 -Wall -Wextra -Wpedantic -Werror" >"$WORK/examples-make.log" 2>&1 ||
      { cat "$WORK/examples-make.log"; fail "make did not build the installed example"; }
    "$CMAKE" -S "$WORK/examples-cmake" -B "$WORK/examples-cmake/build" -DCMAKE_C_COMPILER="$CC" \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-Wall -Wextra -Wpedantic -Werror" >"$WORK/examples-cmake.log" 2>&1 &&
      "$CMAKE" --build "$WORK/examples-cmake/build" >>"$WORK/examples-cmake.log" 2>&1 ||
      { cat "$WORK/examples-cmake.log"; fail "CMake did not build the installed example"; }
    check_read_once "$WORK/examples-make/read_once"
    check_read_once "$WORK/examples-cmake/build/read_once"
    echo "downstream: the installed example builds with make and with CMake and runs"
    ;;

  python-venv)
    # The Python package from a copy of python/, installed offline (no index,
    # no build isolation: the package's own backend in the interpreter that
    # runs pip) into a fresh virtual environment with the system site
    # packages, then a reading through the installed library.
    rm -rf "$WORK/python-src" "$WORK/venv"
    mkdir -p "$WORK/python-src"
    tar -C "$SOURCE_DIR/python" --exclude=build --exclude='*.egg-info' --exclude=__pycache__ -cf - . |
      tar -C "$WORK/python-src" -xf -
    "$PYTHON" -m venv --system-site-packages "$WORK/venv"
    "$WORK/venv/bin/pip" install --no-build-isolation --no-index "$WORK/python-src" >"$WORK/pip.log" 2>&1 ||
      { cat "$WORK/pip.log"; fail "pip install --no-build-isolation ./python failed"; }
    cd "$WORK"
    unset PYTHONPATH
    venv_python="$WORK/venv/bin/python"
    found=$("$venv_python" -c 'import importlib.metadata, pathlib, zel
print(importlib.metadata.version("zel"))
print(pathlib.Path(zel.__file__).resolve().parent)
print((pathlib.Path(zel.__file__).parent / "py.typed").is_file())')
    [[ "$found" == "$VERSION"$'\n'"$(realpath "$WORK/venv")"/lib/python3*/site-packages/zel$'\n'True ]] ||
      fail "the venv's zel is not version $VERSION from its site-packages with py.typed: $found"

    # Without libzel the first call says what to do.
    message=$(ZEL_LIBRARY="$WORK/no-such/libzel.so.1" "$venv_python" -c 'import zel
try:
    zel.last_error()
except zel.LibraryNotFoundError as error:
    print(error)' 2>&1)
    [[ "$message" == *"Install libzel"*"or set ZEL_LIBRARY"* ]] || fail "no advice for a missing library: $message"

    output=$("$ZEL_EMULATE" --xyz 61.5,100.5,42.5 --ambient 258 -- env LD_LIBRARY_PATH="$prefix/$LIBDIR" \
      "$venv_python" -c "import zel
info = zel.startup($PRODUCT_ID)
xyz = zel.get_xyz()
print(f'model={info.model} xyz={xyz} ambient={zel.read_ambient()}')
zel.shutdown()
# Whole counts put a reading within a few thousandths of the target.
assert all(abs(got - wanted) <= 0.02 for got, wanted in zip(xyz, (61.5, 100.5, 42.5))), xyz") ||
      fail "the reading from the venv failed: $output"
    echo "$output"
    # A reading is a named tuple, and prints as one.
    [[ "$output" =~ ^model=11\ xyz=XYZ\(X=[0-9.]+,\ Y=[0-9.]+,\ Z=[0-9.]+\)\ ambient=258$ ]] ||
      fail "unexpected reading: $output"
    ;;

  readme-python)
    # The README's Python install and example, as they stand, where
    # scripts/demo leaves the tree (build/ holds this build), for each Python
    # 3.11 or later that a user's "python3" may be: the one on PATH (pyenv's,
    # say) and Debian's. No index: the install must need no download.
    readme_block() {
      awk -v marker="<!-- example: $1" '
        index($0, marker) == 1 { found = 1; next }
        found && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$SOURCE_DIR/README.md"
    }
    # Beside WORK, not in it: the install step empties WORK while this runs.
    scratch="$WORK.readme-python"
    rm -rf "$scratch"
    mkdir -p "$scratch"
    readme_block "python install" >"$scratch/install.sh"
    readme_block "read_xyz.py" >"$scratch/read_xyz.py"
    readme_block "python run" >"$scratch/run.sh"
    grep -q 'pip install' "$scratch/install.sh" || fail "no Python install in README.md"
    grep -q 'zel.session' "$scratch/read_xyz.py" || fail "no Python example in README.md"
    grep -q 'read_xyz.py' "$scratch/run.sh" || fail "no command that runs the Python example in README.md"
    interpreters=()
    for candidate in "$(command -v python3 || true)" /usr/bin/python3 "$PYTHON"; do
      [ -n "$candidate" ] && [ -x "$candidate" ] || continue
      real=$("$candidate" -c 'import os, sys; print(os.path.realpath(sys.executable)) if sys.version_info >= (3, 11) else None')
      [ -n "$real" ] || { echo "downstream: $candidate is older than 3.11, which the README asks for"; continue; }
      [[ " ${interpreters[*]} " == *" $real "* ]] || interpreters+=("$real")
    done
    [ "${#interpreters[@]}" -gt 0 ] || fail "no python3 of 3.11 or later"
    n=0
    for interpreter in "${interpreters[@]}"; do
      n=$((n + 1))
      tree="$scratch/$n"
      mkdir -p "$tree/home" "$tree/bin" "$tree/python"
      # The source tree as a user has it after the demo: python/ (a copy,
      # so that nothing is built into the source) and build/.
      tar -C "$SOURCE_DIR/python" --exclude=build --exclude='*.egg-info' --exclude=__pycache__ -cf - . |
        tar -C "$tree/python" -xf -
      ln -s "$BUILD_DIR" "$tree/build"
      cp "$scratch/install.sh" "$scratch/read_xyz.py" "$scratch/run.sh" "$tree"
      # This interpreter is the user's python3.
      ln -s "$interpreter" "$tree/bin/python3"
      cd "$tree"
      status=0
      output=$(env -u PYTHONPATH -u ZEL_LIBRARY -u LD_LIBRARY_PATH -u VIRTUAL_ENV HOME="$tree/home" \
        PATH="$tree/bin:$PATH" PIP_NO_INDEX=1 bash -e install.sh 2>&1) || status=$?
      [ "$status" = 0 ] || fail "the README's Python install failed with $interpreter: $output"
      [ -x "$tree/home/zel-env/bin/python" ] || fail "the README's Python install made no ~/zel-env"
      output=$(env -u PYTHONPATH -u ZEL_LIBRARY -u LD_LIBRARY_PATH -u VIRTUAL_ENV HOME="$tree/home" \
        PATH="$tree/bin:$PATH" bash -e run.sh 2>&1) || fail "the README's Python example failed with $interpreter: $output"
      echo "$interpreter: $output"
      [ "$output" = "99.999 1234" ] || fail "the README's Python example printed '$output' with $interpreter"
    done
    echo "downstream: the README's Python install and example run as written with ${interpreters[*]}"
    ;;

  readme-calibrating)
    # README's calibration block on the emulated display: a .cal, the chart
    # measured through it, a profile that carries it as vcgt, and the
    # measurement verified against the .cal's targets.
    tree=$(after_demo readme-calibrating)
    doc_block README.md "calibrating a display" >"$tree/block.sh"
    grep -q 'zel-read calibrate' "$tree/block.sh" || fail "no calibration block in README.md"
    output=$(run_block "$tree" block.sh) || fail "README's calibration block failed: $output"
    echo "$output"
    [[ $output != *"command not found"* ]] || fail "a command of README's calibration block is not found"
    [ "$(head -c 3 "$tree/desk.cal")" = CAL ] || fail "desk.cal is no calibration"
    [ "$(grep -c '^ [0-9]' "$tree/desk.cal")" -ge 256 ] || fail "desk.cal has fewer than 256 entries"
    grep -q 'vcgt' "$tree/calibrated.icc" || fail "calibrated.icc has no vcgt tag"
    grep -q "^Worst from 10 % up: grey balance Delta u'v' 0\.00" <<<"$output" ||
      fail "verify --calibration did not find the calibrated greys on the targets"
    echo "downstream: README's calibration block runs as written"
    ;;

  readme-profiling)
    # README's profiling block on the emulated display: a profile, its
    # verification, a correction matrix, and the erring instrument's reading
    # of the white through it, which must be the reference's.
    tree=$(after_demo readme-profiling)
    doc_block README.md "profiling a display" >"$tree/block.sh"
    grep -q 'zel-read ccmx' "$tree/block.sh" || fail "no profiling block in README.md"
    output=$(run_block "$tree" block.sh) || fail "README's profiling block failed: $output"
    echo "$output"
    [[ $output != *"command not found"* ]] || fail "a command of README's profiling block is not found"
    [ "$(head -c 40 "$tree/desk.icc" | tail -c 4)" = acsp ] || fail "desk.icc is no ICC profile"
    [ "$(head -c 40 "$tree/desk-lut.icc" | tail -c 4)" = acsp ] || fail "desk-lut.icc is no ICC profile"
    grep -q '^type: lut ' <<<"$output" || fail "the lut profile's run did not say its type"
    grep -q '<svg' "$tree/desk.svg" || fail "no SVG picture from verify"
    [ -s "$tree/desk.ccmx" ] || fail "no desk.ccmx"
    # The white as the reference reads it: D65 at 120 cd/m2.
    white=$(grep '^X, Y, Z' <<<"$output" | tail -1)
    read -r _ _ _ x y z <<<"$white"
    awk -v x="$x" -v y="$y" -v z="$z" 'BEGIN {
      d = (x - 114.05)^2 + (y - 120)^2 + (z - 130.68)^2
      exit !(d < 0.5^2) }' || fail "the corrected white is '$white', not 114.05 120 130.68"
    echo "downstream: README's profiling block runs as written; the corrected white is $x $y $z"
    ;;

  display-loop)
    # docs/display.md's correction loop: the erring instrument is off by
    # more than a just noticeable difference on average, corrected it is
    # not.
    tree=$(after_demo display-loop)
    doc_block docs/display.md "the correction loop" >"$tree/block.sh"
    grep -q 'zel-read ccmx' "$tree/block.sh" || fail "no correction loop in docs/display.md"
    output=$(run_block "$tree" block.sh) || fail "docs/display.md's correction loop failed: $output"
    echo "$output"
    averages=$(sed -n 's/^Delta E 2000: average \([0-9.]*\),.*/\1/p' <<<"$output" | tr '\n' ' ')
    read -r before after <<<"$averages"
    [ -n "$after" ] || fail "the loop's two verifications did not both print an average: $averages"
    awk -v b="$before" -v a="$after" 'BEGIN { exit !(b > 0.5 && a < 0.1) }' ||
      fail "CIEDE2000 averages $before before and $after after the correction"
    echo "downstream: docs/display.md's correction loop runs as written: CIEDE2000 $before before, $after after"
    ;;

  patches-transcript)
    # docs/zel-read.md's transcript: each "$ " line run in turn, and what
    # they print together is what the page shows under them.
    tree=$(after_demo patches-transcript)
    doc_block docs/zel-read.md "patches on the emulated display" >"$tree/transcript.txt"
    grep -q '^\$ zel-read patches\|^\$ zel-emulate' "$tree/transcript.txt" || fail "no transcript in docs/zel-read.md"
    {
      echo "export PATH=\"\$PWD/build/emulator:\$PWD/build/tools:\$PATH\""
      sed -n 's/^\$ //p' "$tree/transcript.txt"
    } >"$tree/commands.sh"
    grep -v '^\$ ' "$tree/transcript.txt" >"$tree/expected.txt"
    run_block "$tree" commands.sh >"$tree/printed.txt" || { cat "$tree/printed.txt"; fail "the transcript's commands failed"; }
    diff "$tree/expected.txt" "$tree/printed.txt" ||
      fail "docs/zel-read.md shows other lines than its commands print (< shown, > printed)"
    echo "downstream: docs/zel-read.md's transcript prints what it shows"
    ;;

  calibration-loop)
    # docs/zel-emulate.md's lines that run the calibration loop's test.
    tree=$(after_demo calibration-loop)
    mkdir -p "$tree/python/tests"
    doc_block docs/zel-emulate.md "the calibration loop" >"$tree/block.sh"
    grep -q 'pytest' "$tree/block.sh" || fail "no lines that run the calibration loop in docs/zel-emulate.md"
    output=$(run_block "$tree" block.sh) || fail "docs/zel-emulate.md's calibration loop failed: $output"
    echo "$output"
    grep -Eq '^=+ 1 passed' <<<"$output" || fail "the calibration loop's test did not pass once"
    echo "downstream: docs/zel-emulate.md's calibration loop runs as written"
    ;;

  *)
    fail "unknown step $1"
    ;;
esac
