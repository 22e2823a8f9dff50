# Sourced by the tests of the node examples. on_silent_terminal COMMAND...: runs the command
# under script(1), on a terminal for its input and output that stays open with nobody typing,
# as an unattended node's console may: a program that waited there for a key would wait for
# ever, so a guard ends the run after 120 s. Returns the command's status (124 from the guard).
on_silent_terminal() {
  local keys typist status=0
  exec {keys}< <(exec sleep 600)
  typist=$!
  timeout 120 script -qec "$(printf '%q ' "$@")" /dev/null <&"$keys" >/dev/null || status=$?
  exec {keys}<&-
  kill "$typist" 2>/dev/null || true
  return "$status"
}
