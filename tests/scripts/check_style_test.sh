#!/usr/bin/env bash
# scripts/check-format and scripts/check-tidy on small planted trees that carry this
# tree's .clang-format and .clang-tidy: each case writes a few files and says whether
# the check must pass or fail. (CI runs both checks over the whole tree.)
set -uo pipefail
source_root=${1:?usage: check_style_test.sh SOURCE_ROOT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree

failures=0
expect() {  # expect pass|fail DESCRIPTION COMMAND...
  local wanted=$1 what=$2 got=pass
  shift 2
  "$@" >"$work/out" 2>&1 || got=fail
  if [ "$got" != "$wanted" ]; then
    echo "FAILED: $what: the check would $got, expected $wanted" >&2
    sed 's/^/  | /' "$work/out" >&2
    failures=$((failures + 1))
  fi
}

# A fresh tree with the project's rules, then FILE=LINES for each argument (a line end
# is added to the last line); every
# .cpp but those named in $unbuilt goes into build/compile_commands.json.
unbuilt=
plant() {
  rm -rf "$tree"
  mkdir -p "$tree/src" "$tree/tests" "$tree/fuzz" "$tree/build"
  cp "$source_root/.clang-format" "$source_root/.clang-tidy" "$tree/"
  local entry file
  for entry in "$@"; do
    file=${entry%%=*}
    mkdir -p "$(dirname "$tree/$file")"
    printf '%s\n' "${entry#*=}" >"$tree/$file"
  done
  {
    echo '['
    local separator=
    while IFS= read -r file; do
      case " $unbuilt " in *" ${file#"$tree/"} "*) continue ;; esac
      printf '%s{"directory": "%s", "file": "%s", "command": "c++ -std=c++20 -I%s/src -c %s"}\n' \
        "$separator" "$tree" "$file" "$tree" "$file"
      separator=,
    done < <(find "$tree/src" "$tree/tests" "$tree/fuzz" -name '*.cpp' | sort)
    echo ']'
  } >"$tree/build/compile_commands.json"
}
format() { "$source_root/scripts/check-format" "$tree"; }
tidy() { "$source_root/scripts/check-tidy" "$tree" "$tree/build"; }

# Layout: file|content|pass or fail
layout_cases=(
  'src/screen.cpp|int Width() { return 80; }|pass'
  'src/screen.cpp|int Width() {\n    int width = 80;\n    return width;\n}|fail'
  'src/screen.cpp|int  Width() { return 80; }|fail'
  'src/screen.h|#pragma once\nint Width();   |fail'
  'src/screen.cpp|#include <vector>\n#include <string>|fail'
  'src/screen.cpp|#include <fcntl.h>\n\n#include <string>\n\n#include "console/keyboard.h"|pass'
  'tests/screen_test.cpp|#include <fcntl.h>\n\n#include <string>\n\n#include <gtest/gtest.h>|pass'
  'tests/screen_test.cpp|#include <fcntl.h>\n#include <gtest/gtest.h>\n#include <unistd.h>|fail'
  'tests/support/screen.h|#pragma once\nint Width( );|fail'
  'fuzz/screen_fuzz.cpp|int Width() {return 80;}|fail'
)
for entry in "${layout_cases[@]}"; do
  IFS='|' read -r file content wanted <<<"$entry"
  plant "$file=$(printf '%b' "$content")"
  expect "$wanted" "check-format, $file: $content" format
done

# Names and includes: content of src/screen.cpp|pass or fail
tidy_cases=(
  'enum class Colour { Red, Green };\nconstexpr int kWaitStepMs = 5;\nint Width(int columns) { return columns; }|pass'
  'enum class Colour { kRed, kGreen };|fail'
  'constexpr int kWaitStep_ms = 5;|fail'
  'constexpr int wait_step_ms = 5;|fail'
  'class Screen {\n int rows;\n public:\n int Rows() const { return rows; }\n};|fail'
  'int width_of(int columns) { return columns; }|fail'
  'int Width() {\n  static const int columns = 80;\n  return columns;\n}|fail'
  '#include <vector>\n#include <string>|fail'
  '#include <string>\n#include <string>|fail'
  '#include <concepts>\n#include <cstddef>\ntemplate <typename T>\nconcept Sized = requires(T t) {\n  { t.size() } -> std::convertible_to<std::size_t>;\n};|pass'
)
for entry in "${tidy_cases[@]}"; do
  IFS='|' read -r content wanted <<<"$entry"
  plant "src/screen.cpp=$(printf '%b' "$content")"
  expect "$wanted" "check-tidy, src/screen.cpp: $content" tidy
done

# A finding in a header is found through the source that includes it, and tests/ and
# fuzz/ are held to the same rules; a source that no compile database lists fails.
plant 'src/screen.h=#pragma once
enum class Colour { kRed };' 'src/screen.cpp=#include "screen.h"'
expect fail "check-tidy: a finding in an included header" tidy
plant 'tests/screen_test.cpp=constexpr int kRows_n = 25;'
expect fail "check-tidy: a finding in tests/" tidy
plant 'fuzz/screen_fuzz.cpp=int width = 80;
int rows_of() { return width; }'
expect fail "check-tidy: a finding in fuzz/" tidy
unbuilt=src/lost.cpp
plant 'src/screen.cpp=int Width() { return 80; }' 'src/lost.cpp=int Height() { return 25; }'
expect fail "check-tidy: a source in no compile database" tidy
unbuilt=

[ "$failures" -eq 0 ]
