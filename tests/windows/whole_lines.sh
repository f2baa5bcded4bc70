#!/usr/bin/env bash
# zel-read.exe writes whole lines, not a byte a write: on the NUL device
# (a character device, which the C runtime leaves unbuffered as it does a
# console) Wine's file trace must show no write of one byte; on a pipe
# that keeps each write apart, each must end a line.
# Environment: WINE, BIN (the Windows build's bin/), WORK.
set -euo pipefail
rm -rf "$WORK"
mkdir -p "$WORK"
failures=0
# The arguments of each case; the help is longer than the C runtime's
# text-mode chunk (2 KiB), which cuts it at no line, so it goes on NUL only.
for case in "--help" "info" "--csv info"; do
  read -ra words <<<"$case"
  WINEDEBUG=-all,trace+file "$WINE" "$BIN/zel_line_writes.exe" --nul "$BIN/zel-read.exe" "${words[@]}" \
    </dev/null >"$WORK/nul.txt" 2>"$WORK/trace.txt" || true
  grep -q "ran on NUL" "$WORK/nul.txt" || { echo "FAILED: $case on NUL: $(cat "$WORK/nul.txt")"; failures=$((failures + 1)); }
  bytes=$(grep -c 'NtWriteFile.*,0x00000001,(nil),(nil))' "$WORK/trace.txt" || true)
  # One write is zel_line_writes' own line: zel-read.exe must have written.
  writes=$(grep -c 'NtWriteFile (' "$WORK/trace.txt" || true)
  [ "$writes" -gt 1 ] || { echo "FAILED: zel-read.exe $case wrote nothing to NUL"; failures=$((failures + 1)); }
  [ "$bytes" = 0 ] || { echo "FAILED: zel-read.exe $case wrote $bytes single bytes to NUL"; failures=$((failures + 1)); }
  [ "$case" = --help ] && continue
  piped=$("$WINE" "$BIN/zel_line_writes.exe" "$BIN/zel-read.exe" "${words[@]}" </dev/null 2>&1 | tr -d '\r' || true)
  [[ $piped == *"writes, each ending a line" ]] || { echo "FAILED: zel-read.exe $case on a pipe: $piped"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "zel-read.exe wrote whole lines"
