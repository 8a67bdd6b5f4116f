#!/usr/bin/env python3
"""A batch printed to pdf: by the whole program, against CUPS's texttopdf on the same text.

Makes FILES files of LINES lines of about 60 bytes (20,000 lines unless told: 2
files of 10,000; `200 10000` is the 2,000,000-line batch), runs build/quendravil on
an 80x25 pseudo-terminal drained as fast as it can be with QUENDRAVIL_LPT1=pdf:FILE,
types the control file's name, Y and the ready key, and takes the time from the
ready key until the PDF is whole (the file ends with its trailer, watched every
2 ms), and whether pdfinfo reads it whole at the completion screen. Beside
it, in turn, texttopdf makes a PDF of the same text (the files with the form-feed
line after each, as the printer gets them): `cupsfilter -m application/pdf` where
CUPS's cupsfilter is installed, else the filter that cupsfilter runs for text/plain,
/usr/lib/cups/filter/texttopdf, run the same way (job, user, title, copies, options,
file). Each pair gives a ratio (quendravil / texttopdf); prints every pair, the
median, the range, the page counts of both and the machine's load average.

    bench/pdf_batch.py [--runs N] [build/quendravil] [files] [lines-per-file]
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
FILTER = "/usr/lib/cups/filter/texttopdf"

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("--runs", type=int, default=5, help="pairs of runs, the program and texttopdf in turn")
parser.add_argument("binary", nargs="?", default=os.path.join(ROOT, "build", "quendravil"))
parser.add_argument("files", nargs="?", type=int, default=2)
parser.add_argument("lines", nargs="?", type=int, default=10_000)
ARGS = parser.parse_args()
BINARY = os.path.abspath(ARGS.binary)


def make_batch(folder):
    names = []
    for n in range(ARGS.files):
        name = f"f{n:03d}.txt"
        with open(os.path.join(folder, name), "wb") as out:
            for first in range(0, ARGS.lines, 100_000):
                out.write(b"".join(b"line %d: The quick brown fox jumps over the lazy dog " % i + b"." * (i % 9) +
                                   b"\r\n" for i in range(first, min(first + 100_000, ARGS.lines))))
        names.append(name)
    with open(os.path.join(folder, "control.fil"), "wb") as out:
        out.write(b"".join(n.encode() + b"\r\n" for n in names))
    # The same text as the printer gets it, for the filter.
    with open(os.path.join(folder, "all.txt"), "wb") as out:
        for name in names:
            with open(os.path.join(folder, name), "rb") as source:
                shutil.copyfileobj(source, out)
            out.write(b"\f\r\n")
    return names


def pdf_pages(path):
    """The page count pdfinfo reads; None when it cannot read the file whole."""
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True)
    if info.returncode != 0:
        return None
    return next((int(line.split()[1]) for line in info.stdout.splitlines() if line.startswith("Pages:")), None)


def ends_whole(path):
    """Whether the file ends with a PDF's last line, as it does once its trailer is written."""
    try:
        with open(path, "rb") as pdf:
            pdf.seek(0, os.SEEK_END)
            size = pdf.tell()
            pdf.seek(max(0, size - 8))
            return pdf.read().rstrip().endswith(b"%%EOF")
    except OSError:
        return False


def run_program(folder, pdf):
    """Seconds from the ready key until the PDF is whole (its trailer written), its
    pages, and whether pdfinfo read it whole at the completion screen."""
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.environ["TERM"] = "xterm-256color"
        os.environ["QUENDRAVIL_LPT1"] = "pdf:" + pdf
        os.environ["ALSA_CONFIG_PATH"] = os.path.join(folder, "asound.conf")
        os.execv(BINARY, [BINARY])
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    seen = b""
    whole_at = None
    started = None

    def pump(until, timeout):
        """Reads the screen until `until` shows (None: until the program ends or the
        timeout), noting the moment the PDF is whole."""
        nonlocal seen, whole_at
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.002)
            if started is not None and whole_at is None and ends_whole(pdf):
                whole_at = time.monotonic()
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    return False
                seen = (seen + chunk)[-4096:]
                if until and until in seen:
                    return True
        return False

    def expect(text, timeout):
        if not pump(text, timeout):
            os.kill(pid, signal.SIGKILL)
            sys.exit(f"the program did not show {text!r}")

    expect(b"control", 10)
    os.write(master, b"control.fil\r")
    expect(b"Correct", 10)
    os.write(master, b"y")
    expect(b"Ready printer", 10)
    started = time.monotonic()
    os.write(master, b" ")
    expect(b"jobs completed", 3600)
    pages = pdf_pages(pdf)
    whole_at_completion = pages is not None
    os.write(master, b" ")
    pump(None, 10)
    os.wait4(pid, 0)
    if whole_at is None and ends_whole(pdf):
        whole_at = time.monotonic()
    os.close(master)
    return whole_at - started, pdf_pages(pdf), whole_at_completion


def run_filter(folder, pdf):
    text = os.path.join(folder, "all.txt")
    cupsfilter = shutil.which("cupsfilter") or ("/usr/sbin/cupsfilter" if os.access("/usr/sbin/cupsfilter", os.X_OK)
                                                else None)
    command = ([cupsfilter, "-m", "application/pdf", "-i", "text/plain", text] if cupsfilter
               else [FILTER, "1", os.environ.get("USER", "user"), "bench", "1", "", text])
    started = time.monotonic()
    with open(pdf, "wb") as out:
        subprocess.run(command, stdout=out, stderr=subprocess.DEVNULL, check=True)
    return time.monotonic() - started, pdf_pages(pdf), os.path.basename(command[0])


def main():
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "asound.conf"), "w") as conf:
            conf.write("pcm.!default { type null }\n")
        make_batch(folder)
        lines = ARGS.files * ARGS.lines
        print(f"batch: {ARGS.files} files, {lines} lines; load average {os.getloadavg()[0]:.1f} at the start")
        ratios = []
        for run in range(ARGS.runs):
            ours = os.path.join(folder, "quendravil.pdf")
            theirs = os.path.join(folder, "texttopdf.pdf")
            seconds, pages, whole_at_completion = run_program(folder, ours)
            filter_seconds, filter_pages, filter_name = run_filter(folder, theirs)
            ratios.append(seconds / filter_seconds)
            print(f"run {run + 1}: quendravil {seconds:.2f} s ({pages} pages, whole "
                  f"{'at the completion screen' if whole_at_completion else 'only after the completion screen'}), "
                  f"{filter_name} {filter_seconds:.2f} s ({filter_pages} pages), ratio {ratios[-1]:.2f}, "
                  f"load {os.getloadavg()[0]:.1f}")
            os.remove(ours)
            os.remove(theirs)
        print(f"quendravil / texttopdf, ready key to a whole PDF: median {statistics.median(ratios):.2f} of "
              f"{len(ratios)} (min {min(ratios):.2f}, max {max(ratios):.2f}); load average "
              f"{' '.join(f'{x:.1f}' for x in os.getloadavg())} at the end")


if __name__ == "__main__":
    main()
