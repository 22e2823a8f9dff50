#!/usr/bin/env bash
# Lists the tests that a run skipped, with the reason each gave, from the JUnit files that ctest
# writes (junit.xml in each build directory, as the test presets ask) and the XML files that
# GoogleTest programs run as one test write of their own cases:
#   list-skips.sh [--label LABEL] FILE... ; prints one line a skip, "LABEL: test: reason".
# A GoogleTest case gives its reason after its "Skipped" line; a script that skips (exit code 77)
# gives it as the last line it printed. Files that do not exist are passed over.
set -euo pipefail
label=
if [ "${1:-}" = --label ]; then
  label="$2: "
  shift 2
fi
for file in "$@"; do
  [ -f "$file" ] || continue
  awk -v label="$label" '
    function text(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
      gsub(/&#x0A;|&#10;/, " ", s); gsub(/&amp;/, "\\&", s)
      return s
    }
    function attribute(line, name,   m) {
      if (!match(line, " " name "=\"[^\"]*\"")) return ""
      m = substr(line, RSTART + length(name) + 3, RLENGTH - length(name) - 4)
      return text(m)
    }
    function put(name, reason) {
      sub(/  # GetParam\(\) = .*/, "", name)
      sub(/^[ \t]+/, "", reason); sub(/[ \t]+$/, "", reason)
      print label name ": " (reason == "" ? "no reason given" : reason)
    }
    # ctest: <testcase name="..." status="notrun">, the output in <system-out>.
    /<testcase / && / status="notrun"/ { ctest = 1; name = attribute($0, "name"); reason = ""
                                          last = ""; grab = 0; next }
    ctest && /<\/testcase>/ { put(name, reason != "" ? reason : last); ctest = 0; next }
    ctest && /: Skipped$/ { grab = 1; next }
    ctest && /^\[  SKIPPED \]/ { grab = 0; next }
    ctest && grab { reason = reason (reason == "" ? "" : " ") text($0); next }
    ctest { line = $0; gsub(/<[^>]*>/, "", line); if (line ~ /[^ \t]/) last = text(line) }
    # GoogleTest: <testcase name="..." ... result="skipped" classname="...">, then
    # <skipped message="file:line&#x0A;reason" ...>.
    /<testcase / && / result="skipped"/ { gtest = 1; name = attribute($0, "classname") "." attribute($0, "name")
                                          next }
    gtest && /<skipped / { message = attribute($0, "message"); sub(/^[^ ]*:[0-9]+ /, "", message)
                           put(name, message); gtest = 0; next }
    gtest && /<\/testcase>/ { put(name, ""); gtest = 0 }
  ' "$file"
done
