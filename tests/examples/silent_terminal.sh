# Sourced by the tests of the node examples, which set $kept to a directory of their own for
# what their runs print, outside the files that they compare.
#
# kept_run NAME COMMAND...: runs the command, keeping everything it printed (standard output and
# error together) in $kept/NAME.out and its exit status in $kept/NAME.status; returns 0 whatever
# the status, so that the test goes on to say what went wrong.
kept_run() {
  local name=$1 status=0
  shift
  "$@" >"$kept/$name.out" 2>&1 || status=$?
  echo "$status" >"$kept/$name.status"
}

# on_silent_terminal NAME COMMAND...: runs the command under script(1), on a terminal for its
# input and output that stays open with nobody typing, as an unattended node's console may: a
# program that waited there for a key would wait for ever, so a guard ends the run after 120 s
# (status 124). Keeps what the terminal showed and the status as kept_run does, and in
# $kept/NAME.err what script(1) and the guard said themselves.
on_silent_terminal() {
  local name=$1 keys typist status=0
  shift
  exec {keys}< <(exec sleep 600)
  typist=$!
  timeout --verbose 120 script -qec "$(printf '%q ' "$@")" "$kept/$name.out" <&"$keys" \
    >/dev/null 2>"$kept/$name.err" || status=$?
  exec {keys}<&-
  kill "$typist" 2>/dev/null || true
  echo "$status" >"$kept/$name.status"
}

# run_status NAME: the exit status of the kept run.
run_status() { cat "$kept/$1.status"; }

# fail_run NAME WHAT: fails the test with WHAT, the kept run's status (a run that the guard ended
# told apart from one that ended by itself) and everything it printed.
fail_run() {
  local status
  status=$(run_status "$1")
  echo "FAIL: $2"
  if grep -q '^timeout: sending signal' "$kept/$1.err" 2>/dev/null; then
    echo "  the run did not end by itself: the guard stopped it after 120 s"
  else
    echo "  the run ended by itself with exit status $status"
  fi
  echo "  it printed (cat -A):"
  cat -A "$kept/$1.out" | sed 's/^/    /'
  if [ -s "$kept/$1.err" ]; then
    echo "  script(1) and the guard said:"
    sed 's/^/    /' "$kept/$1.err"
  fi
  exit 1
}

# ended_well NAME WHAT: fail_run NAME WHAT unless the run ended by itself with status 0.
ended_well() { [ "$(run_status "$1")" = 0 ] || fail_run "$@"; }
