#!/usr/bin/env bash
# Checks that each Windows program imports only what every Windows has (KERNEL32 and msvcrt),
# so that it needs no DLL beside it. Usage: check_imports.sh OBJDUMP PROGRAM.exe...
set -euo pipefail
objdump=$1
shift
for program in "$@"; do
  imports=$("$objdump" -p "$program" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' |
    sort | tr '\n' ' ')
  if [ "$imports" != "kernel32.dll msvcrt.dll " ]; then
    echo "$program imports: $imports"
    exit 1
  fi
done
echo "imports ok"
