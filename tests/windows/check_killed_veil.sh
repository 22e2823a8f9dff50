#!/usr/bin/env bash
# Kills GFXVEIL at random times during its run on a DOOR.SYS that lies in one 4 KiB page, as
# README.TXT says is safe, and checks that every kill leaves DOOR.SYS either as it was or fully
# veiled. The rewrite reaches the file with one write at the close: a layer that wrote as the
# rewrite goes would leave part-veiled files here at many of the kills.
# Usage: check_killed_veil.sh WINE GFXVEIL.EXE SAMPLE_DOOR.SYS RUNS (WINEPREFIX set).
set -euo pipefail
wine=$1 veil=$2 sample=$3 runs=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
now() { date +%s%N; }

# The sample, and the sample grown to the last byte of the page by a padded last line.
cp "$sample" "$work/small"
{ cat "$sample"; head -c $((4096 - $(wc -c <"$sample") - 2)) /dev/zero | tr '\0' x; printf '\r\n'; } \
  >"$work/page"
for name in small page; do
  mkdir "$work/run"
  cp "$work/$name" "$work/run/DOOR.SYS"
  start=$(now)
  (cd "$work/run" && "$wine" "$veil" </dev/null >/dev/null)
  took=$((($(now) - start) / 1000))  # microseconds
  cp "$work/run/DOOR.SYS" "$work/$name.veiled"
  ! cmp -s "$work/$name" "$work/$name.veiled" || fail "$name: GFXVEIL did not veil DOOR.SYS"
  rm -rf "$work/run"
  before=0 veiled=0
  for ((i = 0; i < runs; i++)); do
    mkdir "$work/run"
    cp "$work/$name" "$work/run/DOOR.SYS"
    (cd "$work/run" && exec "$wine" "$veil" </dev/null >/dev/null) &
    delay=$(((RANDOM * 32768 + RANDOM) % took))
    sleep "$(printf '%d.%06d' $((delay / 1000000)) $((delay % 1000000)))"
    kill -KILL $! 2>/dev/null || true
    wait $! 2>/dev/null || true
    if cmp -s "$work/run/DOOR.SYS" "$work/$name"; then
      before=$((before + 1))
    elif cmp -s "$work/run/DOOR.SYS" "$work/$name.veiled"; then
      veiled=$((veiled + 1))
    else
      cmp "$work/run/DOOR.SYS" "$work/$name" || true
      fail "$name ($(wc -c <"$work/$name") bytes): kill $((i + 1)) left DOOR.SYS part-veiled"
    fi
    rm -rf "$work/run"
  done
  echo "$name ($(wc -c <"$work/$name") bytes, a run of $((took / 1000)) ms): $runs kills," \
    "$before left it as it was, $veiled fully veiled"
done
echo "killed veil ok"
