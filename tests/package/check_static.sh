#!/usr/bin/env bash
# Checks that both programs are static executables, then runs them from an empty directory on
# a scratch copy of the sample DOOR.SYS: veiled, then given back byte for byte. Any further
# arguments are the emulator that runs programs built for another CPU.
set -euo pipefail
bin_dir=$1
sample=$2
shift 2
emulator=("$@")
for p in gfxveil gfxlift; do
  file "$bin_dir/$p" | grep -q 'statically linked' || { file "$bin_dir/$p"; exit 1; }
  if ldd "$bin_dir/$p" >/dev/null 2>&1; then echo "$p is dynamic"; exit 1; fi
  # The README's minimum system: the oldest kernel the C library linked in accepts.
  kernel=$(readelf -n "$bin_dir/$p" | sed -n 's/.*OS: Linux, ABI: //p')
  [ -n "$kernel" ] || { echo "$p names no kernel"; exit 1; }
  [ "$(printf '%s\n' "$kernel" 3.7.0 | sort -V | tail -1)" = 3.7.0 ] ||
    { echo "$p needs Linux $kernel, newer than the 3.7 the README gives"; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/node"
cp "$bin_dir/gfxveil" "$bin_dir/gfxlift" "$scratch/bin/"
cp "$sample" "$scratch/node/DOOR.SYS"
cd "$scratch/node"
env -i "${emulator[@]}" "$scratch/bin/gfxveil" | grep -q "RIP graphics enabled" || { echo "not veiled"; exit 1; }
[ "$(sed -n 20p DOOR.SYS | tr -d '\r')" = GR ] || { echo "line 20 not GR"; exit 1; }
[ -e VGLX4817 ] || { echo "no marker"; exit 1; }
env -i "${emulator[@]}" "$scratch/bin/gfxlift" | grep -q "RIP graphics being re-enabled" || { echo "not lifted"; exit 1; }
cmp DOOR.SYS "$sample"
[ ! -e VGLX4817 ] || { echo "marker left"; exit 1; }
echo "static binaries ok"
