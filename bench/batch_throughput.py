#!/usr/bin/env python3
"""The whole program printing a large batch, with the screen live on a pseudo-terminal.

Makes 200 files of 10,000 lines of 60 bytes (2,000,000 lines in all), runs
build/quendravil in an 80x25 pseudo-terminal that is drained as fast as it can be,
types the control file's name, Y and the ready key, and waits for the completion
screen. LPT1 is a file. Beside it, in the same run: cat of the same files into the
same kind of file (the physical limit), and awk writing line by line with fflush
after each (the cost of handing on each line). Prints times, ratios and peak RSS.

    bench/batch_throughput.py [build/quendravil] [files] [lines-per-file]
"""

import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARY = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "quendravil")
FILES = int(sys.argv[2]) if len(sys.argv) > 2 else 200
LINES = int(sys.argv[3]) if len(sys.argv) > 3 else 10_000


def make_batch(folder):
    names = []
    line = b"x" * 58
    for n in range(FILES):
        name = f"f{n:03d}.txt"
        with open(os.path.join(folder, name), "wb") as out:
            out.write(b"".join(b"%05d" % (i % 100000) + line[5:] + b"\r\n" for i in range(LINES)))
        names.append(name)
    with open(os.path.join(folder, "control.fil"), "wb") as out:
        out.write(b"".join(n.encode() + b"\r\n" for n in names))
    return names


def run_program(folder, lpt1):
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.environ["TERM"] = "xterm-256color"
        os.environ["COLORTERM"] = "truecolor"
        os.environ["QUENDRAVIL_LPT1"] = lpt1
        os.execv(BINARY, [BINARY])
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    received = 0
    seen = b""

    def pump(until, timeout):
        nonlocal received, seen
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    return False
                received += len(chunk)
                seen = (seen + chunk)[-4096:]
                if until and until in seen:
                    return True
        return False

    pump(b"control", 10)          # the selection screen is up
    os.write(master, b"control.fil\r")
    pump(b"Correct", 10)
    os.write(master, b"y")
    pump(b"Ready printer", 10)
    started = time.monotonic()
    os.write(master, b" ")
    pump(b"jobs completed", 3600)
    elapsed = time.monotonic() - started
    os.write(master, b" ")
    pump(None, 2)
    _, status, usage = os.wait4(pid, 0)
    os.close(master)
    return elapsed, usage.ru_maxrss, received, status


def timed(command, **kwargs):
    started = time.monotonic()
    subprocess.run(command, check=True, **kwargs)
    return time.monotonic() - started


def main():
    with tempfile.TemporaryDirectory() as folder:
        names = make_batch(folder)
        paths = [os.path.join(folder, n) for n in names]
        total = sum(os.path.getsize(p) for p in paths)
        lpt1 = os.path.join(folder, "lpt1.out")

        elapsed, rss_kib, to_terminal, status = run_program(folder, lpt1)
        printed = os.path.getsize(lpt1)

        cat_out = os.path.join(folder, "cat.out")
        with open(cat_out, "ab") as out:
            cat_time = timed(["cat", *paths], stdout=out)
        awk_out = os.path.join(folder, "awk.out")
        awk_time = timed(["awk", "-v", f"out={awk_out}",
                          '{ printf "%s\\n", $0 >> out; fflush(out) }', *paths])

        lines = FILES * LINES
        print(f"batch: {FILES} files, {lines} lines, {total / 1e6:.1f} MB; printer received {printed / 1e6:.1f} MB")
        print(f"quendravil: {elapsed:.2f} s ({lines / elapsed:,.0f} lines/s), peak RSS {rss_kib / 1024:.1f} MiB, "
              f"{to_terminal / 1e6:.1f} MB to the terminal, exit status {os.waitstatus_to_exitcode(status)}")
        print(f"cat:        {cat_time:.2f} s  (quendravil / cat = {elapsed / cat_time:.1f})")
        print(f"awk fflush: {awk_time:.2f} s  (quendravil / awk = {elapsed / awk_time:.2f})")


if __name__ == "__main__":
    main()
