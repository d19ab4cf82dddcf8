#!/usr/bin/env python3
"""The progress bar of a long import: on a terminal (tmux) --import of
99999 rows draws rows done, rows a second and the time left on standard
error, and takes the bar off the line when it is done; with standard error
in a file the same import writes only its one closing line. Ctrl-C (SIGINT)
in the middle stops it between two videos: the videos added so far are
kept, every order holds each of them, and the message says how many.
--check finds both catalogues sound.

Usage: test_import_progress_tmux.py path/to/reelkpr
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

from catalogue_csv import HEADER, write_csv
from tmux_harness import Checks, Terminal

ROWS = 99999


def main():
    binary = os.path.abspath(sys.argv[1])
    checks = Checks()
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "big.csv")
        write_csv(source, HEADER, ([i % 99999 + 1, i % 999, "Title %05d" % ((i * 7919) % ROWS), "", "PG", "DR", "VH",
                                    "ST", "CO", 1950 + i % 70, 0, 90, "SP", "***", "Actor %d" % (i % 500),
                                    "", "", "Director %d" % (i % 100), "", ""] for i in range(ROWS)))
        on_terminal = os.path.join(work, "terminal")
        os.mkdir(on_terminal)
        with Terminal([binary, "--import", source], cwd=on_terminal) as term:
            deadline = time.time() + 60
            seen = ""
            while time.time() < deadline and term.exit_code() is None:
                text = term.text()
                if "rows/s" in text:
                    seen = text
                    break
                time.sleep(0.05)
            code = term.wait_exit(timeout=120)
            final = term.text()
        if code != 0:
            checks.fail(f"the import on a terminal ended with {code}")
        bar = [line for line in seen.splitlines() if "rows/s" in line]
        if not bar or "/%d rows [" % ROWS not in bar[0] or "left" not in bar[0]:
            checks.fail("no progress bar with rows, rows a second and time left:\n" + seen)
        if "rows/s" in final or "reelkpr: %d videos added to" % ROWS not in final:
            checks.fail("the bar is still there, or the closing line is missing:\n" + final)
        check = subprocess.run([binary, "--check"], cwd=on_terminal, capture_output=True, timeout=300)
        if check.returncode != 0 or b"No problems found." not in check.stdout:
            checks.fail(f"--check after the import: {check.returncode} {check.stdout[-500:]!r}")

        in_a_file = os.path.join(work, "file")
        os.mkdir(in_a_file)
        with open(os.path.join(work, "stderr.txt"), "w+b") as err:
            result = subprocess.run([binary, "--import", source], cwd=in_a_file, stdout=subprocess.DEVNULL,
                                    stderr=err, stdin=subprocess.DEVNULL, timeout=300)
            err.seek(0)
            written = err.read().decode()
        if result.returncode != 0 or written != "reelkpr: %d videos added to %s/VIDEO.DAT\n" % (ROWS, in_a_file):
            checks.fail(f"standard error in a file holds more than the closing line: {written[:300]!r}")

        interrupted = os.path.join(work, "interrupted")
        os.mkdir(interrupted)
        process = subprocess.Popen([binary, "--import", source], cwd=interrupted, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        try:
            video = os.path.join(interrupted, "VIDEO.DAT")
            deadline = time.time() + 60
            while time.time() < deadline and (not os.path.exists(video) or os.path.getsize(video) < 200000):
                time.sleep(0.01)
            process.send_signal(signal.SIGINT)
            _, err = process.communicate(timeout=120)
        finally:
            if process.poll() is None:  # the script failed or ran out of time: no import is left running
                process.kill()
                process.wait()
        err = err.decode()
        added = None
        if err.startswith("reelkpr: interrupted: "):
            added = int(err.split()[2])
        if process.returncode != 1 or added is None or not 0 < added < ROWS:
            checks.fail(f"Ctrl-C: exit {process.returncode}, {err!r}")
        else:
            check = subprocess.run([binary, "--check"], cwd=interrupted, capture_output=True, timeout=300)
            if check.returncode != 0:
                checks.fail(f"--check after Ctrl-C: {check.returncode} {check.stdout[-500:]!r}")
            for order in ("index", "title", "starring", "director"):
                result = subprocess.run([binary, "--export", "-", "--by", order], cwd=interrupted,
                                        capture_output=True, timeout=120)
                rows = result.stdout.count(b"\r\n") - 1
                if result.returncode != 0 or rows != added:
                    checks.fail(f"after Ctrl-C --by {order} exports {rows} videos, {added} were added")

    checks.finish()


if __name__ == "__main__":
    main()
