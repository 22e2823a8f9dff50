#!/usr/bin/env bash
# Builds the Debian package of a build tree and runs lintian on it: any error or warning
# fails, and so does an override that no longer matches anything, since it would hide the
# next real finding of its tag. Without lintian the test fails, unless GFX_ALLOW_NO_LINTIAN=1
# asks to skip it on a machine that lacks it.
set -euo pipefail
build=$1
if ! command -v lintian >/dev/null; then
  if [ "${GFX_ALLOW_NO_LINTIAN:-0}" = 1 ]; then
    echo "lintian is not installed; skipped as GFX_ALLOW_NO_LINTIAN=1 asks"
    exit 77
  fi
  echo "lintian is not installed (set GFX_ALLOW_NO_LINTIAN=1 to skip this test)"
  exit 1
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$out" && cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null)
debs=("$out"/*.deb)
[ -f "${debs[0]}" ] || { echo "cpack made no package"; exit 1; }
status=0
report=$(lintian --fail-on error,warning --display-info --tag-display-limit 0 \
  "${debs[@]}" 2>&1) || status=$?
echo "$report"
[ "$status" -eq 0 ] || { echo "lintian found errors or warnings"; exit 1; }
if grep -E '^[A-Z]: [^ ]+: (unused|mismatched)-override' <<<"$report"; then
  echo "an override matches nothing"
  exit 1
fi
echo "lintian ok: $(basename "${debs[0]}")"
