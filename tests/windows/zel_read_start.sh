#!/usr/bin/env bash
# zel-read.exe starts without zel.dll and libusb-1.0.dll for what needs no
# instrument, says why an instrument command cannot load them, and names
# the zel.dll it loaded (zel_read_start_cases.txt).
# Environment: WINE, BIN (the Windows build's bin/), WORK.
set -euo pipefail
here=$(dirname "$0")
rm -rf "$WORK"
mkdir -p "$WORK/alone" "$WORK/no-libusb" "$WORK/planted" "$WORK/current"
cp "$BIN/zel-read.exe" "$WORK/alone/"
cp "$BIN/zel-read.exe" "$WORK/planted/"
cp "$BIN/zel.dll" "$BIN/libusb-1.0.dll" "$WORK/current/"
cp "$BIN/zel-read.exe" "$BIN/zel.dll" "$WORK/no-libusb/"
printf 'timestamp,X,Y,Z\r\n2026-12-25T18:37:29.112Z,95.043,99.999,108.888\r\n' >"$WORK/log.csv"
log=$(winepath -w "$WORK/log.csv")
picture=$(winepath -w "$WORK/picture.svg")

failures=0
cases=0
while IFS='|' read -r folder status pattern arguments; do
  [[ $folder =~ ^[[:space:]]*# || -z ${folder// /} ]] && continue
  cases=$((cases + 1))
  folder=${folder// /}
  status=${status// /}
  pattern=${pattern# }
  pattern=${pattern% }
  [ "$folder" = bin ] && program=$BIN/zel-read.exe || program=$WORK/$folder/zel-read.exe
  read -ra words <<<"${arguments//LOG/$log}"
  words=("${words[@]//PICTURE/$picture}")
  got_status=0
  # The current folder: the one with a zel.dll for `planted`.
  [ "$folder" = planted ] && current=$WORK/current || current=$WORK
  output=$(cd "$current" && "$WINE" "$program" "${words[@]}" </dev/null 2>&1 | tr -d '\r') || got_status=$?
  if [ "$got_status" != "$status" ] || { [ -n "$pattern" ] && ! grep -Eq -- "$pattern" <<<"$output"; }; then
    echo "FAILED: $folder: zel-read.exe $arguments gave status $got_status (not $status) or no line matching $pattern:"
    echo "$output"
    failures=$((failures + 1))
  fi
done <"$here/zel_read_start_cases.txt"
grep -q '<svg' "$WORK/picture.svg" 2>/dev/null || { echo "FAILED: plot drew no picture"; failures=$((failures + 1)); }
[ "$cases" -gt 5 ] || { echo "only $cases cases read"; exit 1; }
[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "zel-read.exe started as it should in all $cases cases"
