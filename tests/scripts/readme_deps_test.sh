#!/usr/bin/env bash
# The README's install lines name exactly the packages scripts/deps.sh installs, so a
# reader who copies them gets the build the scripts get. Each line ends "# KIND";
# a line continued with a backslash counts as one.
# Usage: readme_deps_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
failures=0
joined=$(sed -e ':join' -e '/\\$/{N; s/\\\n[[:space:]]*/ /; b join' -e '}' "$source_dir/README.md")
for kind in build test package fuzz; do
  wanted=$("$source_dir/scripts/deps.sh" --list "$kind")
  lines=$(grep -E "^[[:space:]]*sudo apt-get install .*# $kind\$" <<<"$joined" || true)
  if [ "$(grep -c . <<<"$lines")" -ne 1 ]; then
    echo "FAIL: README has no single 'sudo apt-get install ... # $kind' line" >&2
    failures=$((failures + 1))
    continue
  fi
  listed=$(sed -E "s/^[[:space:]]*sudo apt-get install //; s/[[:space:]]*# $kind\$//" <<<"$lines" | tr -s ' ')
  if [ "$listed" != "$wanted" ]; then
    echo "FAIL: README's $kind packages differ from scripts/deps.sh --list $kind" >&2
    echo "  README:  $listed" >&2
    echo "  deps.sh: $wanted" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "the README's package lists are scripts/deps.sh's"
