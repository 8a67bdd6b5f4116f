#!/usr/bin/env bash
# Wakeups per second and CPU of the built program at each of its waits: the name
# entry, the confirmation question, the ready line, the pause prompt and the
# completion screen (without a sound device: ALSA pointed at no device; and with
# ALSA's null device), and a print run held by a printer that takes nothing (a FIFO
# that this script holds open and never reads). The program runs on an 80x25
# pseudo-terminal under bench_idle_cpu, in a directory of its own with LPT1 /dev/null
# but for the held run, and each wait is
# measured over 5 windows of 5 s (all threads, /proc schedstat); the median window is
# reported with the lowest and highest. The title's hold, shorter than a window, is
# measured for 1 s in 5 runs of its own. The runs go side by side.
# Goals: at the key waits <= 1 wakeup/s and <= 0.01 % of a core.
#
#   bench/idle_cpu_program.sh [BUILD_DIR] [WINDOWS]     defaults: build, 5
set -euo pipefail
cd "$(dirname "$0")/.."
examples=$PWD/examples
build=${1:-build}
windows=${2:-5}
[[ -d $build ]] || { echo "no build directory $build" >&2; exit 2; }
build=$(cd "$build" && pwd)
bench="$build/bench/bench_idle_cpu"
program="$build/quendravil"
for needed in "$bench" "$program"; do
  [[ -x $needed ]] || { echo "missing $needed: build the project first" >&2; exit 2; }
done

run_dir=$(mktemp -d)
trap 'rm -rf "$run_dir"' EXIT
cp "$examples"/*.txt "$examples"/control.fil "$run_dir"
: > "$run_dir/no-device.conf"  # no PCM at all: the default device cannot be opened
printf 'pcm.!default { type null }\n' > "$run_dir/null-device.conf"

# A printer that holds the program: a FIFO whose reader (this script) never reads,
# and a file of 256 KB, more than the FIFO takes.
mkfifo "$run_dir/held-printer"
exec 3<>"$run_dir/held-printer"
awk 'BEGIN { for (i = 0; i < 4096; i++) printf "%063d\r\n", i }' > "$run_dir/big.txt"
printf 'big.txt\r\n' > "$run_dir/held.fil"

# [LPT1=...] run OUTPUT ALSA_CONF BENCH_ARGS...
run() {
  local out=$1 conf=$2
  shift 2
  (cd "$run_dir" && env -i PATH="$PATH" HOME="$run_dir" LANG=C.UTF-8 COLORTERM=truecolor \
      QUENDRAVIL_LPT1="${LPT1:-/dev/null}" ALSA_CONFIG_PATH="$run_dir/$conf" \
      "$bench" --settle-ms 2000 --seconds 5 --windows "$windows" "$@" -- "$program") > "$out" 2>&1
}

# The title holds 1.5 s: measured for 1 s from 0.2 s after the start, 5 times.
for ((run = 1; run <= windows; run++)); do
  run "$run_dir/title.$run.out" no-device.conf --settle-ms 200 --seconds 1 --windows 1 --measure "title hold, run $run" &
done
# Each settle is 2 s.
run "$run_dir/keys.out" no-device.conf \
  --measure "name entry" --type 'control.fil\r' --measure "question" --type y --measure "ready line" \
  --type ' ' --measure "completion screen, no sound device" &
# The ready line takes the blank, the first file's start the x, its first line the P.
run "$run_dir/pause.out" no-device.conf --type 'control.fil\r' --type y --type ' xP' --measure "pause" &
run "$run_dir/sound.out" null-device.conf --type 'control.fil\r' --type y --type ' ' \
  --measure "completion screen, ALSA null device" &
LPT1="$run_dir/held-printer" run "$run_dir/held.out" no-device.conf --type 'held.fil\r' --type y --type ' ' \
  --measure "printer that takes nothing (a FIFO nobody reads)" &
wait
cat "$run_dir"/title.*.out "$run_dir/keys.out" "$run_dir/pause.out" "$run_dir/sound.out" "$run_dir/held.out"
