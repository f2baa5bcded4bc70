#!/usr/bin/env bash
# scripts/wine-start-retry runs a program under a stand-in wine once, and a
# second time only when the stand-in fails as Wine fails to start a
# program; a program that ran and failed is not run again. Each case: the
# stand-in's behaviour on the first and on a later call, then the exit
# status and the number of calls wanted. Needs SOURCE_DIR and WORK.
set -euo pipefail

rm -rf "$WORK"
mkdir -p "$WORK"
export WORK ZEL_REAL_WINE=$WORK/wine
wrapper=$SOURCE_DIR/scripts/wine-start-retry

# A stand-in wine: behaviour BEHAVIOUR_1 on its first call, BEHAVIOUR_2 on
# every later one; each call is counted in $WORK/calls.
cat >"$WORK/wine" <<'STANDIN'
#!/usr/bin/env bash
echo "$*" >>"$WORK/calls"
calls=$(wc -l <"$WORK/calls")
behaviour=$BEHAVIOUR_2
[ "$calls" -eq 1 ] && behaviour=$BEHAVIOUR_1
case $behaviour in
  passes) echo "[  PASSED  ] 3 tests."; echo "a note" >&2; exit 0 ;;
  fails) echo "[  FAILED  ] 1 test"; echo "wine: this line is the test's own" ; exit 1 ;;
  exits-3) exit 3 ;;
  no-kernel32) echo "wine: could not load kernel32.dll, status c0000135" >&2; exit 53 ;;
  shell-execute) echo "Application could not be started, or no application associated with the specified file." >&2
                 echo "ShellExecuteEx failed: Internal error." >&2; exit 1 ;;
  client-error) echo "wine client error:0: write: Bad file descriptor" >&2; exit 1 ;;
esac
STANDIN
chmod +x "$WORK/wine"

# first call | later calls | exit status wanted | calls wanted
cases="
passes        passes  0  1
fails         passes  1  1
exits-3       passes  3  1
no-kernel32   passes  0  2
shell-execute passes  0  2
client-error  passes  0  2
no-kernel32   fails   1  2
no-kernel32   no-kernel32 53 2
"
failures=0
while read -r first later want_status want_calls; do
  [ -n "$first" ] || continue
  rm -f "$WORK/calls"
  status=0
  BEHAVIOUR_1=$first BEHAVIOUR_2=$later "$wrapper" program.exe --gtest_list_tests >"$WORK/out" 2>"$WORK/err" || status=$?
  calls=$(wc -l <"$WORK/calls")
  if [ "$status" -ne "$want_status" ] || [ "$calls" -ne "$want_calls" ]; then
    echo "FAIL: $first then $later: exit $status after $calls calls, wanted exit $want_status after $want_calls"
    failures=$((failures + 1))
  fi
  # The program's arguments reach wine unchanged.
  if [ "$(sort -u "$WORK/calls")" != "program.exe --gtest_list_tests" ]; then
    echo "FAIL: $first then $later: wine was called as: $(cat "$WORK/calls")"
    failures=$((failures + 1))
  fi
done <<<"$cases"

# What the program printed reaches the caller on the same streams.
rm -f "$WORK/calls"
BEHAVIOUR_1=passes BEHAVIOUR_2=passes "$wrapper" x.exe >"$WORK/out" 2>"$WORK/err"
if [ "$(cat "$WORK/out")" != "[  PASSED  ] 3 tests." ] || [ "$(cat "$WORK/err")" != "a note" ]; then
  echo "FAIL: the program's output changed: stdout '$(cat "$WORK/out")', stderr '$(cat "$WORK/err")'"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || exit 1
echo "only a failed start of Wine was tried again"
