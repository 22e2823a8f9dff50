#!/usr/bin/env bash
# Static checks of the programs' sources: clang-format layout, clang-tidy and cppcheck with the
# project's short check lists. Any finding fails. Needs a configured build with
# compile_commands.json (the release preset makes one).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
cd "$root"

mapfile -t sources < <(git ls-files 'core/*.cpp' 'host/*.cpp' 'gfxveil/*.cpp' 'gfxlift/*.cpp')
mapfile -t formatted < <(git ls-files '*.cpp' '*.h')

echo "clang-format: ${#formatted[@]} files"
clang-format --dry-run --Werror "${formatted[@]}"

echo "clang-tidy: ${#sources[@]} files"
clang-tidy --quiet -p "$build" "${sources[@]}" 2> >(grep -v 'warnings generated' >&2)

echo "cppcheck"
cppcheck --quiet --error-exitcode=1 --std=c++20 --language=c++ \
  --enable=warning,performance,portability --inline-suppr \
  --suppress=missingIncludeSystem -I core -I host -I host/posix -I "$build/generated" \
  "${sources[@]}"
echo "static checks passed"
