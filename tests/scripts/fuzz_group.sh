#!/usr/bin/env bash
# scripts/test leaves no part of its background fuzzing run behind, whether
# a later step fails or the run is interrupted with Ctrl-C. Runs a copy of
# scripts/test in a scratch tree whose other steps are stand-ins: the
# stand-in scripts/fuzz starts a child process, as scripts/fuzz starts the
# fuzzer, and the stand-in scripts/windows waits for that child and then
# fails (or waits to be interrupted).
#   fuzz_group.sh step-fails|interrupted      (SOURCE_DIR and WORK set)
set -euo pipefail

case=$1
tree=$WORK/$case
rm -rf "$tree"
mkdir -p "$tree/scripts" "$tree/bin" "$tree/state"
cp "$SOURCE_DIR/scripts/test" "$tree/scripts/test"

stand_in() {
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$tree/$1"
  chmod +x "$tree/$1"
}
stand_in scripts/bootstrap 'exit 0'
stand_in bin/cmake 'exit 0'
stand_in bin/ctest 'exit 0'
stand_in scripts/fuzz "nice >'$tree/state/fuzz-niceness'
cat /proc/self/autogroup >'$tree/state/fuzz-autogroup' 2>/dev/null || true
sleep 600 &
echo \$! >'$tree/state/fuzzer.pid'
wait"
windows_wait="for _ in \$(seq 600); do [ -s '$tree/state/fuzzer.pid' ] && break; sleep 0.1; done
touch '$tree/state/windows-started'"
case $case in
  # It fails once this test has seen the fuzzer running beside it.
  step-fails) stand_in scripts/windows "$windows_wait
for _ in \$(seq 600); do [ -e '$tree/state/checked' ] && break; sleep 0.1; done
exit 1" ;;
  interrupted) stand_in scripts/windows "$windows_wait
sleep 600" ;;
  *)
    echo "unknown case $case" >&2
    exit 2
    ;;
esac

fuzzer=
cleanup() {
  # Whatever the outcome, this test leaves nothing running either.
  if [ -n "$fuzzer" ]; then kill "$fuzzer" 2>/dev/null || true; fi
  if [ -n "${run:-}" ]; then kill -- -"$run" 2>/dev/null || true; fi
}
trap cleanup EXIT
trap 'exit 143' TERM

# scripts/test in a process group of its own, as a terminal runs it (job
# control on, so that it does not start with SIGINT ignored, as a plain
# background job would).
set -m
PATH=$tree/bin:$PATH "$tree/scripts/test" >"$tree/test.log" 2>&1 &
run=$!
set +m
for _ in $(seq 600); do
  [ -e "$tree/state/windows-started" ] && break
  sleep 0.1
done
[ -e "$tree/state/windows-started" ] || {
  cat "$tree/test.log"
  echo "FAIL: the stand-in scripts/windows never ran" >&2
  exit 1
}
fuzzer=$(cat "$tree/state/fuzzer.pid")
kill -0 "$fuzzer" || {
  echo "FAIL: the stand-in fuzzer was not running beside scripts/windows" >&2
  exit 1
}
# It runs at the lowest priority, so that on a small machine it takes only
# what the other parts leave over.
niceness=$(cat "$tree/state/fuzz-niceness")
[ "$niceness" = 19 ] || {
  echo "FAIL: the fuzzing run's niceness is $niceness, not 19" >&2
  exit 1
}
# Where the kernel schedules each session as a group, that group's too: a
# niceness counts only inside its group.
if [ -s "$tree/state/fuzz-autogroup" ]; then
  grep -q ' nice 19$' "$tree/state/fuzz-autogroup" || {
    echo "FAIL: the fuzzing run's scheduling group is $(cat "$tree/state/fuzz-autogroup"), not at nice 19" >&2
    exit 1
  }
fi
touch "$tree/state/checked"
if [ "$case" = interrupted ]; then
  # Ctrl-C: SIGINT to the terminal's foreground group.
  kill -INT -- -"$run"
fi
status=0
wait "$run" || status=$?
[ "$status" -ne 0 ] || {
  cat "$tree/test.log"
  echo "FAIL: scripts/test succeeded although a step failed" >&2
  exit 1
}
# The run has ended; its fuzzing run must have ended with it.
for _ in $(seq 100); do
  kill -0 "$fuzzer" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$fuzzer" 2>/dev/null; then
  echo "FAIL: scripts/test exited ($status) and left the fuzzer (PID $fuzzer) running" >&2
  exit 1
fi
echo "scripts/test exited ($status) and stopped its fuzzing run"
