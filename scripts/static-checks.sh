#!/usr/bin/env bash
# Static checks of the programs' sources: clang-format layout, clang-tidy and cppcheck with the
# project's short check lists. Any finding fails. Needs a configured build with
# compile_commands.json (the release preset makes one).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
cd "$root"

# The MS-DOS layer and mains build only with the MS-DOS toolchain, the Win32 layer only with
# MinGW-w64 (its error table builds natively): they are checked against the dos and windows-x64
# presets' builds where those exist.
mapfile -t sources < <(git ls-files 'core/*.cpp' 'host/*.cpp' 'gfxveil/*.cpp' 'gfxlift/*.cpp' \
  ':!host/msdos/*' ':!*/main_msdos.cpp' ':!host/windows/*' && git ls-files 'host/windows/win32_errors.cpp')
mapfile -t dos_sources < <(git ls-files 'host/msdos/*.cpp' '*/main_msdos.cpp')
dos_build=$root/build/dos/msdos
mapfile -t windows_sources < <(git ls-files 'host/windows/*.cpp' ':!host/windows/win32_errors.cpp')
windows_build=$root/build/windows-x64
mapfile -t formatted < <(git ls-files '*.cpp' '*.h')

echo "clang-format: ${#formatted[@]} files"
clang-format --dry-run --Werror "${formatted[@]}"

echo "clang-tidy: ${#sources[@]} files"
clang-tidy --quiet -p "$build" "${sources[@]}" 2> >(grep -v 'warnings generated' >&2)

if [ -f "$dos_build/compile_commands.json" ]; then
  echo "clang-tidy (MS-DOS): ${#dos_sources[@]} files"
  # That build itself refuses dynamic initialisers (-Werror=global-constructors); the check
  # of the same aim misreads the 16-bit target's constants.
  clang-tidy --quiet -p "$dos_build" --checks=-bugprone-dynamic-static-initializers \
    "${dos_sources[@]}" 2> >(grep -v 'warnings generated' >&2)
fi

if [ -f "$windows_build/compile_commands.json" ]; then
  # clang reads the MinGW-w64 build as a Windows target, with g++'s C++ headers and MinGW's
  # own; g++'s compiler-specific headers are left out, as clang brings its own.
  windows_args=(--extra-arg=--target=x86_64-w64-mingw32)
  while read -r dir; do
    windows_args+=("--extra-arg=-isystem$dir")
  done < <(x86_64-w64-mingw32-g++-win32 -E -x c++ -v /dev/null 2>&1 |
    sed -n '/<...> search starts here/,/End of search list/p' | grep -E '^ .*(/c\+\+|mingw32/include)' |
    sed 's/^ //')
  echo "clang-tidy (Windows): ${#windows_sources[@]} files"
  clang-tidy --quiet -p "$windows_build" "${windows_args[@]}" "${windows_sources[@]}" \
    2> >(grep -v 'warnings generated' >&2)
fi

echo "cppcheck"
cppcheck --quiet --error-exitcode=1 --std=c++20 --language=c++ \
  --enable=warning,performance,portability --inline-suppr \
  --suppress=missingIncludeSystem -I core -I host -I host/posix -I "$build/generated" \
  "${sources[@]}"
echo "static checks passed"
