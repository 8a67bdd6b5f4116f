#!/usr/bin/env bash
# CPU of the built program while it waits at the confirmation question
# ("You want to use ... Correct (y/n)?"), the wait a user is most likely to leave
# standing. The program runs on an 80x25 pseudo-terminal under bench_idle_cpu,
# in a directory of its own with no printer and no sound card; the name is typed
# during the title and the measured span starts once the question stands.
# The goal is below 1 % of one core.
#
#   bench/idle_cpu_program.sh [BUILD_DIR] [RUNS]     defaults: build, 3
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
[[ -d $build ]] || { echo "no build directory $build" >&2; exit 2; }
build=$(cd "$build" && pwd)
bench="$build/bench/bench_idle_cpu"
program="$build/quendravil"
for needed in "$bench" "$program"; do
  [[ -x $needed ]] || { echo "missing $needed: build the project first" >&2; exit 2; }
done

run_dir=$(mktemp -d)
trap 'rm -rf "$run_dir"' EXIT
printf 'pcm.!default { type null }\n' > "$run_dir/asound.conf"

for ((run = 1; run <= runs; run++)); do
  echo "run $run of $runs"
  # 2 s of settling after the name: the title's 1.5 s hold, then the question.
  (cd "$run_dir" && env -i PATH="$PATH" HOME="$run_dir" LANG=C.UTF-8 COLORTERM=truecolor \
      QUENDRAVIL_LPT1=none ALSA_CONFIG_PATH="$run_dir/asound.conf" \
      "$bench" --settle-ms 2000 --seconds 5 --type 'control.fil\r' -- "$program") |
    sed -n 's/^\(cpu time\|wakeups\|measured span\)/  &/p'
done
