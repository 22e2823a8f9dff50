#!/usr/bin/env bash
# Runs the Linux door script that ships (packaging/linux/node1.sh) as a node would, with a
# stub door that records the graphics line it was given, and checks the README's copy of the
# script, its log search and its fix for LF-only line ends against real runs:
#   1. the round trip: the door sees GR, DOOR.SYS comes back byte for byte, the log is exact;
#   2. a node directory that cannot be entered: the door does not run, nothing is created;
#   3. an LF-only DOOR.SYS on a node whose standard input is a terminal: the script ends
#      without waiting for a key, runs the door, and the log search finds the report;
#   5. a drop file in lower or mixed case, and a stale empty DOOR.SYS beside a fresh
#      door.sys: the door is handed the name of the file that the programs change;
#   6. the example copied by the README's install line from a copy without execute
#      permission, as the package installs it.
# Each run's output and exit status are kept, and printed when a check of that run fails.
# Usage: check_node_script.sh SOURCE_DIR GFXVEIL GFXLIFT (GFX_TEXTS set by the caller).
set -euo pipefail
source=$1 veil=$2 lift=$3
script=$source/packaging/linux/node1.sh readme=$source/README.md sample=$source/samples/DOOR.SYS
work=$(mktemp -d) kept=$(mktemp -d)
trap 'rm -rf "$work" "$kept"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# shellcheck source=tests/examples/silent_terminal.sh
source "$(dirname "$0")/silent_terminal.sh"
# shellcheck source=/dev/null
source "${GFX_TEXTS:?names the texts file that the build makes (test-support/texts.sh)}"

# The programs as installed: on the PATH under their own names.
mkdir "$work/bin"
ln -s "$veil" "$work/bin/gfxveil"
ln -s "$lift" "$work/bin/gfxlift"
export PATH="$work/bin:$PATH"

# The stub door writes line 20 of the drop file it is given to a file beside itself.
mkdir "$work/door"
printf '#!/bin/sh\nsed -n 20p "$1" >"%s/seen"\n' "$work/door" >"$work/door/door"
chmod 755 "$work/door/door"
seen() { tr -d '\r' <"$work/door/seen"; }

# The README carries the script verbatim, in its one ```sh block.
copy=$(awk '/^```sh$/ {inside = 1; next} /^```$/ {inside = 0} inside' "$readme")
[ "$copy" = "$(cat "$script")" ] || fail "the README's copy of node1.sh differs from the file"

# A README command line (indented by four spaces, beginning with $1), its node directory
# /bbs/node1 put in the test's place.
readme_command() {
  local line
  line=$(grep -m1 -F -- "    $1" "$readme") || fail "the README has no line '$1'"
  printf '%s\n' "${line#    }" | sed "s|/bbs/node1|$2|g"
}

veil_enabled=$'\r\n'$veil_banner$'\r\n'$veil_changing$'\r\n\r\n'
lift_changed_run=$'\r\n'$lift_banner$'\r\n'$lift_changed$'\r\n\r\n'

echo "1. round trip"
node=$work/bbs/node1
mkdir -p "$node"
cp "$sample" "$node/DOOR.SYS"
(cd "$work" && kept_run round_trip "$script" "$node" "$work/door/door" </dev/null)
ended_well round_trip "the node script failed"
[ "$(seen)" = GR ] || fail_run round_trip "the door saw '$(seen)', not GR"
cmp "$node/DOOR.SYS" "$sample" || fail_run round_trip "DOOR.SYS not given back"
[ ! -e "$node/VGLX4817" ] || fail_run round_trip "the marker was left"
printf '%s' "$veil_enabled$lift_changed_run" >"$work/log.want"
cmp "$node/gfxveil.log" "$work/log.want" || fail "the log holds: $(cat -A "$node/gfxveil.log")"
[ -z "$(eval "$(readme_command "grep ' at address '" "$node")")" ] ||
  fail "the log search finds a report in a good run"
[ -z "$(eval "$(readme_command "grep -A1 're-enabled!'" "$node")" || true)" ] ||
  fail "the search for gfxlift's failures finds one in a good run"
rm -rf "$work/bbs" "$work/door/seen"

echo "2. a node directory that cannot be entered"
start=$work/start
mkdir "$start"
mkdir -p "$work/bbs"
: >"$work/bbs/node2"  # a file, not a directory
for node in "$work/bbs/node1" "$work/bbs/node2"; do
  before=$(cd "$work" && find . | sort)
  run=no_node_${node##*/}
  (cd "$start" && kept_run "$run" "$script" "$node" "$work/door/door" </dev/null)
  [ "$(run_status "$run")" -ne 0 ] || fail_run "$run" "$node: the script ended with 0"
  [ ! -e "$work/door/seen" ] || fail_run "$run" "$node: the door ran"
  [ "$(cd "$work" && find . | sort)" = "$before" ] || fail_run "$run" "$node: files were created"
done
rm -rf "$work/bbs" "$start"

echo "3. an LF-only DOOR.SYS, the node's standard input a terminal"
node=$work/bbs/node1
mkdir -p "$node"
tr -d '\r' <"$sample" >"$node/DOOR.SYS"
cp "$node/DOOR.SYS" "$work/lf-only"
# The node on a terminal that nobody answers: the programs would wait there for a key.
on_silent_terminal lf_only "$script" "$node" "$work/door/door"
ended_well lf_only "the node script failed on the unanswered terminal"
[ "$(seen)" = RIP ] || fail_run lf_only "the door saw '$(seen)', not the untouched RIP"
cmp "$node/DOOR.SYS" "$work/lf-only" || fail_run lf_only "the LF-only DOOR.SYS was changed"
[ ! -e "$node/VGLX4817" ] || fail_run lf_only "the marker was left"
report='Bad record number in module GFXVEIL  at address 0001:0500'
found=$(eval "$(readme_command "grep ' at address '" "$node")")
[ "$found" = "$report"$'\r' ] || fail "the log search found: $(cat -A <<<"$found")"
# gfxlift, finding the marker and no line 20, went to its handler.
found=$(eval "$(readme_command "grep -A1 're-enabled!'" "$node")")
[ "$found" = "$lift_not_changed"$'\r' ] ||
  fail "the search for gfxlift's failures found: $(cat -A <<<"$found")"

echo "4. the README's fix for LF-only line ends"
eval "$(readme_command "perl -pi" "$node")"
cmp "$node/DOOR.SYS" "$sample" || fail "the fix did not give CR LF line ends"
eval "$(readme_command "perl -pi" "$node")"
cmp "$node/DOOR.SYS" "$sample" || fail "the fix run twice changed a CR LF file"
rm -rf "$work/bbs" "$work/door/seen"

echo "5. the drop file under the name the BBS gave it"
# A stub door that also records the name it was handed.
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >"%s/name"\nsed -n 20p "$1" >"%s/seen"\n' \
  "$work/door" "$work/door" >"$work/door/named"
chmod 755 "$work/door/named"
node=$work/bbs/node1
# Each case: the name the door must get, then any stale empty file left from an earlier run
# beside the BBS's fresh drop file, which is the one the programs change.
for case in door.sys Door.Sys "door.sys DOOR.SYS"; do
  read -r name stale <<<"$case"
  mkdir -p "$node"
  cp "$sample" "$node/$name"
  if [ -n "$stale" ]; then
    : >"$node/$stale"
    touch -d @1000000000 "$node/$stale"
  fi
  (cd "$work" && "$script" "$node" "$work/door/named" </dev/null >/dev/null)
  [ "$(cat "$work/door/name")" = "$name" ] ||
    fail "$case: the door was handed '$(cat "$work/door/name")', not $name"
  [ "$(seen)" = GR ] || fail "$case: the door saw '$(seen)', not GR"
  cmp "$node/$name" "$sample" || fail "$case: $name not given back"
  [ -z "$stale" ] || [ ! -s "$node/$stale" ] || fail "$case: the stale $stale was written"
  # shellcheck disable=SC2086 # no stale file: no name
  want=$(printf '%s\n' "$name" $stale gfxveil.log | LC_ALL=C sort)
  [ "$(cd "$node" && LC_ALL=C ls)" = "$want" ] ||
    fail "$case: the node holds $(cd "$node" && ls | tr '\n' ' ')"
  rm -rf "$work/bbs" "$work/door/seen" "$work/door/name"
done

echo "6. the example copied as the README and the manual pages say"
# The package installs the example without execute permission.
mkdir -p "$work/examples" "$work/bbs/node1"
install -m 644 "$script" "$work/examples/node1.sh"
cp "$sample" "$work/bbs/node1/DOOR.SYS"
example=/usr/share/doc/gfxveil/examples/node1.sh
for page in "$source/man/gfxveil.1.in" "$source/man/gfxlift.1.in"; do
  grep -qxF "install \\-m 755 $example /bbs/node1.sh" "$page" ||
    fail "$(basename "$page") does not copy the example as the README does"
done
line=$(readme_command "install -m 755 $example" "$work/bbs/node1")
eval "${line/"$example"/"$work/examples/node1.sh"}"
copy=$work/bbs/node1.sh
[ -x "$copy" ] || fail "the copy is not executable"
(cd "$work" && "$copy" "$work/bbs/node1" "$work/door/door" </dev/null >/dev/null) ||
  fail "the copy did not run"
[ "$(seen)" = GR ] || fail "the copy's door saw '$(seen)', not GR"
cmp "$work/bbs/node1/DOOR.SYS" "$sample" || fail "the copy did not give DOOR.SYS back"
echo "node script ok"
