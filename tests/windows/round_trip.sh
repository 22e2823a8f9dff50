#!/usr/bin/env bash
# Runs both .exe files under Wine on a scratch copy of the sample DOOR.SYS: veiled with the
# marker left, then given back byte for byte with the marker gone, each run's output exact.
# The files are checked, not only the exit codes: a 32-bit program that the 64-bit Wine loader
# is given ends at once with exit code 0, having done nothing.
# Usage: round_trip.sh WINE GFXVEIL.EXE GFXLIFT.EXE DOOR.SYS (WINEPREFIX and GFX_TEXTS set by
# the caller).
set -euo pipefail
wine=$1 veil=$2 lift=$3 sample=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$sample" "$scratch/DOOR.SYS"
cd "$scratch"
fail() { echo "$1"; exit 1; }
# shellcheck source=/dev/null
source "${GFX_TEXTS:?names the texts file that the build makes (test-support/texts.sh)}"

"$wine" "$veil" </dev/null >veil.out
printf '\r\n%s\r\n%s\r\n\r\n' "$veil_banner" "$veil_changing" >veil.want
cmp veil.out veil.want || fail "gfxveil printed something else"
[ "$(sed -n 20p DOOR.SYS | tr -d '\r')" = GR ] || fail "line 20 is not GR"
[ -e VGLX4817 ] && [ ! -s VGLX4817 ] || fail "no empty marker"

"$wine" "$lift" </dev/null >lift.out
printf '\r\n%s\r\n%s\r\n\r\n' "$lift_banner" "$lift_changed" >lift.want
cmp lift.out lift.want || fail "gfxlift printed something else"
cmp DOOR.SYS "$sample" || fail "DOOR.SYS not given back"
[ ! -e VGLX4817 ] || fail "marker left"
echo "round trip ok"
