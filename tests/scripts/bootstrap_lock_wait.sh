#!/usr/bin/env bash
# scripts/bootstrap waits for a package manager that holds the lock, up to
# BOOTSTRAP_LOCK_TIMEOUT seconds, and says so; any other failure of apt-get
# ends it at once. Stand-ins for apt-get, dpkg-query, dpkg, sudo and locale
# in a scratch folder: apt-get refuses as apt does (its own message) while
# $WORK/held exists. Needs SOURCE_DIR and WORK.
set -euo pipefail

rm -rf "$WORK"
mkdir -p "$WORK/bin"
export WORK

standin() {
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$WORK/bin/$1"
  chmod +x "$WORK/bin/$1"
}
# Every package is missing, so that bootstrap calls apt-get.
standin dpkg-query 'exit 1'
standin dpkg 'exit 0'
standin sudo 'exec "$@"'
standin locale 'echo de_DE.utf8'
standin apt-get '
echo "$*" >>"$WORK/calls"
if [ -e "$WORK/held" ]; then
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (unattended-upgr)" >&2
  echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
  exit 100
fi
if [ -e "$WORK/broken" ]; then
  echo "E: Unable to locate package nothing-like-it" >&2
  exit 100
fi
exit 0'

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
run_bootstrap() {
  rm -f "$WORK/calls"
  status=0
  PATH="$WORK/bin:$PATH" "$SOURCE_DIR/scripts/bootstrap" >"$WORK/out" 2>"$WORK/err" || status=$?
  calls=$(wc -l <"$WORK/calls")
}

# Held for 3 s: bootstrap says it waits, then updates and installs.
touch "$WORK/held"
(sleep 3 && rm -f "$WORK/held") &
BOOTSTRAP_LOCK_TIMEOUT=60 run_bootstrap
wait
[ "$status" -eq 0 ] || fail "lock let go after 3 s: exit $status: $(cat "$WORK/err")"
grep -q 'another package manager holds the lock; waiting for it, up to 60 s' "$WORK/err" ||
  fail "lock let go after 3 s: nothing said of the wait: $(cat "$WORK/err")"
[ "$(grep -c '^update' "$WORK/calls")" -ge 2 ] || fail "apt-get update was not tried again: $(cat "$WORK/calls")"
grep -q '^install -y' "$WORK/calls" || fail "nothing installed after the wait: $(cat "$WORK/calls")"
! grep -q 'Could not get lock' "$WORK/err" || fail "apt's refusals shown while waiting: $(cat "$WORK/err")"

# Held throughout: bootstrap gives up after its time-out with apt's reason.
touch "$WORK/held"
BOOTSTRAP_LOCK_TIMEOUT=3 run_bootstrap
rm -f "$WORK/held"
[ "$status" -eq 100 ] || fail "lock held throughout: exit $status, wanted apt-get's 100"
grep -q 'Could not get lock' "$WORK/err" || fail "lock held throughout: apt's reason not shown: $(cat "$WORK/err")"
grep -q 'gave up waiting for the lock after 3 s' "$WORK/err" || fail "lock held throughout: $(cat "$WORK/err")"
grep -q '^install' "$WORK/calls" && fail "installed although the update never ran"

# Another fault: no waiting, no second try.
touch "$WORK/broken"
BOOTSTRAP_LOCK_TIMEOUT=60 run_bootstrap
rm -f "$WORK/broken"
[ "$status" -eq 100 ] || fail "another fault: exit $status, wanted 100"
[ "$calls" -eq 1 ] || fail "another fault: apt-get called $calls times: $(cat "$WORK/calls")"
grep -q 'waiting' "$WORK/err" && fail "another fault taken for the lock: $(cat "$WORK/err")"

[ "$failures" -eq 0 ] || exit 1
echo "bootstrap waits for the lock, gives up after its time-out, and stops at once on anything else"
