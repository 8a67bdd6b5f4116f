#!/usr/bin/env bash
# The manual page: it renders without a warning, and every option that --help shows
# is documented in it.
# Usage: man_page_test.sh PROGRAM PAGE
set -euo pipefail
program=$1
page=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

linted=0
if command -v mandoc >/dev/null; then
  warnings=$(mandoc -Tlint -W warning "$page" 2>&1) || true
  [ -z "$warnings" ] || fail "mandoc -Tlint: $warnings"
  linted=1
fi
if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$page" 2>&1) || true
  [ -z "$warnings" ] || fail "groff -man -ww: $warnings"
  linted=1
fi
[ "$linted" -eq 1 ] || fail "neither mandoc nor groff is installed (scripts/deps.sh test)"

if command -v mandoc >/dev/null; then
  rendered=$(mandoc -Tascii "$page" | sed "s/.\x08//g")
else
  rendered=$(groff -man -Tascii -P-c -P-b -P-u "$page" 2>/dev/null)
fi
for section in NAME SYNOPSIS DESCRIPTION OPTIONS LPT1 KEYS ENVIRONMENT "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
  grep -qx "$section" <<<"$rendered" || fail "no section $section"
done

# The options as --help lists them, each looked for in the page's OPTIONS section.
options=$("$program" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
[ -n "$options" ] || fail "--help shows no option"
options_section=$(awk '/^OPTIONS$/ { on = 1; next } /^[A-Z][A-Z ]*$/ { on = 0 } on' <<<"$rendered")
for option in $options; do
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$options_section" ||
    fail "$option is in --help but not under OPTIONS in the manual page"
done
if "$program" --help | awk 'length > 80 { print; wide = 1 } END { exit !wide }' >&2; then
  fail "--help has lines wider than 80 columns"
fi
for variable in QUENDRAVIL_LPT1 TERM COLORTERM NO_COLOR PRINTER LPDEST CUPS_SERVER ALSA_CONFIG_PATH ALSA_CARD; do
  "$program" --help | grep -q "$variable" || fail "--help does not name $variable"
  grep -q "$variable" <<<"$rendered" || fail "the manual page does not name $variable"
done

# The page's header names the version the program reports.
version=$("$program" --version)
grep -q "^\.TH QUENDRAVIL 1 [^ ]* \"$version\"" "$page" || fail "the page's .TH line does not name \"$version\""

[ "$failures" -eq 0 ] || exit 1
echo "manual page checked against: $(echo $options)"
