#!/usr/bin/env bash
# zel-read.exe's display commands under Wine, held to the Linux build's
# zel-read: every file in a folder named in Japanese, outside any ANSI code
# page but Japan's. chart with a seed writes the same bytes; patches on
# zel-emulate.exe's sRGB display, shown by `zel-emulate.exe show`, the same
# .ti3; profile, ccmx and verify from it the same profile (but for the time
# LittleCMS stamps in its header, and the ID over it), correction matrix,
# texts and picture (verify's against a .cal's targets too); --ccmx the
# same reading; Ctrl-C keeps what was
# measured and --resume completes it; and a show command that fails stops
# the run with its status and message. chart, profile, ccmx and
# verify run from a folder without zel.dll and libusb-1.0.dll.
# Environment: WINE, EMULATE_EXE, BIN (the Windows build's bin/),
# LINUX_EMULATE, LINUX_ZEL_READ, WORK.
#   display.sh files   chart, patches, profile, ccmx, verify and --ccmx
#   display.sh runs    Ctrl-C and --resume, show commands that fail
# (two parts, so that CTest runs them side by side).
set -euo pipefail
part=${1:-}
case $part in
  files | runs) ;;
  *)
    echo "usage: display.sh files | runs" >&2
    exit 2
    ;;
esac
WORK=$WORK/$part
rm -rf "$WORK"
linux_dir=$WORK/linux
japanese=$WORK/表示の測定
mkdir -p "$linux_dir" "$japanese" "$WORK/alone" "$WORK/host"
cp "$BIN/zel-read.exe" "$WORK/alone/"
# Without the real libusb-1.0.dll, which would win over the stand-in.
cp "$BIN/zel-read.exe" "$BIN/zel.dll" "$WORK/host/"
windows_dir=$(winepath -w "$japanese")

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Standard output (standard error too, for the runs that fail, where it
# holds what they say: Wine may add a line of its own there on a busy
# machine), with Windows' line ends and folder names turned into Linux's,
# so that the two runs' texts compare.
windows() {
  local output status=0
  output=$("$WINE" "$@" </dev/null 2>/dev/null) || status=$?
  as_linux "$output"
  return "$status"
}
windows_failing() {
  local output status=0
  output=$("$WINE" "$@" </dev/null 2>&1) || status=$?
  as_linux "$output"
  return "$status"
}
as_linux() {
  local text=${1//$'\r'/}
  text=${text//"$windows_dir\\"/"$linux_dir/"}
  printf '%s\n' "$text"
}
linux() {
  local text=${1//$'\r'/}
  text=${text//"$windows_dir\\"/"$linux_dir/"}
  printf '%s\n' "$text"
}
linux() { "$@" </dev/null 2>/dev/null; }
linux_failing() { "$@" </dev/null 2>&1; }
alone() { windows "$WORK/alone/zel-read.exe" "$@"; }
in_both() { [ "$1" = "$2" ] || fail "$3 gave on Windows
$1
where Linux gives
$2"; }

# A dozen patches: ramps of 3 steps and 3 more from the seed.
chart=(chart --patches 12 --greys 3 --seed 29)
linux "$LINUX_ZEL_READ" "${chart[@]}" -o "$linux_dir/chart.ti1" >"$linux_dir/chart.txt"
if [ "$part" = files ]; then
  got=$(alone "${chart[@]}" -o "$windows_dir\\chart.ti1") || fail "chart: status $?"
  in_both "$got" "$(cat "$linux_dir/chart.txt")" "chart"
  cmp -s "$japanese/chart.ti1" "$linux_dir/chart.ti1" || fail "chart: the .ti1 files differ"
else
  cp "$linux_dir/chart.ti1" "$japanese/chart.ti1"
fi

# Averaged readings after a short settling time, each patch shown first.
patches=(--settle 10 --average 2)
emulated=(--display srgb --measure-ms 20)
want=$(linux "$LINUX_EMULATE" "${emulated[@]}" -- "$LINUX_ZEL_READ" patches "$linux_dir/chart.ti1" \
  -o "$linux_dir/measured.ti3" "${patches[@]}" --show-command "$LINUX_EMULATE show")
grep -q '^ 12	' "$linux_dir/measured.ti3" || fail "patches: Linux measured no 12 patches: $want"

if [ "$part" = files ]; then
got=$(windows "$EMULATE_EXE" "${emulated[@]}" -- "$WORK/host/zel-read.exe" patches "$windows_dir\\chart.ti1" \
  -o "$windows_dir\\measured.ti3" "${patches[@]}" --show-command "zel-emulate.exe show") ||
  fail "patches: status $?"
in_both "$got" "$want" "patches"
cmp -s "$japanese/measured.ti3" "$linux_dir/measured.ti3" || fail "patches: the .ti3 files differ:
$(diff "$japanese/measured.ti3" "$linux_dir/measured.ti3")"
! compgen -G "$japanese/measured.ti3.tmp*" >/dev/null || fail "patches left a temporary file beside measured.ti3"

# A reference instrument's measurement of the same chart, made here from
# the Linux one: its XYZ through a fixed matrix.
awk 'BEGIN { OFS = "\t" }
  /^END_DATA$/ { data = 0 }
  data { x = $5; y = $6; z = $7
         $5 = sprintf("%.6f", 1.02 * x + 0.01 * y); $6 = sprintf("%.6f", 0.99 * y + 0.005 * z)
         $7 = sprintf("%.6f", 0.01 * x + 1.03 * z); $1 = " " $1 }
  { print }
  /^BEGIN_DATA$/ { data = 1 }' "$linux_dir/measured.ti3" >"$linux_dir/reference.ti3"
cp "$linux_dir/reference.ti3" "$japanese/reference.ti3"

# profile: the ICC bytes but for what LittleCMS stamps in the header: the
# date and time (bytes 24 to 35), the primary platform (40 to 43: Microsoft
# where LittleCMS was built for Windows, Apple elsewhere) and the profile
# ID over them (84 to 99).
want=$(linux "$LINUX_ZEL_READ" profile "$linux_dir/measured.ti3" -o "$linux_dir/display.icc")
got=$(alone profile "$windows_dir\\measured.ti3" -o "$windows_dir\\display.icc") || fail "profile: status $?"
in_both "$got" "$want" "profile"
undated() { od -An -v -tx1 "$1" | tr -s ' \n' '\n\n' | sed '/^$/d' | sed -e '25,36d' -e '41,44d' -e '85,100d'; }
[ -s "$linux_dir/display.icc" ] && [ "$(undated "$japanese/display.icc")" = "$(undated "$linux_dir/display.icc")" ] ||
  fail "profile: the ICC files differ beyond the date and the ID"

want=$(linux "$LINUX_ZEL_READ" ccmx "$linux_dir/reference.ti3" "$linux_dir/measured.ti3" -o "$linux_dir/c.ccmx" \
  --description sRGB)
got=$(alone ccmx "$windows_dir\\reference.ti3" "$windows_dir\\measured.ti3" -o "$windows_dir\\c.ccmx" \
  --description sRGB) || fail "ccmx: status $?"
in_both "$got" "$want" "ccmx"
cmp -s "$japanese/c.ccmx" "$linux_dir/c.ccmx" || fail "ccmx: the .ccmx files differ"

want=$(linux "$LINUX_ZEL_READ" verify "$linux_dir/measured.ti3" --profile "$linux_dir/display.icc" \
  -o "$linux_dir/report.svg")
got=$(alone verify "$windows_dir\\measured.ti3" --profile "$windows_dir\\display.icc" \
  -o "$windows_dir\\report.svg") || fail "verify: status $?"
in_both "$got" "$want" "verify"
[[ $want == *"Delta E 2000: average"* ]] || fail "verify: Linux gave no report: $want"
in_both "$(as_linux "$(cat "$japanese/report.svg")")" "$(cat "$linux_dir/report.svg")" "verify's picture"

# verify against the targets a .cal in the folder records: the same text
# and picture.
printf '%s\n' CAL '' 'TARGET_WHITE "D65"' 'TARGET_TONE_CURVE "bt1886"' 'TARGET_LUMINANCE "100"' \
  'NUMBER_OF_FIELDS 4' BEGIN_DATA_FORMAT 'RGB_I RGB_R RGB_G RGB_B' END_DATA_FORMAT 'NUMBER_OF_SETS 2' BEGIN_DATA \
  '0 0 0 0' '1 1 1 1' END_DATA | tee "$japanese/desk.cal" >"$linux_dir/desk.cal"
want=$(linux "$LINUX_ZEL_READ" verify "$linux_dir/measured.ti3" --calibration "$linux_dir/desk.cal" \
  -o "$linux_dir/calibration.svg")
got=$(alone verify "$windows_dir\\measured.ti3" --calibration "$windows_dir\\desk.cal" \
  -o "$windows_dir\\calibration.svg") || fail "verify --calibration: status $?"
in_both "$got" "$want" "verify --calibration"
[[ $want == *"Worst from 10 % up: grey balance"* ]] || fail "verify --calibration: Linux gave no report: $want"
in_both "$(as_linux "$(cat "$japanese/calibration.svg")")" "$(cat "$linux_dir/calibration.svg")" \
  "verify --calibration's picture"

# --ccmx: a reading through the correction, the same on both.
untimed() { sed -E 's/ at [0-9]{4}-[0-9T:.-]+Z$//'; }
want=$(linux "$LINUX_EMULATE" --xyz 41.24,21.26,1.93 -- "$LINUX_ZEL_READ" xyz --ccmx "$linux_dir/c.ccmx" | untimed)
got=$(windows "$EMULATE_EXE" --xyz 41.24,21.26,1.93 -- "$WORK/host/zel-read.exe" xyz --ccmx "$windows_dir\\c.ccmx" |
  untimed) || fail "xyz --ccmx: status $?"
in_both "$got" "$want" "xyz --ccmx"
fi

if [ "$part" = runs ]; then

# Ctrl-C once the first patch is in the journal, on a console of its own
# (interrupt_after.c): the run ends with status 130 and keeps what it
# measured in the file, and --resume measures the rest, to the file an
# uninterrupted run writes. The patches take 1 s each, so that Ctrl-C
# comes long before the last.
status=0
got=$(windows_failing "$EMULATE_EXE" --display srgb --measure-ms 500 -- "$BIN/zel_interrupt_after.exe" \
  "$windows_dir\\interrupted.ti3.journal" "$(winepath -w "$WORK/host/zel-read.exe")" patches "$windows_dir\\chart.ti1" \
  -o "$windows_dir\\interrupted.ti3" "${patches[@]}" --show-command "zel-emulate.exe show") || status=$?
[ "$status" = 130 ] && [[ $got == *"interrupted after "*" of 12 patches; $linux_dir/interrupted.ti3 keeps them"* ]] ||
  fail "Ctrl-C gave status $status: $got"
grep -q '^MEASUREMENT_STATE	"PARTIAL"' "$japanese/interrupted.ti3" || fail "Ctrl-C left no partial measurement"
[ ! -e "$japanese/interrupted.ti3.journal" ] || fail "Ctrl-C left the journal beside the partial measurement"
got=$(windows "$EMULATE_EXE" "${emulated[@]}" -- "$WORK/host/zel-read.exe" patches "$windows_dir\\chart.ti1" \
  -o "$windows_dir\\interrupted.ti3" "${patches[@]}" --show-command "zel-emulate.exe show" --resume) ||
  fail "--resume: status $?"
cmp -s "$japanese/interrupted.ti3" "$linux_dir/measured.ti3" || fail "--resume: the .ti3 is not the uninterrupted one:
$(diff "$japanese/interrupted.ti3" "$linux_dir/measured.ti3")"

# A show command that fails: the run stops before the first patch, with
# the program's status and what it said. Extra words make zel-emulate show
# refuse.
status=0
want=$(linux_failing "$LINUX_EMULATE" "${emulated[@]}" -- "$LINUX_ZEL_READ" patches "$linux_dir/chart.ti1" \
  -o "$linux_dir/failed.ti3" --settle 0 --show-command "$LINUX_EMULATE show 1") || status=$?
[ "$status" = 1 ] || fail "a failing show command on Linux gave status $status"
status=0
got=$(windows_failing "$EMULATE_EXE" "${emulated[@]}" -- "$WORK/host/zel-read.exe" patches "$windows_dir\\chart.ti1" \
  -o "$windows_dir\\failed.ti3" --settle 0 --show-command "zel-emulate.exe show 1") || status=$?
[ "$status" = 1 ] || fail "a failing show command gave status $status"
in_both "$got" "${want//"$LINUX_EMULATE"/zel-emulate.exe}" "a failing show command"
[[ $got == *"exited with status 2:"*"wants R G B"* ]] || fail "a failing show command said: $got"
[ ! -e "$japanese/failed.ti3" ] || fail "a failing show command left failed.ti3"
# One that cannot be run at all says so, in the system's words.
status=0
got=$(windows_failing "$EMULATE_EXE" "${emulated[@]}" -- "$WORK/host/zel-read.exe" patches "$windows_dir\\chart.ti1" \
  -o "$windows_dir\\failed.ti3" --show-command "no-such-program.exe --flag") || status=$?
[ "$status" = 1 ] && [[ $got == *"showing patch 1 (RGB 100 100 100): cannot run no-such-program.exe: "?* ]] ||
  fail "a show command that cannot run gave status $status: $got"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "zel-read.exe's display commands ($part), in a folder named in Japanese: as on Linux"
