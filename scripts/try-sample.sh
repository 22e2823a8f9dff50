#!/usr/bin/env bash
# Builds both programs and runs them on the sample DOOR.SYS in a scratch directory, showing
# what each printed and line 20 (the graphics line) before and after. Installs first what the
# build needs and the machine lacks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" build
cd "$root"
echo "Building the two programs in build/release..."
cmake --preset release >/dev/null
cmake --build --preset release --target gfxveil gfxlift >/dev/null
bin="$root/build/release"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root/samples/DOOR.SYS" "$scratch/DOOR.SYS"
cd "$scratch"

line20() { sed -n '20p' DOOR.SYS | tr -d '\r'; }
marker() { if [ -e VGLX4817 ]; then echo "present"; else echo "absent"; fi; }

echo "Scratch directory: $scratch"
echo "Line 20 before:        $(line20)"
echo "--- gfxveil printed ---"
"$bin/gfxveil" | tr -d '\r'
echo "--- exit code ${PIPESTATUS[0]}; line 20 now: $(line20); marker: $(marker)"
echo "--- gfxlift printed ---"
"$bin/gfxlift" | tr -d '\r'
echo "--- exit code ${PIPESTATUS[0]}; line 20 now: $(line20); marker: $(marker)"
if cmp -s DOOR.SYS "$root/samples/DOOR.SYS"; then
  echo "DOOR.SYS is byte for byte as it was before gfxveil."
else
  echo "DOOR.SYS differs from the sample!"
  exit 1
fi
