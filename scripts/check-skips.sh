#!/usr/bin/env bash
# CTest counts a GoogleTest skip as a pass. This reads the results that the
# test programs of one preset wrote (GTEST_OUTPUT=xml:DIR/, one XML file per
# program) and fails when a test was skipped that scripts/expected-skips does
# not allow for that preset, or when a test program that CTest ran left no
# results (a skip must not hide behind a missing file). Every skip is listed,
# with its reason or the word UNEXPECTED.
#
#   check-skips.sh PRESET RESULTS_DIR [the ctest selection, e.g. -R REGEX]
set -euo pipefail
cd "$(dirname "$0")/.."

preset=$1
results=$2
shift 2
allow=scripts/expected-skips
bin="build/$preset/bin"

# The allow-list: "preset glob | program:Suite.Test glob | message glob |
# reason", blank lines and # comments aside.
allowed_preset=() allowed_test=() allowed_message=() allowed_reason=()
while IFS= read -r line; do
  line=${line%%#*}
  [ -z "${line//[[:space:]]/}" ] && continue
  IFS='|' read -r p t m r <<<"$line"
  trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; printf '%s' "${s%"${s##*[![:space:]]}"}"; }
  allowed_preset+=("$(trim "$p")") allowed_test+=("$(trim "$t")")
  allowed_message+=("$(trim "$m")") allowed_reason+=("$(trim "$r")")
done <"$allow"

status=0

# Every GoogleTest program CTest ran wrote its results.
while read -r name; do
  [ -x "$bin/$name" ] || [ -f "$bin/$name.exe" ] || continue
  if [ ! -f "$results/$name.xml" ]; then
    echo "skips: $preset: $name left no results in $results" >&2
    status=1
  fi
done < <(ctest --preset "$preset" -N "$@" | sed -n 's/^ *Test *#[0-9]*: *//p')

# "program<TAB>Suite.Test<TAB>message" for each skipped test. GoogleTest
# writes a testcase's attributes on one line and its <skipped> element on
# the next; the message begins with "file:line" and a line break.
skips=$(for xml in "$results"/*.xml; do
  [ -f "$xml" ] || continue
  program=$(basename "$xml" .xml)
  awk -v program="$program" '
    function attribute(line, key,    m) {
      if (!match(line, " " key "=\"[^\"]*\"")) return ""
      m = substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
      return m
    }
    function text(s) {
      sub(/^[^&]*&#x0A;/, "", s)
      gsub(/&#x0A;/, " ", s)
      gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\x27", s); gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s)
      gsub(/&amp;/, "\\&", s)
      return s
    }
    /<testcase / { pending = ($0 ~ / result="skipped"/) ? attribute($0, "classname") "." attribute($0, "name") : "" }
    /<skipped / && pending != "" { print program "\t" pending "\t" text(attribute($0, "message")); pending = "" }
  ' "$xml"
done)

count=0
declare -A why=()  # skips allowed, by reason
while IFS=$'\t' read -r program test message; do
  [ -n "$program" ] || continue
  count=$((count + 1))
  reason=
  for i in "${!allowed_preset[@]}"; do
    # shellcheck disable=SC2053  # the allow-list holds globs
    if [[ $preset == ${allowed_preset[$i]} && "$program:$test" == ${allowed_test[$i]} &&
          $message == ${allowed_message[$i]} ]]; then
      reason=${allowed_reason[$i]}
      break
    fi
  done
  if [ -n "$reason" ]; then
    echo "skips: $preset: expected: $program:$test ($message)"
    why[$reason]=$((${why[$reason]:-0} + 1))
  else
    echo "skips: $preset: UNEXPECTED: $program:$test ($message), not allowed by $allow" >&2
    status=1
  fi
done <<<"$skips"
for reason in "${!why[@]}"; do echo "skips: $preset: ${why[$reason]} expected: $reason"; done
echo "skips: $preset: $count skipped"
exit $status
