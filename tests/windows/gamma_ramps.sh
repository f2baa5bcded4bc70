#!/usr/bin/env bash
# zel-read.exe's calibration commands under Wine on a real X server of their
# own (tests/x11/with-xorg-dummy runs this with DISPLAY set to it). Wine's
# X11 driver hands SetDeviceGammaRamp to the server's XF86VidMode gamma
# ramp, which tests/x11/x_ramps.py reads back from the server: load puts
# the .cal's curves there (to within the server's step of 1/255), show
# reports what the server holds, a file without curves is refused with the
# ramp kept, and clear makes it linear again.
# Environment: WINE, BIN (the Windows build's bin/), WORK, X_RAMPS (the
# reader).
set -euo pipefail
if ! command -v python3 >/dev/null; then
  echo "skipped: no python3 to read the X server's ramps"
  exit 77
fi
rm -rf "$WORK"
mkdir -p "$WORK"
# A prefix of the test's own, so that its wineserver and desktop talk to
# this X server and no other.
export WINEPREFIX=$WORK/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
unset WINEPATH
finish() { wineserver -k >/dev/null 2>&1 || true; }
trap finish EXIT
wineboot --init >/dev/null 2>&1 || {
  echo "FAILED: Wine could not make a prefix in $WINEPREFIX"
  exit 1
}
wineserver -w
"$WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true

# Wine's X11 driver of the program's architecture loads libXxf86vm of that
# architecture when it starts; without it there is no ramp to set.
# Without it, show must say that no ramp could be read rather than show
# nothing as a success.
trace=$(WINEDEBUG=+xvidmode "$WINE" "$BIN/zel-read.exe" calibration show </dev/null 2>&1 >/dev/null || true)
if [[ $trace == *"XVidMode disabled"* ]]; then
  status=0
  said=$("$WINE" "$BIN/zel-read.exe" calibration show </dev/null 2>&1 | tr -d '\r') || status=$?
  if [ "$status" = 0 ] || [[ $said != *"gives no ramp"* ]]; then
    echo "FAILED: calibration show without a ramp to read exited $status and said: $said"
    exit 1
  fi
  echo "skipped: this Wine's X11 driver has no XF86VidMode (it found no libXxf86vm.so.1 of the program's" \
    "architecture; Debian: libxxf86vm1:i386 for 32-bit programs), so SetDeviceGammaRamp fails;" \
    "calibration show said: $said"
  exit 77
fi

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
held() { python3 "$X_RAMPS" | sed -n 's/^vidmode [0-9]* //p'; }
zel_read() { "$WINE" "$BIN/zel-read.exe" "$@" </dev/null 2>&1 | tr -d '\r'; }

# Curves of 256 entries a channel, each bent its own way.
python3 - "$WORK/desk.cal" <<'PY'
import sys
rows = "".join(f"{i / 255:.10g} {0.95 * (i / 255) ** 1.1:.10g} {0.9 * i / 255:.10g} {0.85 * (i / 255) ** 0.9:.10g}\n"
               for i in range(256))
open(sys.argv[1], "w").write("CAL\n\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nRGB_I RGB_R RGB_G RGB_B\n"
                             "END_DATA_FORMAT\nNUMBER_OF_SETS 256\nBEGIN_DATA\n" + rows + "END_DATA\n")
PY
printf 'CTI1\n\nNUMBER_OF_FIELDS 1\nBEGIN_DATA_FORMAT\nRGB_R\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1\nEND_DATA\n' \
  >"$WORK/chart.ti1"
[ -n "$(held)" ] || {
  echo "skipped: the X server has no XF86VidMode gamma ramp"
  exit 77
}

# Every entry of the ramp the server holds against the curves (`linear`:
# a straight ramp), within one step of 1/255 (the dummy driver keeps 8
# bits); says the worst.
check_ramp() {
  python3 - "$1" "$2" <<'PY'
import sys
want, text = sys.argv[1], sys.argv[2].split()
curves = [lambda v: v] * 3 if want == "linear" else [lambda v: 0.95 * v ** 1.1, lambda v: 0.9 * v, lambda v: 0.85 * v ** 0.9]
entries = [tuple(int(x) for x in e.split(",")) for e in text]
if len(entries) != 256:
    sys.exit(f"{len(entries)} entries, not 256")
worst = max(abs(e[c] - 65535 * curves[c](i / 255)) for i, e in enumerate(entries) for c in range(3))
print(f"{want}: worst {worst:.1f} of 65535 from the curves")
sys.exit(0 if worst <= 257 else f"{want}: an entry is {worst:.1f} of 65535 from the curves")
PY
}

desk=$(winepath -w "$WORK/desk.cal")
said=$(zel_read calibration load "$desk") || fail "calibration load $desk: $said"
[[ $said == *"loaded $desk"* ]] || fail "calibration load said: $said"
loaded=$(held)
check_ramp curves "$loaded" || fail "the X server's ramp after calibration load"

# show: the five shares of each channel, as the server holds them.
shown=$(zel_read calibration show) || fail "calibration show: $shown"
python3 - "$loaded" "$shown" <<'PY' || fail "calibration show does not say what the server holds: $shown"
import sys
entries = [tuple(int(x) for x in e.split(",")) for e in sys.argv[1].split()]
for c, name in enumerate(["red", "green", "blue"]):
    at = [100.0 * entries[round(s * 255)][c] / 65535 for s in (0, 0.25, 0.5, 0.75, 1)]
    line = (f"  {name:<5} 256 entries: {at[0]:.1f} % at 0, {at[1]:.1f} % at 25 %, {at[2]:.1f} % at 50 %, "
            f"{at[3]:.1f} % at 75 %, {at[4]:.1f} % at full")
    if line not in sys.argv[2].splitlines():
        sys.exit(f"no line {line!r}")
PY

chart=$(winepath -w "$WORK/chart.ti1")
if said=$(zel_read calibration load "$chart"); then fail "a chart was loaded as a calibration: $said"; fi
[ "$(held)" = "$loaded" ] || fail "a refused file changed the X server's ramp"

said=$(zel_read calibration clear) || fail "calibration clear: $said"
[[ $said == *"cleared (a linear ramp)"* ]] || fail "calibration clear said: $said"
check_ramp linear "$(held)" || fail "the X server's ramp after calibration clear"

# For the record: the output's CRTC ramp through XRandR, which this
# server keeps apart from the XF86VidMode one.
python3 "$X_RAMPS" | sed -n 's/^randr \([^ ]*\) \([0-9]*\) .* \([0-9,]*\)$/XRandR: \1 holds \2 entries, the last \3/p'

[ "$failures" -eq 0 ] || {
  echo "$failures failed"
  exit 1
}
echo "zel-read.exe's calibration load, show and clear reached the X server's ramp"
