#!/usr/bin/env bash
# The emulated instrument on Windows, under Wine: zel-emulate.exe runs
# Windows hosts of zel.dll with the libusb stand-in, and each gives what the
# same host gives on Linux under zel-emulate (emulated_cases.txt); zel-read
# reads the same, also where it stands beside the real libusb-1.0.dll.
# Environment: WINE, EMULATE_EXE, BIN (the Windows build's bin/), LINUX_EMULATE,
# LINUX_HOST, LINUX_ZEL_READ, WORK.
#   emulated.sh cases [K N]   the table of options and faults; with K and N,
#                             its Kth share of N (cases K, K+N, ... from 1),
#                             so that CTest can run the shares side by side
#   emulated.sh hosts         zel-read, both hosts, the calibration loop, hosts
#                             beside a real libusb, zel-read list, refusals (of
#                             zel-emulate.exe, and of the stand-in)
#   emulated.sh runs          a run as a test suite makes one: zel.dll unloaded
#                             and loaded 50 times, a batch script of two hosts
#                             with a control line between them, one aimed at
#                             the sRGB display with a show between, hosts whose
#                             search order finds a real libusb first, an unplug
#                             while a measurement integrates, zel-emulate.exe
#                             terminated, folders named in Japanese (and
#                             the files that options name in one)
set -euo pipefail
here=$(dirname "$0")
part=${1:-}
share=${2:-1}
shares=${3:-1}
case $part in
  cases | hosts | runs) ;;
  *)
    echo "usage: emulated.sh cases [K N] | hosts | runs" >&2
    exit 2
    ;;
esac
if ! [[ $share =~ ^[1-9][0-9]*$ && $shares =~ ^[1-9][0-9]*$ ]] || [ "$share" -gt "$shares" ]; then
  echo "emulated.sh: share $share of $shares is not one" >&2
  exit 2
fi
WORK=$WORK/$part-$share

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

rm -rf "$WORK"
mkdir -p "$WORK/host"
# The hosts in a folder of their own, with zel.dll and without the real
# libusb-1.0.dll, which would win over the stand-in.
cp "$BIN/zel.dll" "$BIN/zel_host_program.exe" "$BIN/zel_host_loadlibrary.exe" "$BIN/zel_host_linked.exe" \
  "$BIN/zel_calibration_loop.exe" "$BIN/zel-read.exe" "$BIN/zel_unload_loop.exe" "$BIN/zel_unplug_reading.exe" \
  "$BIN/zel_end_with_emulator.exe" "$WORK/host/"
printf 'xyz 41.24,21.26,1.93\nambient 7\nxyz 18.05,7.22,95.05\n' >"$WORK/scene.txt"
# The same scene as Windows PowerShell 5.1's Out-File writes it: UTF-16
# with a byte-order mark and CRLF.
printf '\xff\xfe' >"$WORK/scene-utf16.txt"
sed 's/$/\r/' "$WORK/scene.txt" | iconv -f ASCII -t UTF-16LE >>"$WORK/scene-utf16.txt"
printf 'rgb 1,0,0\nrgb 0,0.5,1\nrgb 0.2,0.2,0.2\n' >"$WORK/rgb-scene.txt"

# What the hosts print on standard output is compared: Wine may add a line
# of its own on standard error when a machine is busy.
windows() { "$WINE" "$EMULATE_EXE" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
linux() { "$LINUX_EMULATE" "$@" </dev/null 2>/dev/null; }

if [ "$part" = cases ]; then
  cases=0
  ran=0
  while IFS='|' read -r options arguments; do
    [[ $options =~ ^[[:space:]]*# || -z ${options// /}${arguments// /} ]] && continue
    cases=$((cases + 1))
    [ $(((cases - 1) % shares + 1)) -eq "$share" ] || continue
    ran=$((ran + 1))
    options=${options//SCENE-UTF16/$WORK/scene-utf16.txt}
    options=${options//RGB_SCENE/$WORK/rgb-scene.txt}
    options=${options//SCENE/$WORK/scene.txt}
    read -ra option_words <<<"$options"
    windows_words=()
    for word in "${option_words[@]}"; do
      [[ $word == "$WORK"/* ]] && word=$(winepath -w "$word")
      windows_words+=("$word")
    done
    read -ra argument_words <<<"$arguments"
    # The scene files by their Windows names.
    windows_words=()
    for word in "${option_words[@]}"; do
      [[ $word == "$WORK"/* ]] && word=$(winepath -w "$word")
      windows_words+=("$word")
    done
    want=$(linux "${option_words[@]}" -- "$LINUX_HOST" "${argument_words[@]}" || true)
    got=$(windows "${windows_words[@]}" -- \
      "$WORK/host/zel_host_program.exe" "${argument_words[@]}" || true)
    # A host that ran prints a line at least; nothing at all is a start that
    # Wine did not make on a busy machine (stderr, where it says so, is
    # dropped above): once more, and a wrong answer still fails.
    if [ -z "$got" ]; then
      echo "emulated.sh: $options | $arguments: no output from Windows at all; once more" >&2
      got=$(windows "${windows_words[@]}" -- \
        "$WORK/host/zel_host_program.exe" "${argument_words[@]}" || true)
    fi
    [[ $want == "info "* || $want == "error "* ]] || fail "$options | $arguments: Linux gave no host output: $want"
    [ "$got" = "$want" ] || fail "$options | $arguments: Windows gave
$got
where Linux gives
$want"
  done <"$here/emulated_cases.txt"
  [ "$cases" -gt 20 ] || fail "only $cases cases read from emulated_cases.txt"
  [ "$ran" -gt 0 ] || fail "share $share of $shares holds no case"
fi

if [ "$part" = hosts ]; then
# zel-read the same on both, but for when each reading was taken.
untimed() { sed -E 's/ at [0-9]{4}-[0-9T:.-]+Z$//'; }
want=$(linux --xyz 18.05,7.22,95.05 -- "$LINUX_ZEL_READ" xyz --count 3 | untimed)
got=$(windows --xyz 18.05,7.22,95.05 -- "$WORK/host/zel-read.exe" xyz --count 3 | untimed)
[ "$got" = "$want" ] || fail "zel-read.exe xyz --count 3 gave
$got
where Linux gives
$want"

# The LoadLibrary host and the import-library host take a reading.
want=$(linux -- "$LINUX_HOST" 1 1)
for host in zel_host_loadlibrary zel_host_linked; do
  got=$(windows -- "$WORK/host/$host.exe" --reading | grep -v '^zel.dll ')
  [ "$got" = "$want" ] || fail "$host --reading gave
$got
where Linux gives
$want"
done

# The calibration loop: patches through the control channel, each read
# back, then an unplug and a plug while the loop goes on.
loop=$(windows -- "$WORK/host/zel_calibration_loop.exe" "$(winepath -w "$EMULATE_EXE")" || true)
[[ $loop == *"calibration loop: every patch read back"* ]] || fail "the calibration loop:
$loop"
# The control client outside a run: no channel.
status=$(env -u ZEL_EMULATE_CONTROL "$WINE" "$EMULATE_EXE" control plug </dev/null >/dev/null 2>&1; echo $?)
[ "$status" = 125 ] || fail "zel-emulate.exe control without a channel gave status $status"

# Programs where they stand, beside the real libusb-1.0.dll that Windows
# would load first: zel-emulate.exe makes the stand-in their first import,
# so they read the emulated instrument all the same.
want=$(linux -- "$LINUX_HOST" 1 1)
got=$(windows -- "$BIN/zel_host_program.exe" 1 1 || true)
[ "$got" = "$want" ] || fail "a host beside a real libusb-1.0.dll gave
$got
where Linux gives
$want"
want=$(linux --xyz 18.05,7.22,95.05 -- "$LINUX_ZEL_READ" xyz --count 3 | untimed)
got=$(windows --xyz 18.05,7.22,95.05 -- "$BIN/zel-read.exe" xyz --count 3 | untimed)
[ "$got" = "$want" ] || fail "zel-read.exe beside a real libusb-1.0.dll gave
$got
where Linux gives
$want"

# zel-read.exe list: the emulated instrument as Linux lists it (but for the
# device node Windows has not), then, after an unplug in a batch script,
# none.
want=$(linux --product-id 0x42 -- "$LINUX_ZEL_READ" list | sed 's|  /dev/bus/usb/[0-9/]*||')
printf '@echo off\r\n"%%~dp0zel-read.exe" list\r\n"%%1" control unplug\r\n"%%~dp0zel-read.exe" list\r\necho status %%errorlevel%%\r\n' \
  >"$WORK/host/list_unplugged.bat"
got=$("$WINE" "$EMULATE_EXE" --product-id 0x42 -- cmd /c "$(winepath -w "$WORK/host/list_unplugged.bat")" \
  "$(winepath -w "$EMULATE_EXE")" </dev/null 2>"$WORK/list-unplugged.txt" | tr -d '\r' || true)
[[ $want == "bus 001 address 002  product ID 0x0042  opens" ]] || fail "Linux lists the emulated instrument as: $want"
[ "$got" = "$want
ok
status 1" ] || fail "zel-read.exe list, before and after an unplug, gave
$got
where the first line should be
$want"
grep -Eq '^zel-read: no instrument attached \(no USB device with vendor ID 0x[0-9A-F]{4}\)' "$WORK/list-unplugged.txt" ||
  fail "zel-read.exe list after an unplug said: $(cat "$WORK/list-unplugged.txt")"

# Options set by hand that zel-emulate.exe would refuse: the stand-in fails
# the host's libusb_init, says why on stderr, and the host goes on to report
# ZEL_ERR_USB_INIT_FAILED. WINEPATH puts the stand-in's folder on the
# host's PATH, as zel-emulate.exe does.
standin_folder=$(winepath -w "$(dirname "$EMULATE_EXE")")
got=$(env -u ZEL_EMULATE_CONTROL ZEL_EMULATE_OPTIONS=--model=256 WINEPATH="$standin_folder" "$WINE" \
  "$WORK/host/zel_host_program.exe" 1 1 </dev/null 2>"$WORK/refused-options.txt" | tr -d '\r' || true)
[ "$got" = "error startup 0x00010011 flag 1" ] || fail "options the stand-in refuses gave
$got"
grep -q "libusb stand-in: ZEL_EMULATE_OPTIONS: --model wants a number from 0 to 255" "$WORK/refused-options.txt" ||
  fail "the stand-in did not say why: $(cat "$WORK/refused-options.txt")"

# zel-emulate.exe's help offers only what it does on Windows.
help=$("$WINE" "$EMULATE_EXE" --help </dev/null 2>/dev/null | tr -d '\r')
for word in "--scene FILE" "--display PROFILE" "show R G B" "rgb R,G,B"; do
  [[ $help == *"$word"* ]] || fail "zel-emulate.exe --help does not offer $word: $help"
done
for word in LD_PRELOAD UMOCKDEV_DIR "control socket" --log --capture --replay --control "-v,"; do
  [[ $help != *"$word"* ]] || fail "zel-emulate.exe --help speaks of $word"
done
# The instrument held by another program: no kernel driver to unbind.
busy=$("$WINE" "$EMULATE_EXE" --fault busy -- "$WORK/host/zel-read.exe" info </dev/null 2>&1 | tr -d '\r' || true)
[[ $busy == *"close the other program that has it open"* && $busy != *"kernel driver"* ]] ||
  fail "the busy hint on Windows: $busy"

# A wrong option is refused as on Linux, and so is one that only the Linux
# transport can honour.
for options in "--fault nonsense" "--log traffic.txt" "--capture session.pcap" "-v"; do
  read -ra words <<<"$options"
  status=$("$WINE" "$EMULATE_EXE" "${words[@]}" -- "$WORK/host/zel_host_program.exe" </dev/null >/dev/null 2>&1; echo $?)
  [ "$status" = 2 ] || fail "$options gave status $status"
done

fi

if [ "$part" = runs ]; then
emulator=$(winepath -w "$EMULATE_EXE")
# zel.dll loaded, read through and freed 50 times by one host: each reading
# is the instrument's, and nothing the stand-in left behind breaks a later
# round or the host's end.
want=$(linux --xyz 41.24,21.26,1.93 -- "$LINUX_HOST" 1 1 | sed -n 's/^xyz //p')
got=$(windows --xyz 41.24,21.26,1.93 -- "$WORK/host/zel_unload_loop.exe" "$(winepath -w "$WORK/host/zel.dll")" 50 || true)
[ "$got" = "loaded, read $want and unloaded zel.dll 50 times" ] || fail "zel.dll loaded and freed 50 times:
$got
where the reading is $want"

# A batch script of two host runs with a control line between them: one
# instrument for the whole run, whose channel outlives each host.
printf '@echo off\r\n"%%~dp0zel_host_program.exe" 1 1\r\n"%%1" control "xyz 18.05,7.22,95.05"\r\n"%%~dp0zel_host_program.exe" 1 1\r\n' \
  >"$WORK/host/two_hosts.bat"
want="$(linux --xyz 41.24,21.26,1.93 -- "$LINUX_HOST" 1 1)
ok
$(linux --xyz 18.05,7.22,95.05 -- "$LINUX_HOST" 1 1)"
got=$(windows --xyz 41.24,21.26,1.93 -- cmd /c "$(winepath -w "$WORK/host/two_hosts.bat")" "$emulator" || true)
[ "$got" = "$want" ] || fail "two hosts with a control line between them gave
$got
where Linux gives
$want"

# Aimed at the sRGB display: its white (D65 at 120 cd/m2), then, after
# `zel-emulate.exe show 1 0 0` in a batch script, its red, each as Linux
# reads them and as the display's profile has them, within the
# instrument's rounding (thousandths of a cd/m2).
printf '@echo off\r\n"%%~dp0zel_host_program.exe" 1 1\r\n"%%1" show 1 0 0\r\n"%%~dp0zel_host_program.exe" 1 1\r\n' \
  >"$WORK/host/shown_red.bat"
want="$(linux --display srgb -- "$LINUX_HOST" 1 1)
$(linux --display srgb --scene "$WORK/rgb-scene.txt" -- "$LINUX_HOST" 1 1)"
got=$(windows --display srgb -- cmd /c "$(winepath -w "$WORK/host/shown_red.bat")" "$emulator" || true)
[ "$got" = "$want" ] || fail "the sRGB display's white and red gave
$got
where Linux gives
$want"
# near "X Y Z" "WANT_X WANT_Y WANT_Z": readings in thousandths of a cd/m2,
# each within 0.1 % and 0.02 cd/m2 of what is wanted (in cd/m2).
near() {
  awk -v got="$1" -v want="$2" 'BEGIN {
    if (split(got, g, " ") != 3 || split(want, w, " ") != 3) exit 1
    for (i = 1; i <= 3; i++) { d = g[i] - w[i] * 1000; if (d < 0) d = -d; if (d > w[i] + 20) exit 1 }
  }'
}
white=$(sed -n '2s/^xyz //p' <<<"$got")
red=$(sed -n '5s/^xyz //p' <<<"$got")
near "$white" "114.05 120.0 130.68" || fail "the sRGB white read '$white'"
near "$red" "49.48 25.51 2.32" || fail "the sRGB red read '$red'"

# The display's graphics card through the control pipe: a grey, then the
# same grey through the curves that `calibration FILE` loads, then without
# them after `calibration off`, as on Linux.
printf 'CAL\n\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nRGB_I RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS 3\nBEGIN_DATA\n0 0 0 0\n0.5 0.3 0.35 0.6\n1 0.8 1 0.9\nEND_DATA\n' \
  >"$WORK/desk.cal"
printf '@echo off\r\n"%%1" show 0.3 0.3 0.3\r\n"%%~dp0zel_host_program.exe" 1 1\r\n"%%1" control "calibration %%~2"\r\n"%%~dp0zel_host_program.exe" 1 1\r\n"%%1" control "calibration off"\r\n"%%~dp0zel_host_program.exe" 1 1\r\n' \
  >"$WORK/host/calibrated_grey.bat"
# shellcheck disable=SC2016 # $1 to $3 are the inner shell's
want=$(linux --display srgb -- sh -c '"$1" show 0.3 0.3 0.3 && "$2" 1 1 && "$1" control "calibration $3" &&
  "$2" 1 1 && "$1" control "calibration off" && "$2" 1 1' sh "$LINUX_EMULATE" "$LINUX_HOST" "$WORK/desk.cal")
got=$(windows --display srgb -- cmd /c "$(winepath -w "$WORK/host/calibrated_grey.bat")" "$emulator" \
  "$(winepath -w "$WORK/desk.cal")" || true)
if [ "$got" != "$want" ] || [ "$(grep -c '^ok$' <<<"$want")" != 2 ]; then fail "a grey, calibrated and not, gave
$got
where Linux gives
$want"; fi

# Unplugged a second into a 3 s measurement: the reading fails at once with
# what Linux gives for a vanished device.
want=$(linux --measure-ms 3000 -- sh -c "'$LINUX_HOST' 1 1 & sleep 1; '$LINUX_EMULATE' control unplug >/dev/null; wait")
# The control client's own "ok" is not the host's.
got=$(windows --measure-ms 3000 -- "$WORK/host/zel_unplug_reading.exe" "$emulator" | grep -vx ok || true)
[[ $want == *"error xyz 0x"* ]] || fail "Linux gave no failed reading on an unplug: $want"
[ "$got" = "$want" ] || fail "an unplug during a measurement gave
$got
where Linux gives
$want"

# Hosts whose search order finds a real libusb-1.0.dll first: zel.dll
# loaded by full path from beside one, and one in the current folder. The
# stand-in loaded before the host ran serves them all the same.
want=$(linux -- "$LINUX_HOST" 1 1)
got=$(windows -- "$WORK/host/zel_host_loadlibrary.exe" --reading "$(winepath -w "$BIN/zel.dll")" | grep -v '^zel.dll ' || true)
[ "$got" = "$want" ] || fail "zel.dll by full path beside a real libusb-1.0.dll gave
$got
where Linux gives
$want"
got=$(cd "$BIN" && windows -- "$WORK/host/zel_host_loadlibrary.exe" --reading | grep -v '^zel.dll ' || true)
[ "$got" = "$want" ] || fail "a real libusb-1.0.dll in the current folder gave
$got
where Linux gives
$want"

# zel-emulate.exe terminated: its program and the program's child end too.
got=$("$WINE" "$WORK/host/zel_end_with_emulator.exe" "$emulator" </dev/null 2>/dev/null | tr -d '\r' || true)
[ "$got" = "the program and its child ended with zel-emulate.exe" ] || fail "terminating zel-emulate.exe: $got"

# zel-emulate.exe, the stand-in, the host and zel.dll in folders named in
# Japanese, outside any ANSI code page but Japan's.
japanese=$WORK/計測フォルダ
mkdir -p "$japanese/emulator" "$japanese/host"
cp "$EMULATE_EXE" "$(dirname "$EMULATE_EXE")/libusb-1.0.dll" "$japanese/emulator/"
cp "$BIN/zel.dll" "$BIN/zel_host_program.exe" "$japanese/host/"
want=$(linux --xyz 41.24,21.26,1.93 -- "$LINUX_HOST" 1 1)
got=$("$WINE" "$japanese/emulator/zel-emulate.exe" --xyz 41.24,21.26,1.93 -- \
  "$(winepath -w "$japanese/host/zel_host_program.exe")" 1 1 </dev/null 2>/dev/null | tr -d '\r' || true)
[ "$got" = "$want" ] || fail "folders named in Japanese gave
$got
where Linux gives
$want"
# The files that options name, in such a folder: a scene, and a display's
# profile (Wine's own sRGB profile) with a scene of rgb lines.
files=$WORK/エミュ
mkdir -p "$files"
cp "$WORK/scene.txt" "$WORK/rgb-scene.txt" "$files/"
cp "$WINEPREFIX/drive_c/windows/system32/spool/drivers/color/srgb color space profile.icm" "$files/display.icm"
for options in "--scene $files/scene.txt" "--display $files/display.icm --scene $files/rgb-scene.txt"; do
  read -ra words <<<"$options"
  windows_words=()
  for word in "${words[@]}"; do
    [[ $word == "$files"/* ]] && word=$(winepath -w "$word")
    windows_words+=("$word")
  done
  want=$(linux "${words[@]}" -- "$LINUX_HOST" 1 2)
  got=$(windows "${windows_words[@]}" -- "$WORK/host/zel_host_program.exe" 1 2 || true)
  [[ $want == *"xyz "* ]] || fail "$options: Linux gave no reading: $want"
  [ "$got" = "$want" ] || fail "$options, in a folder named in Japanese, gave
$got
where Linux gives
$want"
done
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
if [ "$part" = cases ]; then
  echo "emulated instrument on Windows, cases (share $share of $shares: $ran of $cases): as on Linux"
else
  echo "emulated instrument on Windows, $part: as on Linux"
fi
