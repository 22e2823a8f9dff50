#!/usr/bin/env bash
# Reads the resources out of each Windows program and checks what Windows shows of it: the
# version resource's product, version, description (the manual page's) and licence (LICENSE's),
# and the application manifest: the level asInvoker, the supportedOS entries from Vista to 11,
# the program's architecture and version.
# Usage: check_resources.sh WINDRES OBJDUMP VERSION SOURCE_DIR PROGRAM.exe...
set -euo pipefail
windres=$1
objdump=$2
version=$3
source_dir=$4
shift 4

# The GUIDs by which a manifest names the Windows versions it supports.
supported_os=(
  'Vista {e2011457-1546-43c5-a5fe-008deee3d3f0}'
  '7 {35138b9a-5d96-4fbd-8e2d-a2440225f93a}'
  '8 {4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}'
  '8.1 {1f676c76-80e1-4239-95bb-83d0f6d0da78}'
  '10/11 {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'
)
licence_name=$(head -n1 "$source_dir/LICENSE")
copyright=$(grep -m1 '^Copyright ' "$source_dir/LICENSE")
IFS=. read -r major minor patch <<<"$version"

failed=0
fail() {
  echo "$name: $*"
  failed=1
}
for program in "$@"; do
  name=$(basename "$program")
  stem=${name%.exe}
  if ! resources=$("$windres" -i "$program" -O rc 2>&1); then
    fail "no resources read: $resources"
    continue
  fi

  # value KEY: a string of the version resource, as windres writes it: VALUE "KEY", "TEXT".
  value() { sed -n "s/^ *VALUE \"$1\", \"\\(.*\\)\"\$/\\1/p" <<<"$resources"; }
  # The manual page's NAME line, "gfxveil \- hide ...", gives "Hide ...".
  description=$(sed -n "s/^$stem \\\\- //p" "$source_dir/man/$stem.1.in")
  description=${description^}
  [ -n "$description" ] || fail "its manual page has no NAME line"

  grep -q "^ *FILEVERSION $major, $minor, $patch, 0\$" <<<"$resources" ||
    fail "FILEVERSION is not $major, $minor, $patch, 0"
  grep -q "^ *PRODUCTVERSION $major, $minor, $patch, 0\$" <<<"$resources" ||
    fail "PRODUCTVERSION is not $major, $minor, $patch, 0"
  for expected in "ProductName=GFXVEIL/GFXLIFT" "ProductVersion=$version" \
    "FileVersion=$version" "FileDescription=$description" "OriginalFilename=$name" \
    "InternalName=$stem"; do
    key=${expected%%=*}
    [ "$(value "$key")" = "${expected#*=}" ] ||
      fail "$key is \"$(value "$key")\", not \"${expected#*=}\""
  done
  legal=$(value LegalCopyright)
  [[ $legal == *"$copyright"* && $legal == *"$licence_name"* ]] ||
    fail "LegalCopyright \"$legal\" does not give \"$copyright\" and \"$licence_name\""
  grep -q '^ *VALUE "Translation", 0x409, 1200$' <<<"$resources" ||
    fail "the version resource is not marked US English in Unicode"

  # The manifest, resource 1 of type 24, which windres writes as quoted lines with "" for ".
  manifest=$(sed -n '/^1 24 /,/^END/p' <<<"$resources" | sed -n 's/^ *"\(.*\)"$/\1/p' |
    sed 's/""/"/g; s/\\n$//')
  [ -n "$manifest" ] || fail "has no application manifest"
  grep -q '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' <<<"$manifest" ||
    fail "the manifest does not request the level asInvoker"
  for entry in "${supported_os[@]}"; do
    grep -q "<supportedOS Id=\"${entry#* }\"/>" <<<"$manifest" ||
      fail "the manifest does not name Windows ${entry%% *} as supported"
  done
  case $("$objdump" -f "$program") in
    *"file format pei-i386"*) architecture=x86 ;;
    *"file format pei-x86-64"*) architecture=amd64 ;;
    *) architecture=unknown ;;
  esac
  identity=$(tr '\n' ' ' <<<"$manifest" | grep -o '<assemblyIdentity [^>]*>' || true)
  [[ $identity == *"version=\"$version.0\""* ]] ||
    fail "the manifest's assemblyIdentity does not give the version $version.0: $identity"
  [[ $identity == *"processorArchitecture=\"$architecture\""* ]] ||
    fail "the manifest's assemblyIdentity does not give the architecture $architecture"

  [ "$failed" = 1 ] || echo "$name: $description, $version, $architecture"
done
[ "$failed" = 0 ] || exit 1
echo "resources ok"
