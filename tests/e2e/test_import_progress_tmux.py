#!/usr/bin/env python3
"""The progress bar of a long import. The file is read from a FIFO that the
test fills more slowly than the bar's half second, so that the bar shows
whatever the speed of the machine.

On a terminal (tmux) --import draws rows done, rows a second and the time
left on standard error, and takes the bar off the line when it is done;
with standard error in a file the same import writes only its closing line.

An interrupt (SIGINT, as Ctrl-C sends) stops an import between two videos:
the import runs on a terminal of the test's own whose output is held (as
Ctrl-S holds it), so that it waits in the bar's first write, certainly in
the middle of the rows, when the signal comes. The videos added so far are
kept, every order holds each of them, and the message says how many and
names the line of the last one added. --check finds the catalogues sound.

Usage: test_import_progress_tmux.py path/to/reelkpr
"""

import csv
import io
import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

from catalogue_csv import HEADER
from tmux_harness import DEADLINE, Checks, Terminal

ROWS = 3000
# More than the half second after which the bar is first drawn.
FEED_SECONDS = 0.7
BAR = re.compile(r"\r(\d+)/%d rows \[[#.]{30}\] \d+ rows/s \d+:\d\d left " % ROWS)


def csv_text():
    """The rows, index numbers rising so that the BYINDEX order is the
    file's; two blank lines after the header, which the import passes over,
    and every 7th row with comments over two lines, so that a row's line in
    the file is not its number plus one. Returns the text and the line on
    which each row begins."""
    out = io.StringIO(newline="")
    writer = csv.writer(out)
    writer.writerow(HEADER)
    out.write("\r\n\r\n")
    lines, line = [], 4
    for i in range(ROWS):
        comments = "first line\nsecond line of %d" % i if i % 7 == 3 else ""
        writer.writerow([i + 1, 1, "Title %05d" % ((i * 7919) % ROWS), "", "PG", "DR", "VH", "ST", "CO",
                         1950 + i % 70, 0, 90, "SP", "***", "Actor %d" % (i % 500), "", "",
                         "Director %d" % (i % 100), "", comments])
        lines.append(line)
        line += 1 + comments.count("\n")
    return out.getvalue().encode("utf-8"), lines


def feed(fifo, data):
    """Writes `data` into `fifo` over FEED_SECONDS from the moment the
    reader has it open (the open waits for the reader), then closes it."""
    with open(fifo, "wb") as f:
        opened = time.monotonic()
        half = len(data) // 2
        f.write(data[:half])
        f.flush()
        while time.monotonic() < opened + FEED_SECONDS:  # pacing the input, not waiting for the program
            time.sleep(opened + FEED_SECONDS - time.monotonic())
        f.write(data[half:])


def wait_file_holds(path, text):
    deadline = time.monotonic() + DEADLINE
    while True:
        with open(path, "rb") as f:
            written = f.read().decode("utf-8", "replace")
        if text in written or time.monotonic() > deadline:
            return written
        time.sleep(0.02)


def test_bar_on_a_terminal(binary, checks, work, data):
    directory = os.path.join(work, "terminal")
    os.mkdir(directory)
    fifo = os.path.join(work, "terminal.csv")
    os.mkfifo(fifo)
    written = os.path.join(work, "terminal.out")
    with Terminal([binary, "--import", fifo], cwd=directory) as term:
        term.record_output(written)  # the import waits for the FIFO's writer: nothing is written before
        feed(fifo, data)
        code = term.wait_exit()
        closing = "reelkpr: %d videos added to %s/VIDEO.DAT" % (ROWS, directory)
        checks.expect(term, lambda s: s.has(closing) and not s.has("rows/s"),
                      "the closing line alone on the terminal, the bar gone")
        output = wait_file_holds(written, closing)
    checks.check(code == 0, "the import on a terminal ended with %s" % code)
    bars = list(BAR.finditer(output))
    checks.check(bars and int(bars[0].group(1)) <= ROWS, "no progress bar with rows, rows a second and time left: "
                 "%r" % output[:300])
    if bars:
        after = output[bars[-1].end():]
        checks.check(after.startswith("\r\x1b[K" + closing), "the line is not cleared before the closing line: "
                     "%r" % after[:200])
    check = subprocess.run([binary, "--check"], cwd=directory, capture_output=True, timeout=DEADLINE)
    checks.check(check.returncode == 0 and b"No problems found." in check.stdout,
                 "--check after the import: %d %r" % (check.returncode, check.stdout[-500:]))


def test_no_bar_in_a_file(binary, checks, work, data):
    directory = os.path.join(work, "file")
    os.mkdir(directory)
    source = os.path.join(work, "file.csv")
    with open(source, "wb") as f:
        f.write(data)
    with open(os.path.join(work, "stderr.txt"), "w+b") as err:
        result = subprocess.run([binary, "--import", source], cwd=directory, stdout=subprocess.DEVNULL,
                                stderr=err, stdin=subprocess.DEVNULL, timeout=DEADLINE)
        err.seek(0)
        written = err.read().decode()
    checks.check(result.returncode == 0 and written == "reelkpr: %d videos added to %s/VIDEO.DAT\n" % (ROWS, directory),
                 "standard error in a file holds more than the closing line: %r" % written[:300])


def family(pid):
    """`pid` and every process below it (the program may run under a
    wrapper that the test was given in its place)."""
    out = [pid]
    for p in out:
        try:
            for task in os.listdir("/proc/%d/task" % p):
                with open("/proc/%d/task/%s/children" % (p, task)) as f:
                    out += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return out


def writing_pid(pid):
    """The process of `pid`'s family that waits in a write to its standard
    error, or None."""
    for p in family(pid):
        try:
            with open("/proc/%d/syscall" % p) as f:
                fields = f.read().split()
        except OSError:
            continue
        if len(fields) > 1 and fields[0] == "1" and int(fields[1], 16) == 2:  # write(2, ...) on x86-64
            return p
    return None


def test_interrupt(binary, checks, work, data, lines):
    directory = os.path.join(work, "interrupted")
    os.mkdir(directory)
    fifo = os.path.join(work, "interrupted.csv")
    os.mkfifo(fifo)
    master, slave = pty.openpty()
    termios.tcflow(slave, termios.TCOOFF)  # output held: the first write to the terminal waits
    process = subprocess.Popen([binary, "--import", fifo], cwd=directory, stdout=subprocess.DEVNULL, stderr=slave,
                               stdin=subprocess.DEVNULL)
    err = b""
    try:
        feed(fifo, data)
        deadline = time.monotonic() + DEADLINE
        while writing_pid(process.pid) is None and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        program = writing_pid(process.pid)
        if not checks.check(program is not None, "the import did not wait in the bar's first write"):
            return
        os.kill(program, signal.SIGINT)
        termios.tcflow(slave, termios.TCOON)
        process.wait(timeout=DEADLINE)
        os.close(slave)
        slave = None
        while select.select([master], [], [], DEADLINE)[0]:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the last writer has gone
                break
            if not chunk:
                break
            err += chunk
    finally:
        if process.poll() is None:  # the script failed or ran out of time: no import is left running
            process.kill()
            process.wait()
        if slave is not None:
            os.close(slave)
        os.close(master)
    message = err.decode("utf-8", "replace").replace("\r\n", "\n").split("\x1b[K")[-1]
    found = re.search(r"reelkpr: interrupted: (\d+) of %d videos were added \(the rows of (.*) up to line (\d+)\)"
                      % ROWS, message)
    if not checks.check(process.returncode == 1 and found, "Ctrl-C: exit %s, %r" % (process.returncode, message)):
        return
    added, line = int(found.group(1)), int(found.group(3))
    checks.check(0 < added < ROWS, "Ctrl-C: %d of %d added" % (added, ROWS))
    checks.check(found.group(2) == fifo, "Ctrl-C: the file named is %r" % found.group(2))
    checks.check(line == lines[added - 1], "Ctrl-C: the message names line %d; the last video added, number %d, "
                 "begins on line %d" % (line, added, lines[added - 1]))
    check = subprocess.run([binary, "--check"], cwd=directory, capture_output=True, timeout=DEADLINE)
    checks.check(check.returncode == 0, "--check after Ctrl-C: %d %r" % (check.returncode, check.stdout[-500:]))
    for order in ("index", "title", "starring", "director"):
        result = subprocess.run([binary, "--export", "-", "--by", order], cwd=directory, capture_output=True,
                                timeout=DEADLINE)
        rows = result.stdout.count(b"\r\n") - 1
        checks.check(result.returncode == 0 and rows == added,
                     "after Ctrl-C --by %s exports %d videos, %d were added" % (order, rows, added))
    # The videos kept are the first ones of the file: by index, the last is
    # the one on the line the message names.
    result = subprocess.run([binary, "--export", "-", "--by", "index"], cwd=directory, capture_output=True,
                            timeout=DEADLINE)
    last = result.stdout.split(b"\r\n")[-2].split(b",")[0] if added else b""
    checks.check(last == str(added).encode(), "after Ctrl-C the last video by index is %r, not %d" % (last, added))


def main():
    binary = os.path.abspath(sys.argv[1])
    checks = Checks()
    data, lines = csv_text()
    with tempfile.TemporaryDirectory() as work:
        test_bar_on_a_terminal(binary, checks, work, data)
        test_no_bar_in_a_file(binary, checks, work, data)
        test_interrupt(binary, checks, work, data, lines)
    checks.finish()


if __name__ == "__main__":
    main()
