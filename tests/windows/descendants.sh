#!/usr/bin/env bash
# Every process of a zel-emulate.exe run reaches the one emulated
# instrument, under Wine: the programs that a batch script starts, where
# they stand beside a real libusb-1.0.dll (as a host ships it, and as the
# distribution's bin\zel-read.exe does), and those of a script that
# another script starts; a program that did not start is named, with why.
# And the batch examples of docs/windows.md, run as they are written: the
# whole script, each step run once, a failed step stopping it.
# Environment: WINE, EMULATE_EXE, BIN (the Windows build's bin/), LINUX_EMULATE,
# LINUX_HOST, LINUX_ZEL_READ, DOC (docs/windows.md), WORK.
set -euo pipefail

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

rm -rf "$WORK"
mkdir -p "$WORK/bare"
# A host whose folder has no zel.dll: Windows' loader ends it.
cp "$BIN/zel_host_program.exe" "$WORK/bare/"
[ -f "$BIN/libusb-1.0.dll" ] || fail "no real libusb-1.0.dll beside the hosts in $BIN"
win() { winepath -w "$1"; }
# The architecture a program file is built for, from its PE header's
# machine field, as zel-emulate.exe names it.
architecture() {
  local header
  header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  case $(od -An -tx2 -j$((header + 4)) -N2 "$1" | tr -d ' ') in
    8664) echo "64-bit, x86_64" ;;
    014c) echo "32-bit, i686" ;;
    *) echo "unknown" ;;
  esac
}
untimed() { sed -E 's/ at [0-9]{4}-[0-9T:.-]+Z$//'; }
linux() { "$LINUX_EMULATE" "$@" </dev/null 2>/dev/null; }
# run BAT [OPTIONS...]: the batch script under zel-emulate.exe through cmd;
# its output on stdout, zel-emulate.exe's notes in $WORK/notes.txt.
run() {
  local bat=$1
  shift
  "$WINE" "$EMULATE_EXE" "$@" -- cmd /c "$(win "$bat")" </dev/null 2>"$WORK/notes.txt" | tr -d '\r' || true
}

want_host=$(linux --xyz 41.24,21.26,1.93 -- "$LINUX_HOST" 1 1)
want_read=$(linux --xyz 41.24,21.26,1.93 -- "$LINUX_ZEL_READ" xyz --count 1 | untimed)

# Programs started by a script, beside the real libusb-1.0.dll; the same
# from a script that a script starts, and through `start`.
printf '@echo off\r\n"%s" 1 1\r\n"%s" xyz --count 1\r\n' "$(win "$BIN/zel_host_program.exe")" \
  "$(win "$BIN/zel-read.exe")" >"$WORK/beside.bat"
printf '@echo off\r\ncmd /c "%s"\r\n' "$(win "$WORK/beside.bat")" >"$WORK/nested.bat"
# And through `start`, which has the shell start them.
printf '@echo off\r\nstart "" /b /wait "%s" 1 1\r\nstart "" /b /wait "%s" xyz --count 1\r\n' \
  "$(win "$BIN/zel_host_program.exe")" "$(win "$BIN/zel-read.exe")" >"$WORK/started.bat"
for script in beside nested started; do
  got=$(run "$WORK/$script.bat" --xyz 41.24,21.26,1.93 | untimed)
  [ "$got" = "$want_host"$'\n'"$want_read" ] || fail "$script.bat: programs beside a real libusb-1.0.dll gave
$got
where Linux gives
$want_host
$want_read
and zel-emulate.exe said: $(cat "$WORK/notes.txt")"
done

# A host that cannot start is named as it ends, with its architecture and
# why, though another program of the run reached the instrument.
printf '@echo off\r\n"%s" 1 1\r\n"%s" 1 1\r\n' "$(win "$WORK/bare/zel_host_program.exe")" \
  "$(win "$BIN/zel_host_program.exe")" >"$WORK/bare.bat"
got=$(run "$WORK/bare.bat" --xyz 41.24,21.26,1.93)
[ "$got" = "$want_host" ] || fail "a script with a host that cannot start gave: $got"
bare=$(win "$WORK/bare/zel_host_program.exe")
grep -Fq "zel-emulate: $bare ($(architecture "$WORK/bare/zel_host_program.exe")) did not start, so it never reached the emulated instrument: a DLL that it imports was not found beside it, in the system folders or on PATH (0xC0000135); not found: zel.dll (imported by $bare)" "$WORK/notes.txt" ||
  fail "zel-emulate.exe on a host that cannot start said: $(cat "$WORK/notes.txt")"

# Outside zel-emulate.exe, with Wine's debug channels as docs/windows.md
# sets them for a Linux runner, Wine's loader names the missing DLL.
doc_debug=$(sed -n 's/^export WINEPREFIX=.* WINEDEBUG=\([^ ]*\) .*/\1/p' "$DOC")
status=0
WINEDEBUG=$doc_debug "$WINE" "$WORK/bare/zel_host_program.exe" 1 1 </dev/null >/dev/null 2>"$WORK/bare-alone.txt" ||
  status=$?
[ -n "$doc_debug" ] && [ "$status" = 53 ] && grep -q 'err:module:import_dll Library zel.dll .*not found' "$WORK/bare-alone.txt" ||
  fail "a host without zel.dll, under WINEDEBUG=$doc_debug, gave status $status and said: $(cat "$WORK/bare-alone.txt")"

# docs/windows.md's batch examples as they stand, in the folders they name:
# the distribution in C:\zel, and a host with zel.dll and libusb-1.0.dll
# beside it in C:\MyApp, its patch names read as the host's arguments.
# Each ```bat block in turn, one a file.
drive_c=$(dirname "$(winepath -u 'C:\windows')")
rm -rf "$drive_c/zel" "$drive_c/MyApp"
mkdir -p "$drive_c/zel/bin" "$drive_c/zel/emulator" "$drive_c/MyApp"
cp "$BIN/zel.dll" "$BIN/libusb-1.0.dll" "$BIN/zel-read.exe" "$drive_c/zel/bin/"
cp "$EMULATE_EXE" "$(dirname "$EMULATE_EXE")/libusb-1.0.dll" "$drive_c/zel/emulator/"
cp "$BIN/zel.dll" "$BIN/libusb-1.0.dll" "$drive_c/MyApp/"
cp "$BIN/zel_host_program.exe" "$drive_c/MyApp/my-host-tests.exe"
awk -v dir="$WORK" '/^```bat$/ { n++; file = dir "/doc-" n ".bat"; printf "" >file; next }
  /^```$/ { file = ""; next }
  file != "" { sub(/(first|second)-patch$/, "1 1"); printf "%s\r\n", $0 >>file }' "$DOC"
ci=$(grep -l 'set "ZEL=' "$WORK"/doc-*.bat | head -1)
runner=$(grep -l -- '-- cmd /c run-tests.bat' "$WORK"/doc-*.bat | head -1)
script=$(grep -l 'control "xyz' "$WORK"/doc-*.bat | head -1)
[ -n "$ci" ] && [ -n "$runner" ] && [ -n "$script" ] || fail "docs/windows.md lacks its batch examples"
cp "$script" "$drive_c/MyApp/run-tests.bat"
# The runner's one line, with the ZEL that the first example sets.
{ printf '@echo off\r\n'; grep -i '^set "ZEL=' "$ci"; cat "$runner"; } >"$drive_c/MyApp/runner.bat"
cp "$ci" "$drive_c/MyApp/ci.bat"
want_red=$(linux --xyz 18.05,7.22,95.05 -- "$LINUX_HOST" 1 1)
want_three=$(linux -- "$LINUX_ZEL_READ" xyz --count 3 | untimed)
for example in ci runner; do
  status=0
  got=$(cd "$drive_c/MyApp" && "$WINE" cmd /c "$example.bat" </dev/null 2>"$WORK/$example-notes.txt" | tr -d '\r' |
    untimed) || status=$?
  case $example in
    ci) want="$want_host"$'\n'"$want_three" ;;
    runner) want="$want_host"$'\n'"ok"$'\n'"$want_red" ;;
  esac
  [ "$status" = 0 ] && [ "$got" = "$want" ] || fail "docs/windows.md's $example example gave status $status and
$got
where Linux gives
$want
and said: $(cat "$WORK/$example-notes.txt")"
done
# A step that fails ends the script there, with status 1: the host of
# the wrong product ID fails its start.
sed -i 's/my-host-tests.exe 1 1/my-host-tests.exe 0x42 1/' "$drive_c/MyApp/run-tests.bat"
status=0
got=$(cd "$drive_c/MyApp" && "$WINE" cmd /c runner.bat </dev/null 2>/dev/null | tr -d '\r') || status=$?
[ "$status" = 1 ] && [[ $got == "error startup "* ]] && [[ $got != *ok* ]] ||
  fail "docs/windows.md's runner with a failing first host gave status $status and: $got"
rm -rf "$drive_c/zel" "$drive_c/MyApp"

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "every process of the run reached the emulated instrument, and the batch examples ran as written"
