#!/usr/bin/env bash
# Measures what the two programs cost beside a process that does nothing (`true`) and beside
# the same edit made with `sed -i`, on the sample DOOR.SYS and on generated ones of 1 MiB and
# 4 MiB, and on a sparse one of 4 MiB beside the dense one, and prints the ratios; then counts
# the system calls of one gfxveil run on the sample, and the instructions a byte of the file
# costs a pair of runs.
# Ratios, not times: they hold on a busy machine too. Every command runs on one processor
# (taskset), so that no run pays for moving between processors and the ratios stay put.
#
#   scripts/bench.sh [build directory]      (default build/release)
#
# Needs hyperfine; strace for the count of system calls, valgrind for the instructions. With a
# C compiler it also measures the floor: a program of a few lines that makes the system calls
# of a gfxveil run, or of a gfxlift run, and nothing else.
# RUNS_SMALL and RUNS_LARGE set the number of runs of each command, ROUNDS the number of rounds
# they are spread over, BENCH_CPU the processor.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
veil=$build/gfxveil
lift=$build/gfxlift
runs_small=${RUNS_SMALL:-300}
runs_large=${RUNS_LARGE:-20}
rounds=${ROUNDS:-10}
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }
if [ ! -x "$veil" ] || [ ! -x "$lift" ]; then echo "no programs in $build" >&2; exit 1; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${BENCH_CPU:-1}"); fi
floor=""
if command -v cc >/dev/null && cc -O2 -o floor "$root/scripts/bench-floor.c" 2>/dev/null; then
  floor=$work/floor
fi

# A DOOR.SYS of about `bytes` bytes: the sample's first 19 lines, "RIP" as line 20, then lines
# of filler up to the size.
make_door() {
  local bytes=$1 out=$2
  { head -n 19 "$root/samples/DOOR.SYS"
    printf 'RIP\r\n'
    awk -v n="$bytes" 'BEGIN { while (size < n) { printf "FILLER LINE %08d\r\n", ++k; size += 22 } }'
  } >"$out"
  truncate -s "$bytes" "$out"
}

# The veiled twin of a RIP file, made by the program itself: what gfxlift starts from.
make_veiled() {
  cp "$1" DOOR.SYS
  "$veil" >/dev/null
  mv DOOR.SYS "$2"
  rm -f VGLX4817
}

# One round: runs each command with hyperfine after its own preparation and appends "name
# median" lines to rounds.txt.
#   measure_round runs name prepare command [name prepare command ...]
measure_round() {
  local runs=$1
  shift
  local args=() names=()
  while [ $# -gt 0 ]; do
    names+=("$1")
    args+=(--prepare "$2" "$3")
    shift 3
  done
  if ! "${pin[@]}" hyperfine -N --style none --warmup 2 --runs "$runs" --export-csv times.csv \
    "${args[@]}" >/dev/null 2>hyperfine.txt; then
    cat hyperfine.txt >&2
    exit 1
  fi
  # The CSV lists the commands in order, one line each: command,mean,stddev,median,...
  tail -n +2 times.csv | cut -d, -f4 | paste -d' ' <(printf '%s\n' "${names[@]}") - >>rounds.txt
}

# "name median" lines: the median of each command's medians over the rounds.
medians_of_rounds() {
  sort -k1,1 -k2,2g rounds.txt | awk '
    { values[$1, ++count[$1]] = $2 }
    END { for (name in count) { n = count[name]
            print name, (values[name, int((n + 1) / 2)] + values[name, int(n / 2) + 1]) / 2 } }'
}

declare -A median
record() {
  while read -r name value; do median[$name]=$value; done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Each program starts from what it meets in a node directory: gfxveil from DOOR.SYS alone, so
# that it creates the marker, gfxlift from the veiled DOOR.SYS and the marker. Every command is
# prepared the same way, by a shell that puts back the node directory it needs, so that the
# preparation weighs on all alike. Creating and deleting the marker alone are measured too,
# and the floor: that much of each program's cost is the file system's, whatever the programs
# do.
#   round_of_size label runs
round_of_size() {
  local label=$1 runs=$2
  local before_veil="sh -c 'cp $label.rip DOOR.SYS && rm -f VGLX4817'"
  local before_lift="sh -c 'cp $label.gr DOOR.SYS && : >VGLX4817'"
  local extra=()
  if [ -n "$floor" ] && [ "$label" = sample ]; then
    extra=("$label.floor" "$before_veil" "$floor" "$label.floor_lift" "$before_lift" "$floor lift")
  fi
  # The sparse file: the sample, or its veiled twin, with a hole up to 4 MiB, put back with its
  # hole. The marker is there for gfxlift.
  if [ "$label" = 4mib ]; then
    extra=("$label.gfxveil_sparse" "sh -c 'cp --sparse=always sparse.rip DOOR.SYS && rm -f VGLX4817'"
      "$veil" "$label.gfxlift_sparse" "sh -c 'cp --sparse=always sparse.gr DOOR.SYS && : >VGLX4817'"
      "$lift")
  fi
  measure_round "$runs" \
    "$label.true" "$before_veil" "true" \
    "$label.create" "$before_veil" "touch VGLX4817" \
    "$label.delete" "$before_lift" "rm -f VGLX4817" \
    "${extra[@]}" \
    "$label.gfxveil" "$before_veil" "$veil" \
    "$label.gfxlift" "$before_lift" "$lift" \
    "$label.sed_veil" "$before_veil" "sed -i 20s/^RIP/GR/ DOOR.SYS" \
    "$label.sed_lift" "$before_lift" "sed -i 20s/^GR/RIP/ DOOR.SYS"
}

cp "$root/samples/DOOR.SYS" sample.rip
make_door $((1024 * 1024)) 1mib.rip
make_door $((4 * 1024 * 1024)) 4mib.rip
for label in sample 1mib 4mib; do make_veiled "$label.rip" "$label.gr"; done
cp sample.rip sparse.rip
cp sample.gr sparse.gr
truncate -s 4M sparse.rip sparse.gr
# The sample's rounds come first, and each round starts with the disk written out: otherwise
# the first commands of a round on the sample pay for writing out the large files of the round
# before. Every round of the large files takes both sizes, so that they are compared at the
# same load.
: >rounds.txt
for ((round = 0; round < rounds; round++)); do
  sync
  round_of_size sample $(((runs_small + rounds - 1) / rounds))
done
for ((round = 0; round < rounds; round++)); do
  sync
  round_of_size 1mib $(((runs_large + rounds - 1) / rounds))
  round_of_size 4mib $(((runs_large + rounds - 1) / rounds))
done
record < <(medians_of_rounds)
for label in sample 1mib 4mib; do
  median[$label.pair]=$(awk -v a="${median[$label.gfxveil]}" -v b="${median[$label.gfxlift]}" \
    'BEGIN { print a + b }')
  median[$label.sed_pair]=$(awk -v a="${median[$label.sed_veil]}" \
    -v b="${median[$label.sed_lift]}" 'BEGIN { print a + b }')
done

echo "Ratios of medians ($runs_small runs on the sample, $runs_large on the larger files," \
  "in $rounds rounds):"
printf '  %-44s %8s\n' "" "ratio"
declare -A title=([sample]="the sample" [1mib]="1 MiB" [4mib]="4 MiB")
for label in sample 1mib 4mib; do
  for program in gfxveil gfxlift; do
    printf '  %-44s %8s\n' "$program on ${title[$label]} / true" \
      "$(ratio "${median[$label.$program]}" "${median[$label.true]}")"
  done
  printf '  %-44s %8s\n' "the pair on ${title[$label]} / the sed -i pair" \
    "$(ratio "${median[$label.pair]}" "${median[$label.sed_pair]}")"
done
printf '  %-44s %8s\n' "the pair on 4 MiB / the pair on 1 MiB" \
  "$(ratio "${median[4mib.pair]}" "${median[1mib.pair]}")"
printf '  %-44s %8s\n' "creating the marker alone (touch) / true" \
  "$(ratio "${median[sample.create]}" "${median[sample.true]}")"
printf '  %-44s %8s\n' "deleting the marker alone (rm -f) / true" \
  "$(ratio "${median[sample.delete]}" "${median[sample.true]}")"
for program in gfxveil gfxlift; do
  printf '  %-44s %8s\n' "$program on a sparse 4 MiB / on a dense 4 MiB" \
    "$(ratio "${median[4mib.${program}_sparse]}" "${median[4mib.$program]}")"
done
if [ -n "$floor" ]; then
  printf '  %-44s %8s\n' "the floor (gfxveil's calls in C) / true" \
    "$(ratio "${median[sample.floor]}" "${median[sample.true]}")"
  printf '  %-44s %8s\n' "gfxveil on the sample / its floor" \
    "$(ratio "${median[sample.gfxveil]}" "${median[sample.floor]}")"
  printf '  %-44s %8s\n' "gfxlift on the sample / its floor" \
    "$(ratio "${median[sample.gfxlift]}" "${median[sample.floor_lift]}")"
fi

if command -v strace >/dev/null; then
  cp sample.rip DOOR.SYS
  rm -f VGLX4817
  # Every line of the log is a system call, the loader's included, but strace's own notes of
  # an exit or a signal ("12345 +++ exited with 0 +++").
  notes='^([0-9]+ +)?(\+\+\+|---) '
  strace -f -o calls.txt "$veil" >/dev/null
  strace -f -o true-calls.txt true
  echo "System calls of one gfxveil run on the sample: $(grep -cvE "$notes" calls.txt)" \
    "(true: $(grep -cvE "$notes" true-calls.txt))"
else
  echo "strace is not installed: no count of system calls"
fi

# Instructions, which valgrind counts the same on every run: a gfxveil and gfxlift pair on the
# sample and on the sample with lines of 78 characters appended up to 1 MiB; the difference
# over the bytes added is what a byte of the file costs the pair.
if command -v valgrind >/dev/null; then
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>callgrind.txt
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' callgrind.txt
  }
  pair_instructions() {
    cp "$1" DOOR.SYS
    rm -f VGLX4817
    local veiled lifted
    veiled=$(instructions "$veil")
    lifted=$(instructions "$lift")
    cmp -s DOOR.SYS "$1" || { echo "the pair did not give $1 back" >&2; exit 1; }
    echo $((veiled + lifted))
  }
  { cat sample.rip
    awk 'BEGIN { for (k = 0; k < 14000; ++k) printf "%078d\r\n", k }'
  } >lines.rip
  truncate -s 1M lines.rip
  small=$(pair_instructions sample.rip)
  large=$(pair_instructions lines.rip)
  added=$(($(stat -c %s lines.rip) - $(stat -c %s sample.rip)))
  echo "Instructions of a pair (callgrind): $small on the sample, $large on 1 MiB;" \
    "$(awk -v a="$small" -v b="$large" -v n="$added" 'BEGIN { printf "%.1f", (b - a) / n }')" \
    "a byte of the file"
else
  echo "valgrind is not installed: no count of instructions"
fi
