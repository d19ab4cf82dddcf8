#!/usr/bin/env python3
"""The windows that end or interrupt the program, in a real terminal (tmux,
80 x 25): the program halt report for a VIDEO.DAT with a damaged header
(exit code 255, REELKPR.DMP written, the terminal usable afterwards), the
program stop window for Ctrl-C on the main menu (Enter goes on, Esc quits
with 0), a bracketed paste into the title field, and the device error
window for a write into a full file system (a small tmpfs, which needs
root to mount, and the test-only setting REELKPR_TEST_DISK_FULL, which does
not), where Retry after freeing space completes the write and no record is
lost.

Usage: test_stop_tmux.py path/to/reelkpr
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile

from tmux_harness import Checks, Terminal, run_tests
from test_catalogue_tmux import expected_line, quit_from_list, read_files, FIELDS, NUMBERS

RED, BRIGHT_WHITE = 1, 15  # 0x4F: PC red background 4 is ANSI 1


def red_box(failures, name, term, grid, top, left, rows, columns):
    """Checks the window of `rows` x `columns` cells whose top-left corner is
    at (`top`, `left`), counted from 1: a double frame, red behind every
    cell and a white frame. Returns the text of its rows."""
    box = [row[left - 1:left - 1 + columns] for row in term.text_rows()[top - 1:top - 1 + rows]]
    inner = columns - 2
    failures.check(box[0] == "╔" + "═" * inner + "╗" and
                   box[rows - 1] == "╚" + "═" * inner + "╝", "%s: the box" % name, term.text())
    red = all(grid[r][c].bg == RED for r in range(top - 1, top - 1 + rows) for c in range(left - 1, left - 1 + columns))
    failures.check(red and grid[top - 1][left - 1].fg == BRIGHT_WHITE, "%s: white on red" % name, term.text())
    return box


def test_halt_report(binary, failures, directory):
    with Terminal([binary], cwd=directory) as term:
        term.settle("Main Menu")
        term.send_keys("Escape")
        term.wait_exit()
    path = os.path.join(directory, "VIDEO.DAT")
    with open(path, "r+b") as f:
        f.seek(40)
        byte = f.read(1)
        f.seek(40)
        f.write(bytes([byte[0] ^ 0x55]))  # inside the header: its checksum no longer matches
    with open(path, "rb") as f:
        damaged = f.read()
    stty = os.path.join(directory, "stty.txt")
    command = "%s; code=$?; stty -a > %s; (exit $code)" % (shlex.quote(binary), shlex.quote(stty))
    with Terminal(command, cwd=directory) as term:
        rows = term.wait_for_text("Press any key to continue")
        grid = term.wait_stable()
        box = red_box(failures, "halt", term, grid, 8, 10, 12, 63)
        failures.check(box[1].strip("║ ") == "Program Halt", "halt: the title", "\n".join(rows))
        text = [line[2:61].rstrip() for line in box[2:10]]
        text = text[next((i for i, t in enumerate(text) if t), 0):]  # scrolled up from the last row
        failures.check(text[0].startswith("REELKPR Version 1.01 ") and text[1] == "ERROR IN OPEN"
                       and text[2] == "ERROR CODE:36 INVALID DATA FILE" and text[3] == "DOS ERROR :0",
                       "halt: the report's lines %r" % text, "\n".join(rows))
        term.send_keys("Enter")
        code = term.wait_exit()
        failures.check(code == 255, "halt: exit code %r" % code)
        after = term.text()
        failures.check("reelkpr: program halt" in after and "ERROR CODE:36 INVALID DATA FILE" in after,
                       "halt: the report is left on the terminal", after)
        failures.check(term.cursor()[2], "halt: the cursor is hidden after the end")
    with open(stty) as f:
        modes = f.read().split()
    failures.check("icanon" in modes and "echo" in modes and "isig" in modes,
                   "halt: the terminal is not given back in its modes: %s" % " ".join(modes))
    with open(os.path.join(directory, "REELKPR.DMP"), "rb") as f:
        dump = f.read().decode("latin-1")
    lines = dump.split("\r\n")
    failures.check(lines[1:4] == ["ERROR IN OPEN", "ERROR CODE:36 INVALID DATA FILE", "DOS ERROR :0 "],
                   "halt: the dump's report %r" % lines[:6])
    failures.check(any(l.startswith("Computer  :") for l in lines) and
                   any(l.startswith("Oper. Sys.:Linux ") for l in lines), "halt: the machine lines %r" % lines)
    failures.check("Open Files:" in lines and any(l.endswith("FILE C " + path) for l in lines),
                   "halt: the open files %r" % lines)
    failures.check(dump.endswith("-------------------\r\n"), "halt: the dashed line %r" % dump[-40:])
    with open(path, "rb") as f:
        failures.check(f.read() == damaged, "halt: VIDEO.DAT was written")


def test_stop_window(binary, failures, directory):
    with Terminal([binary], cwd=directory) as term:
        before = term.settle("Main Menu")
        term.send_keys("C-c")
        rows = term.wait_for_text("Program Stop")
        grid = term.wait_stable()
        box = red_box(failures, "stop", term, grid, 10, 16, 7, 50)
        failures.check(box[3].strip("║ ") == "Ctrl-Break", "stop: the reason", "\n".join(rows))
        failures.check(box[5].strip("║ ") == "Press Esc to quit program, Enter to continue",
                       "stop: the prompt", "\n".join(rows))
        term.send_keys("x")  # beeps, the window stays
        term.wait_stable()
        failures.check("Program Stop" in term.text(), "stop: another key closed the window", term.text())
        term.send_keys("Enter")
        failures.check(term.wait_stable() == before, "stop: Enter does not give the main menu back", term.text())
        term.send_keys("Down")  # the menu reads keys again: the highlight moves
        failures.check(term.wait_stable() != before, "stop: the menu does not take keys after Enter", term.text())
        term.send_keys("C-c")
        term.wait_for_text("Program Stop")
        term.send_keys("Escape")
        code = term.wait_exit()
        failures.check(code == 0, "stop: Esc in the stop window: exit code %r" % code)


def test_paste(binary, failures, directory):
    title = "A title pasted from somewhere else, far longer than the thirty characters of the field"
    with Terminal([binary], cwd=directory) as term:
        open_add_form(term)
        term.send_text("0042")
        term.send_keys("Enter", "Enter")
        term.wait_stable()
        term._tmux("set-buffer", "-b", "stoptest", title)
        term._tmux("paste-buffer", "-p", "-d", "-b", "stoptest", "-t", "main")  # bracketed: the program asked
        term.wait_stable()
        row = term.text_rows()[6]
        failures.check(row[25:55] == title[:30], "paste: the title field shows %r" % row[25:55], term.text())
        failures.check(row[55:60].strip() == "", "paste: the paste ran past the field", term.text())
        term.send_keys("C-j")
        term.settle("[INDEX]")
        code = quit_from_list(term)
        failures.check(code == 0, "paste: exit code %r" % code)
    result, lines = read_files(binary, directory)
    failures.check(result.returncode == 0, "paste: the file check failed:\n" + result.stdout[-2000:])
    want = record(42, title[:30].rstrip())
    failures.check(lines == [expected_line(want)], "paste: the record on disk %r" % lines)


def record(index, title):
    v = {name: 0 if name in NUMBERS else "" for name in FIELDS}
    v.update({"index": index, "title": title, "comments": []})
    return v


def fill(directory):
    """Fills the file system of `directory` to the last byte; returns the file."""
    path = os.path.join(directory, "filler")
    with open(path, "wb", buffering=0) as f:
        for size in (65536, 4096, 512, 1):
            while True:
                try:
                    f.write(b"\0" * size)
                except OSError:
                    break
    return path


def add_record(term, n, typed):
    """Types record n into the add form, which must be showing, and writes
    it; returns True when the device error window came up instead of the
    list."""
    title = "Title %d %s" % (n, "x" * 20)
    term.send_text("%04d" % n)
    term.send_keys("Enter", "Enter")
    term.send_text(title)
    term.send_keys("C-j")
    typed.append(record(n, title))
    for _ in range(200):
        rows = term.text_rows()
        if any("Error on disk during write" in r for r in rows):
            return True
        if any("[INDEX]" in r for r in rows) and not any("Record will be Added" in r for r in rows):
            term.wait_stable()
            return False
        term.wait_stable(quiet=0.1)
    raise TimeoutError("neither the list nor the device error window came back:\n" + term.text())


def check_device_window_then_retry(term, failures, name, free_space):
    grid = term.wait_stable()
    box = red_box(failures, name, term, grid, 9, 21, 6, 40)
    failures.check("No space left on device" in box[1], "%s: the cause %r" % (name, box[1]), term.text())
    failures.check(box[3].strip("║ ") == "General failure", "%s: the reason %r" % (name, box[3]), term.text())
    failures.check(box[4].strip("║ ").split() == ["Action:", "Retry", "Abort"],
                   "%s: the choices %r" % (name, box[4]), term.text())
    failures.check(term.cursor() == (12, 29, True), "%s: the cursor %r" % (name, term.cursor()))
    term.send_keys("x")  # beeps; the window stays
    term.wait_stable()
    failures.check("Error on disk during write" in term.text(), "%s: x closed the window" % name)
    free_space()
    term.send_keys("r")
    term.settle("[INDEX]")
    failures.check("Error on disk" not in term.text(), "%s: the window stayed after Retry" % name, term.text())
    code = quit_from_list(term)
    failures.check(code == 0, "%s: exit code %r" % (name, code))


def check_records(binary, failures, name, directory, typed):
    result, lines = read_files(binary, directory)
    failures.check(result.returncode == 0, "%s: the file check failed:\n" % name + result.stdout[-2000:])
    want = sorted(expected_line(v) for v in typed)
    failures.check(sorted(lines) == want, "%s: %d records on disk, %d typed: %r" %
                   (name, len(lines), len(want), sorted(set(want) ^ set(lines))[:4]))


def open_add_form(term):
    term.settle("Main Menu")
    term.send_keys("Enter")
    term.settle("Display Video Database By:")
    term.send_keys("Enter")  # BYINDEX: an empty file opens the add form
    term.settle("Record will be Added")


def test_full_disk(binary, failures, directory):
    mount = os.path.join(directory, "small")
    os.mkdir(mount)
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=384k", "tmpfs", mount], capture_output=True)
    if result.returncode != 0:
        print("skipped: the full tmpfs (mounting one needs root: %s); the disk-full setting still runs"
              % result.stderr.decode().strip())
        return
    try:
        typed = []
        with Terminal([binary], cwd=mount) as term:
            open_add_form(term)
            filler = fill(mount)
            shown = False
            for n in range(1, 61):
                shown = add_record(term, n, typed)
                if shown:
                    break
                term.send_keys("Insert")
                term.settle("Record will be Added")
            failures.check(shown, "full disk: no device error window after %d records" % len(typed), term.text())
            if not shown:
                return
            check_device_window_then_retry(term, failures, "full disk", lambda: os.unlink(filler))
        check_records(binary, failures, "full disk", mount, typed)
    finally:
        subprocess.run(["umount", mount], capture_output=True)


def test_disk_full_setting(binary, failures, directory):
    """The same through the test-only setting, which needs no root: every
    write fails with ENOSPC while the marker file exists."""
    marker = os.path.join(tempfile.mkdtemp(prefix="rkfull"), "FULL")
    try:
        typed = []
        with Terminal([binary], cwd=directory, env={"REELKPR_TEST_DISK_FULL": marker}) as term:
            open_add_form(term)
            failures.check(not add_record(term, 1, typed), "disk-full setting: the first write failed", term.text())
            term.send_keys("Insert")
            term.settle("Record will be Added")
            open(marker, "w").close()
            shown = add_record(term, 2, typed)
            failures.check(shown, "disk-full setting: no device error window", term.text())
            if not shown:
                return
            check_device_window_then_retry(term, failures, "disk-full setting", lambda: os.unlink(marker))
        check_records(binary, failures, "disk-full setting", directory, typed)
    finally:
        shutil.rmtree(os.path.dirname(marker), ignore_errors=True)


def main():
    run_tests(os.path.abspath(sys.argv[1]), Checks(),
              (test_halt_report, test_stop_window, test_paste, test_full_disk, test_disk_full_setting),
              prefix="rkstop")


if __name__ == "__main__":
    main()
