#!/usr/bin/env python3
"""The whole program printing a large batch, with the screen live on a pseudo-terminal.

Makes 200 files of 10,000 lines of 60 bytes (2,000,000 lines in all), runs
build/quendravil in an 80x25 pseudo-terminal that is drained as fast as it can be,
types the control file's name, Y and the ready key, and waits for the completion
screen. LPT1 is a file. Beside it, in the same run: cat of the same files into the
same kind of file (the physical limit), awk writing line by line with fflush after
each, and bench/per_line_writer.c, which reads with 64 KB reads and issues exactly
one write() per line with the printer's byte rule (the floor for one write request
per line). The program and the C writer run in turn --runs times (5 unless told);
each pair gives a ratio, and the median ratio is printed with every pair's. Prints
times, ratios, peak RSS and the bytes sent to the terminal, and checks that the
printer and the C writer got every byte.

With --tmux, the program runs in an 80x25 tmux session of its own (a private
socket and configuration), the screen live as a user sees it; the keys go in with
send-keys, the end of the batch is the moment the printer file holds every byte,
and the peak RSS is read from /proc before the completion screen's key.

Every mode times the batch from the ready key to the last byte landing where LPT1
puts it, not to the completion screen, whose line blinks and so shows up to a blink
late.

With --beside OTHER (a file printer, in a pty or in tmux), each run times a second
build of the program too, OTHER, each of the two followed by its own run of the C
writer, the two in turn and which goes first changing run by run: the two medians
then come from the same minutes of the machine, and the pair's ratio of the two
programs' times is printed as well.

With --threaded-writer, the C writer runs with -t: an idle thread beside the writing
one and pwrite(), as the program is made (the floor for a process with threads).

With --filler N, the batch's folder holds N further files that are not listed, so
that each listed name is found among them (with 1 line a file, the cost of finding
and opening the files). --half prints only the first half of the files (control
file half.fil), the folder as it is: what a file more costs, beyond the run's fixed
costs, is then the difference of two runs. --out DIR puts LPT1's file and the C
writer's output in another folder than the batch's.

With --ipp, LPT1 is ippeveprinter (text/plain, a print command that takes no time, a
private DNS-SD daemon where none runs), which takes one job at a time and answers
"busy" while it processes the last one; beside the program, in turn, ipptool sends
the same files as the same Create-Job and Send-Document requests, asking again 10 ms
after each "busy". Each is timed to the moment the printer has spooled every job
whole.

With --cups, LPT1 is a raw queue of a private cupsd that this script starts (its
own configuration, spool and unix socket in a temp dir; a backend that appends each
job to a file). It times the batch from the ready key to the last byte landing in
the queue's file, and beside it `lp` of the same files on the same queue, from its
start to the last byte landing.

    bench/batch_throughput.py [--cups | --tmux | --ipp] [--filler N] [--runs N] [--beside OTHER] [--threaded-writer]
                              [build/quendravil]
                              [files] [lines-per-file]
"""

import argparse
import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("--cups", action="store_true", help="print on a private CUPS queue, and time lp beside it")
parser.add_argument("--tmux", action="store_true", help="run the program in a tmux session (file printer only)")
parser.add_argument("--ipp", action="store_true", help="print on ippeveprinter, and time ipptool beside it")
parser.add_argument("--filler", type=int, default=0, help="files in the batch's folder that are not listed")
parser.add_argument("--half", action="store_true", help="print the first half of the files only")
parser.add_argument("--out", help="the folder that LPT1's file and the C writer's output go to (default: the batch's)")
parser.add_argument("--runs", type=int, default=5, help="program and C writer (or ipptool) runs, in turn")
parser.add_argument("--threaded-writer", action="store_true", help="the C writer with an idle thread and pwrite()")
parser.add_argument("--beside", help="another build of the program, timed in the same runs (file printer only)")
parser.add_argument("binary", nargs="?", default=os.path.join(ROOT, "build", "quendravil"))
parser.add_argument("files", nargs="?", type=int, default=200)
parser.add_argument("lines", nargs="?", type=int, default=10_000)
ARGS = parser.parse_args()
BINARY = os.path.abspath(ARGS.binary)
WRITER = os.path.join(os.path.dirname(BINARY), "bench", "bench_per_line_writer")
FILES = ARGS.files
LINES = ARGS.lines
FORM_FEED_LINE = b"\f\r\n"
CONTROL = b"half.fil" if ARGS.half else b"control.fil"


def make_batch(folder):
    names = []
    line = b"x" * 58
    for n in range(FILES):
        name = f"f{n:03d}.txt"
        with open(os.path.join(folder, name), "wb") as out:
            # In pieces, so that a file of a gigabyte needs no gigabyte here.
            for first in range(0, LINES, 100_000):
                out.write(b"".join(b"%05d" % (i % 100000) + line[5:] + b"\r\n"
                                   for i in range(first, min(first + 100_000, LINES))))
        names.append(name)
    with open(os.path.join(folder, "control.fil"), "wb") as out:
        out.write(b"".join(n.encode() + b"\r\n" for n in names))
    with open(os.path.join(folder, "half.fil"), "wb") as out:
        out.write(b"".join(n.encode() + b"\r\n" for n in names[:len(names) // 2]))
    for n in range(ARGS.filler):
        with open(os.path.join(folder, f"z{n:05d}.dat"), "wb") as out:
            out.write(b"not listed\r\n")
    return names


def run_program(folder, environment, printed=None, timeout=3600, binary=BINARY):
    """Runs the batch; returns the moment of the ready key, the seconds from it to the
    last byte printed (`printed()` true; the completion screen without it) and to the
    program's end, its peak RSS (KiB), the bytes it sent to the terminal and its wait
    status."""
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.environ["TERM"] = "xterm-256color"
        os.environ["COLORTERM"] = "truecolor"
        os.environ.update(environment)
        os.execv(binary, [binary])
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    received = 0
    seen = b""

    def pump(until, timeout, done=None, step=0.05):
        nonlocal received, seen
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if done and done():
                return True
            ready, _, _ = select.select([master], [], [], step)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    return False  # the program has ended and closed the terminal
                received += len(chunk)
                seen = (seen + chunk)[-4096:]
                if until and until in seen:
                    return True
        return False

    def expect(text, timeout):
        if not pump(text, timeout):
            os.kill(pid, signal.SIGKILL)
            sys.exit(f"the program did not show {text!r}")

    expect(b"control", 10)          # the selection screen is up
    os.write(master, CONTROL + b"\r")
    expect(b"Correct", 10)
    os.write(master, b"y")
    expect(b"Ready printer", 10)
    started = time.monotonic()
    os.write(master, b" ")
    if printed:
        # The terminal is drained all the while, as a terminal reads what it is sent.
        if not pump(None, timeout, printed, 0.0002):
            os.kill(pid, signal.SIGKILL)
            sys.exit("the printer never got the whole batch; the terminal's last bytes: " +
                     seen[-1500:].decode("cp437", "replace"))
        elapsed = time.monotonic() - started
        expect(b"jobs completed", 60)
    else:
        expect(b"jobs completed", 3600)
        elapsed = time.monotonic() - started
    rss_kib = peak_rss_kib(pid)
    os.write(master, b" ")
    pump(None, 2)
    _, status, _ = os.wait4(pid, 0)
    ended = time.monotonic()
    os.close(master)
    return started, elapsed, ended - started, rss_kib, received, status


def peak_rss_kib(pid):
    """The program's peak resident set so far. Not wait4's ru_maxrss: that keeps the
    size of this script's forked copy from before the exec."""
    with open(f"/proc/{pid}/status") as status_file:
        return next(int(line.split()[1]) for line in status_file if line.startswith("VmHWM:"))


def run_program_in_tmux(folder, environment, printed_size, binary=BINARY):
    """As run_program, the program in a tmux session of its own; the batch ends when
    the printer file holds `printed_size` bytes. The bytes to the terminal are not known."""
    conf = os.path.join(folder, "tmux.conf")
    with open(conf, "w") as out:
        out.write("set -g status off\nset -g remain-on-exit on\nset -g default-terminal xterm-256color\n")
    tmux = ["tmux", "-S", os.path.join(folder, "tmux.sock"), "-f", conf]
    variables = [f"{name}={value}" for name, value in dict(environment, COLORTERM="truecolor").items()]
    subprocess.run(tmux + ["new-session", "-d", "-s", "bench", "-x", "80", "-y", "25", "-c", folder,
                           *[item for v in variables for item in ("-e", v)], binary], check=True)

    def query(*command):
        return subprocess.run(tmux + list(command), capture_output=True, check=True).stdout

    def expect(text, timeout):
        deadline = time.monotonic() + timeout
        while text not in query("capture-pane", "-p", "-t", "bench"):
            if time.monotonic() > deadline:
                subprocess.run(tmux + ["kill-server"])
                sys.exit(f"the program did not show {text!r}")
            time.sleep(0.02)

    try:
        pid = int(query("display-message", "-p", "-t", "bench", "#{pane_pid}"))
        expect(b"control", 10)
        query("send-keys", "-t", "bench", "-l", CONTROL.decode())
        query("send-keys", "-t", "bench", "Enter")
        expect(b"Correct", 10)
        query("send-keys", "-t", "bench", "-l", "y")
        expect(b"Ready printer", 10)
        lpt1 = environment["QUENDRAVIL_LPT1"]
        started = time.monotonic()
        query("send-keys", "-t", "bench", "-l", " ")
        elapsed = wait_for_size(lpt1, printed_size) - started
        expect(b"jobs completed", 60)
        rss_kib = peak_rss_kib(pid)
        query("send-keys", "-t", "bench", "-l", " ")
        deadline = time.monotonic() + 10
        while query("display-message", "-p", "-t", "bench", "#{pane_dead}").strip() != b"1":
            if time.monotonic() > deadline:
                sys.exit("the program did not end at the completion screen's key")
            time.sleep(0.02)
        status = int(query("display-message", "-p", "-t", "bench", "#{pane_dead_status}").strip() or b"0") << 8
    finally:
        subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL)
    return started, elapsed, None, rss_kib, None, status


def timed(command, **kwargs):
    started = time.monotonic()
    subprocess.run(command, check=True, **kwargs)
    return time.monotonic() - started


def print_program(elapsed, rss_kib, to_terminal, status, total):
    lines = FILES * LINES
    print(f"batch: {FILES} files, {lines} lines, {total / 1e6:.1f} MB")
    shown = "in tmux" if to_terminal is None else f"{to_terminal / 1e6:.2f} MB to the terminal"
    print(f"quendravil: {elapsed:.2f} s ({lines / elapsed:,.0f} lines/s), peak RSS {rss_kib / 1024:.1f} MiB, "
          f"{shown}, exit status {os.waitstatus_to_exitcode(status)}")


def check_printed(path, paths):
    """Whether the printer got each file and its form feed line, in list order."""
    with open(path, "rb") as printed:
        for p in paths:
            with open(p, "rb") as source:
                if printed.read(os.path.getsize(p)) != source.read():
                    return False
            if printed.read(len(FORM_FEED_LINE)) != FORM_FEED_LINE:
                return False
        return printed.read(1) == b""


def bench_file(folder, paths, total):
    if not os.access(WRITER, os.X_OK):
        sys.exit(f"{WRITER} is not built (the bench_per_line_writer target)")
    out_folder = ARGS.out or folder
    lpt1 = os.path.join(out_folder, "lpt1.out")
    writer_out = os.path.join(out_folder, "writer.out")
    printed_size = total + FILES * len(FORM_FEED_LINE)
    lines = FILES * LINES
    binaries = [BINARY] + ([os.path.abspath(ARGS.beside)] if ARGS.beside else [])
    ratios = {binary: [] for binary in binaries}
    times = {binary: [] for binary in binaries}

    def pair(binary, run):
        """One run of the program, then one of the C writer: the program's time over the writer's."""
        if ARGS.tmux:
            _, elapsed, _, rss_kib, to_terminal, status = run_program_in_tmux(folder, {"QUENDRAVIL_LPT1": lpt1},
                                                                              printed_size, binary)
        else:
            _, elapsed, _, rss_kib, to_terminal, status = run_program(
                folder, {"QUENDRAVIL_LPT1": lpt1}, holds(lpt1, printed_size), binary=binary)
        if run == 0:
            if len(binaries) > 1:
                print(f"{binary}:")
            print_program(elapsed, rss_kib, to_terminal, status, total)
            print(f"printer file: {os.path.getsize(lpt1) / 1e6:.1f} MB, "
                  f"{'every byte as sent' if check_printed(lpt1, paths) else 'NOT the batch byte for byte'}")
        os.remove(lpt1)
        writer_time = timed([WRITER, *(["-t"] if ARGS.threaded_writer else []), writer_out, *paths])
        if run == 0 and not check_printed(writer_out, paths):
            print("C per-line writer: NOT the batch byte for byte")
        os.remove(writer_out)
        ratios[binary].append(elapsed / writer_time)
        times[binary].append(elapsed)
        which = f" {binaries.index(binary) + 1}" if len(binaries) > 1 else ""
        print(f"run {run + 1}: quendravil{which} {elapsed:.2f} s ({elapsed / lines * 1e6:.3f} us/line, peak RSS "
              f"{rss_kib / 1024:.1f} MiB), C per-line writer {writer_time:.2f} s "
              f"({writer_time / lines * 1e6:.3f} us/line), ratio {ratios[binary][-1]:.3f}")

    for run in range(ARGS.runs):
        for binary in (binaries if run % 2 == 0 else binaries[::-1]):
            pair(binary, run)
    for n, binary in enumerate(binaries):
        which = f" {n + 1} ({binary})" if len(binaries) > 1 else ""
        r = ratios[binary]
        print(f"quendravil{which} / C per-line writer: median {statistics.median(r):.3f} of {len(r)} "
              f"(min {min(r):.3f}, max {max(r):.3f}); load average {os.getloadavg()}")
    if len(binaries) > 1:
        between = [b / a for a, b in zip(times[binaries[0]], times[binaries[1]])]
        print(f"quendravil 2 / quendravil 1, run by run: median {statistics.median(between):.3f} "
              f"(min {min(between):.3f}, max {max(between):.3f})")
    elapsed = statistics.median(times[BINARY])

    cat_out = os.path.join(folder, "cat.out")
    with open(cat_out, "ab") as out:
        cat_time = timed(["cat", *paths], stdout=out)
    os.remove(cat_out)
    awk_out = os.path.join(folder, "awk.out")
    awk_time = timed(["awk", "-v", f"out={awk_out}",
                      '{ printf "%s\\n", $0 >> out; fflush(out) }', *paths])
    os.remove(awk_out)
    print(f"cat:        {cat_time:.2f} s  (quendravil / cat = {elapsed / cat_time:.1f})")
    print(f"awk fflush: {awk_time:.2f} s  (quendravil / awk = {elapsed / awk_time:.2f})")


# --- A private cupsd, set up as tests/support/cups_server.cpp does ---------------

BACKEND = """#!/bin/sh
[ $# -eq 0 ] && { echo 'direct tofile "Unknown" "Test file backend"'; exit 0; }
out=${DEVICE_URI#tofile:}
if [ -n "$6" ]; then cat -- "$6"; else cat; fi >> "$out" || exit 1
"""

# cupsd puts gziptoany in front of a raw queue's backend for a job of several
# documents (lp of many files); cups-daemon does not ship it, and none of these
# documents is compressed, so it only has to pass them on.
PASS_ON_FILTER = """#!/bin/sh
if [ -n "$6" ]; then exec cat -- "$6"; else exec cat; fi
"""


class PrivateCups:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="qv-bench-cups-", dir="/tmp")  # a short socket path
        t = self.root
        for d in ("conf", "spool/tmp", "cache", "state", "log", "out", "home", "bin/backend", "bin/daemon",
                  "bin/filter"):
            os.makedirs(os.path.join(t, d), exist_ok=True)
        for d in ("", "bin", "bin/backend", "bin/daemon", "bin/filter", "out", "home"):
            os.chmod(os.path.join(t, d), 0o755)
        os.chmod(os.path.join(t, "out"), 0o777)  # backends run as lp
        os.symlink("/usr/lib/cups/daemon/cups-exec", os.path.join(t, "bin/daemon/cups-exec"))
        for program, text in (("bin/backend/tofile", BACKEND), ("bin/filter/gziptoany", PASS_ON_FILTER)):
            with open(os.path.join(t, program), "w") as out:
                out.write(text)
            os.chmod(os.path.join(t, program), 0o755)
        self.socket = os.path.join(t, "cups.sock")
        with open(os.path.join(t, "conf/cups-files.conf"), "w") as out:
            out.write(f"ServerRoot {t}/conf\nServerBin {t}/bin\nRequestRoot {t}/spool\nTempDir {t}/spool/tmp\n"
                      f"CacheDir {t}/cache\nStateDir {t}/state\nErrorLog {t}/log/error_log\n"
                      f"AccessLog {t}/log/access_log\nPageLog {t}/log/page_log\nPrintcap {t}/state/printcap\n")
        with open(os.path.join(t, "conf/cupsd.conf"), "w") as out:
            out.write(f"Listen {self.socket}\nBrowsing No\nWebInterface No\nDefaultAuthType None\nLogLevel warn\n"
                      "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
        self.environment = {"CUPS_SERVER": self.socket, "HOME": os.path.join(t, "home")}
        for name in ("LPDEST", "PRINTER"):
            os.environ.pop(name, None)
        os.environ.update(self.environment)
        self.server = subprocess.Popen(["/usr/sbin/cupsd", "-f", "-c", f"{t}/conf/cupsd.conf",
                                        "-s", f"{t}/conf/cups-files.conf"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while b"is running" not in subprocess.run(["lpstat", "-r"], capture_output=True).stdout:
            if self.server.poll() is not None or time.monotonic() > deadline:
                sys.exit("cupsd did not start")
            time.sleep(0.01)

    def add_queue(self, name):
        output = os.path.join(self.root, "out", name + ".out")
        subprocess.run(["lpadmin", "-p", name, "-E", "-v", "tofile:" + output], check=True)
        return output

    def close(self):
        self.server.terminate()
        self.server.wait()
        shutil.rmtree(self.root, ignore_errors=True)


class LastByte:
    """Whether a file that grows holds `size` bytes yet. Each look is an lseek to the
    end of a descriptor opened once the file is there: it reads the size and asks for
    no time of the file. A stat would (Linux's multigrain timestamps, 6.13 on): it
    makes the file system stamp the next write with a fine-grained time and dirty
    the inode, and stats every half millisecond made the program's run a few per
    cent slower than the C writer's, whose file nobody looks at. So the looks can
    come every 0.2 ms from the start, and a batch that takes a few milliseconds is
    timed to within that, not to the next of looks 5 ms apart."""

    def __init__(self, path, size):
        self.path, self.size, self.next_look, self.descriptor = path, size, 0.0, None

    def __call__(self):
        now = time.monotonic()
        if now < self.next_look:
            return False
        self.next_look = now + 0.0002
        if self.descriptor is None:
            try:
                self.descriptor = os.open(self.path, os.O_RDONLY | os.O_CLOEXEC)
            except OSError:
                return False
        if os.lseek(self.descriptor, 0, os.SEEK_END) < self.size:
            return False
        os.close(self.descriptor)
        self.descriptor = None
        return True


def holds(path, size):
    return LastByte(path, size)


def wait_for_size(path, size, timeout=3600):
    """The moment the file holds `size` bytes."""
    deadline = time.monotonic() + timeout
    reached = LastByte(path, size)
    while time.monotonic() < deadline:
        if reached():
            return time.monotonic()
        time.sleep(max(0.0, reached.next_look - time.monotonic()))
    sys.exit(f"{path} never held {size} bytes")


def bench_cups(folder, paths, total):
    if not os.access("/usr/sbin/cupsd", os.X_OK):
        sys.exit("cupsd is not installed (Debian package cups-daemon)")
    cups = PrivateCups()
    try:
        output = cups.add_queue("bench")
        expected = total + FILES * len(FORM_FEED_LINE)
        environment = dict(cups.environment, QUENDRAVIL_LPT1="cups:bench")
        # The program sends its first byte at the ready key; CUPS releases the job to the
        # queue's backend once the program has finished it, at its end.
        ready_key, elapsed, ended_after, rss_kib, to_terminal, status = run_program(folder, environment)
        last_byte = wait_for_size(output, expected)
        print_program(elapsed, rss_kib, to_terminal, status, total)
        print(f"cups, quendravil: all sent {elapsed:.2f} s after the ready key, the program ended at "
              f"{ended_after:.2f} s, the last byte in the queue's file at {last_byte - ready_key:.2f} s; "
              f"{'every byte as sent' if check_printed(output, paths) else 'NOT the batch byte for byte'}")
        os.remove(output)

        lp_started = time.monotonic()
        subprocess.run(["lp", "-d", "bench", "-o", "raw", *paths], check=True, stdout=subprocess.DEVNULL)
        lp_sent = time.monotonic()
        lp_last = wait_for_size(output, total)
        print(f"cups, lp:         lp returned {lp_sent - lp_started:.2f} s after its start; last byte in the "
              f"queue's file {lp_last - lp_started:.2f} s after it")
    finally:
        cups.close()


# --- ippeveprinter, with a private DNS-SD daemon, as tests/support/ipp_everywhere.cpp --

IPPTOOL_JOB = """{
  NAME "Create-Job %(n)d"
  OPERATION Create-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $user
  ATTR name job-name "%(name)s"
  DELAY "0,0.01"
  STATUS successful-ok
  STATUS server-error-busy REPEAT-MATCH
  EXPECT job-id OF-TYPE integer
}
{
  NAME "Send-Document %(n)d"
  OPERATION Send-Document
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job-id
  ATTR name requesting-user-name $user
  ATTR mimeMediaType document-format text/plain
  ATTR boolean last-document true
  FILE "%(path)s"
  STATUS successful-ok
}
"""


class PrivateIppPrinter:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="qv-bench-ipp-", dir="/tmp")
        self.spool = os.path.join(self.root, "spool")
        os.makedirs(self.spool)
        os.makedirs(os.path.join(self.root, "keys"))
        self.started = []
        # A DNS-SD daemon of its own, always: one that runs already may be a test's,
        # and go with it. Its pid file and socket are in a /run/avahi-daemon of its
        # own (a mount namespace), so that it keeps no other daemon from starting.
        if os.geteuid() != 0:
            sys.exit("ippeveprinter needs a DNS-SD daemon, and a private one needs root")
        bus_socket = os.path.join(self.root, "bus")
        self.bus = "unix:path=" + bus_socket
        self.spawn(["dbus-daemon", "--session", "--nofork", "--address=" + self.bus], "dbus.log")
        self.wait(lambda: os.path.exists(bus_socket), "the private D-Bus")
        conf = os.path.join(self.root, "avahi.conf")
        with open(conf, "w") as out:
            out.write("[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
                      "[publish]\npublish-addresses=no\npublish-hinfo=no\npublish-workstation=no\n")
        log = self.spawn(["unshare", "--mount", "sh", "-c",
                          "mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon && "
                          "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title -f \"$0\"",
                          conf], "avahi.log")
        self.wait(lambda: "Server startup complete" in open(log).read(), "the private avahi-daemon")
        import socket
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        self.spawn(["ippeveprinter", "-k", "-c", "/bin/true", "-K", os.path.join(self.root, "keys"), "-p",
                    str(self.port), "-d", self.spool, "-n", "localhost", "-f", "text/plain", "Bench Printer"],
                   "printer.log")

        def answers():
            with socket.socket() as connection:
                return connection.connect_ex(("127.0.0.1", self.port)) == 0
        self.wait(answers, "ippeveprinter")
        self.uri = f"ipp://localhost:{self.port}/ipp/print"

    def spawn(self, command, log):
        path = os.path.join(self.root, log)
        environment = dict(os.environ)
        if len(self.started) > 0:
            environment["DBUS_SYSTEM_BUS_ADDRESS"] = self.bus
        with open(path, "w") as out:
            self.started.append(subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT, env=environment))
        return path

    def wait(self, ready, what):
        deadline = time.monotonic() + 15
        while not ready():
            if time.monotonic() > deadline:
                self.close()
                sys.exit(f"{what} did not start")
            time.sleep(0.02)

    def documents(self):
        """The spooled documents' total size and count (the print command's .prn aside)."""
        size = count = 0
        for name in os.listdir(self.spool):
            if not name.endswith(".prn"):
                count += 1
                size += os.path.getsize(os.path.join(self.spool, name))
        return size, count

    def clear(self):
        for name in os.listdir(self.spool):
            os.remove(os.path.join(self.spool, name))

    def close(self):
        for process in reversed(self.started):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def bench_ipp(folder, paths, total):
    printer = PrivateIppPrinter()
    try:
        jobs = os.path.join(folder, "jobs.test")
        with open(jobs, "w") as out:
            for n, path in enumerate(paths):
                out.write(IPPTOOL_JOB % {"n": n + 1, "name": os.path.basename(path), "path": path})
        environment = {"QUENDRAVIL_LPT1": printer.uri}
        # Each job holds its file and the form feed at least: a text/plain document
        # may leave out the line end after it.
        program_bytes = total + FILES

        def spooled(size):
            got, count = printer.documents()
            return count >= FILES and got >= size

        ratios = []
        for run in range(ARGS.runs):
            printer.clear()
            _, elapsed, _, _, _, status = run_program(folder, environment, lambda: spooled(program_bytes), 300)
            whole = spooled(program_bytes)
            printer.clear()
            started = time.monotonic()
            tool = subprocess.Popen(["ipptool", "-q", "-T", "10", printer.uri, jobs])
            while not spooled(total):
                if tool.poll() not in (None, 0):
                    sys.exit(f"ipptool failed ({tool.returncode}); the printer's log: {printer.root}/printer.log")
                time.sleep(0.0005)
            tool_time = time.monotonic() - started
            tool.wait()
            ratios.append(elapsed / tool_time)
            print(f"run {run + 1}: quendravil {elapsed:.3f} s ({elapsed / FILES * 1e3:.2f} ms a job, "
                  f"{'every job whole' if whole else 'NOT every job'}, exit status "
                  f"{os.waitstatus_to_exitcode(status)}), ipptool {tool_time:.3f} s "
                  f"({tool_time / FILES * 1e3:.2f} ms a job), ratio {ratios[-1]:.3f}")
        print(f"quendravil / ipptool: median {statistics.median(ratios):.3f} of {len(ratios)} "
              f"(min {min(ratios):.3f}, max {max(ratios):.3f}); load average {os.getloadavg()}")
    finally:
        printer.close()


def main():
    # A stop from outside still takes the private cupsd and the temp dirs with it.
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda *_: sys.exit(1))
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)  # the CUPS backend, running as lp, reads through it
        names = make_batch(folder)
        if ARGS.half:
            global FILES
            FILES //= 2
            names = names[:FILES]
        paths = [os.path.join(folder, n) for n in names]
        total = sum(os.path.getsize(p) for p in paths)
        if ARGS.cups:
            bench_cups(folder, paths, total)
        elif ARGS.ipp:
            bench_ipp(folder, paths, total)
        else:
            bench_file(folder, paths, total)


if __name__ == "__main__":
    main()
