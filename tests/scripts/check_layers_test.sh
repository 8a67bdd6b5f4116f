#!/usr/bin/env bash
# scripts/check-layers on the real tree and on small planted trees: each case puts
# one include line in one layer's file and says whether the check must pass or fail.
set -uo pipefail
source_root=${1:?usage: check_layers_test.sh SOURCE_ROOT}
check="$source_root/scripts/check-layers"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
expect() {  # expect pass|fail DESCRIPTION
  local wanted=$1 what=$2 got=pass
  "$check" "$work/src" >"$work/out" 2>&1 || got=fail
  if [ "$got" != "$wanted" ]; then
    echo "FAILED: $what: the check would $got, expected $wanted" >&2
    sed 's/^/  | /' "$work/out" >&2
    failures=$((failures + 1))
  fi
}

# layer|file|include line|pass or fail
cases=(
  'console|screen.cpp|#include <unistd.h>|fail'
  'console|screen.h|#include <sys/ioctl.h>|fail'
  'console|screen.cpp|#include <termios.h>|fail'
  'console|screen.cpp|#include <pthread.h>|fail'
  'console|screen.cpp|#include <alsa/asoundlib.h>|fail'
  'console|screen.cpp|#include <cups/cups.h>|fail'
  'console|screen.cpp|#include <stdio.h>|fail'
  'console|screen.cpp|#include "host/terminal.h"|fail'
  'console|screen.cpp|#include "../host/terminal.h"|fail'
  'console|screen.cpp|#include "batch/print_run.h"|fail'
  'console|screen.cpp|  #  include   <fcntl.h>  // indented|fail'
  'console|deep/part.h|#include <unistd.h>|fail'
  'console|screen.cpp|#include <cstdint>|pass'
  'console|screen.cpp|#include <condition_variable>|pass'
  'console|screen.cpp|#include "console/keyboard.h"|pass'
  'console|screen.cpp|// #include <unistd.h> is not for this layer|pass'
  'batch|driver.cpp|#include "host/printer/lpt1.h"|fail'
  'batch|driver.h|#include <host/lpt1.h>|fail'
  'batch|driver.cpp|#include "../host/lpt1.h"|fail'
  'batch|driver.cpp|#include "console/console.h"|pass'
  'batch|driver.cpp|#include <string>|pass'
  'host|terminal.cpp|#include <unistd.h>|pass'
  # A host folder: console/, host/base/ and its own headers; a sibling, the root or
  # batch/ is refused, from any depth and in any spelling.
  'host|base/wake.cpp|#include "console/wait_point.h"|pass'
  'host|base/wake.cpp|#include "host/base/descriptors.h"|pass'
  'host|base/wake.cpp|#include <sys/eventfd.h>|pass'
  'host|base/wake.cpp|#include "host/terminal/terminal.h"|fail'
  'host|terminal/terminal.cpp|#include "host/terminal/palette.h"|pass'
  'host|terminal/terminal.cpp|#include "host/base/descriptors.h"|pass'
  'host|terminal/terminal.cpp|#include "host/keys/key_table.h"|fail'
  'host|keys/terminal_keys.cpp|#include "host/keys/break_pipe.h"|pass'
  'host|keys/key_decoder.h|#include <termkey.h>|pass'
  'host|keys/terminal_keys.h|#include "host/terminal/terminal.h"|fail'
  'host|sound/speaker.cpp|#include "host/sound/alsa_pcm.h"|pass'
  'host|sound/tick_clock.cpp|#include "host/process/process_signals.h"|fail'
  'host|drives/dos_drives.cpp|#include "host/base/device_wait.h"|pass'
  'host|drives/dos_drives.cpp|#include "host/printer/lpt1.h"|fail'
  'host|process/process_signals.cpp|#include "host/process/diagnostic.h"|pass'
  'host|process/process_signals.cpp|#include "host/printer/printer_io.h"|fail'
  'host|printer/lpt1.cpp|#include "host/printer/cups_printer.h"|pass'
  'host|printer/lpt1.cpp|#include "host/sound/speaker.h"|fail'
  'host|printer/deep/part.h|#include "host/drives/dos_drives.h"|fail'
  'host|printer/lpt1.cpp|#include "../terminal/terminal.h"|fail'
  'host|printer/lpt1.cpp|#include <host/terminal/terminal.h>|fail'
  'host|keys/stream_keys.cpp|#include "host/host_waits.h"|fail'
  'host|keys/stream_keys.cpp|#include "batch/print_run.h"|fail'
  # The root of host/ sees every folder, and never batch/.
  'host|host_machine.cpp|#include "host/printer/lpt1.h"|pass'
  'host|host_waits.h|#include "host/keys/terminal_keys.h"|pass'
  'host|host_machine.cpp|#include "batch/print_run.h"|fail'
  'host|host_machine.h|#include "../batch/print_run.h"|fail'
  # main.cpp: the host through its root and host/process/.
  '.|main.cpp|#include "host/host_machine.h"|pass'
  '.|main.cpp|#include "host/process/command_line.h"|pass'
  '.|main.cpp|#include "batch/batch_driver.h"|pass'
  '.|main.cpp|#include "host/terminal/terminal.h"|fail'
)

for entry in "${cases[@]}"; do
  IFS='|' read -r layer file line wanted <<<"$entry"
  rm -rf "$work/src"
  mkdir -p "$work/src/console" "$work/src/batch" "$work/src/host" "$(dirname "$work/src/$layer/$file")"
  printf '#include <string>\n#include "console/text_screen.h"\n' >"$work/src/console/base.h"
  printf '%s\n' "$line" >"$work/src/$layer/$file"
  expect "$wanted" "$line in $layer/$file"
done

# The tree as it stands keeps its layers.
if ! "$check" "$source_root/src" >"$work/out" 2>&1; then
  echo "FAILED: the source tree crosses a layer:" >&2
  cat "$work/out" >&2
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ]
