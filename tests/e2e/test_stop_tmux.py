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

from screens import main_menu_on
from tmux_harness import Checks, Terminal, run_tests
from walks import damage_header
from test_catalogue_tmux import expected_line, quit_from_list, read_files, FIELDS, NUMBERS

RED, BRIGHT_WHITE = 1, 15  # 0x4F: PC red background 4 is ANSI 1


def box_rows(screen, top, left, rows, columns):
    """The text of the window of `rows` x `columns` cells whose top-left
    corner is at (`top`, `left`), counted from 1, row by row."""
    return [row[left - 1:left - 1 + columns] for row in screen.text_rows()[top - 1:top - 1 + rows]]


def red_box(name, top, left, rows, columns):
    """The expectations of that window: a double frame, red behind every
    cell and a white frame."""
    inner = columns - 2

    def framed(screen):
        box = box_rows(screen, top, left, rows, columns)
        return box[0] == "╔" + "═" * inner + "╗" and box[rows - 1] == "╚" + "═" * inner + "╝"

    def white_on_red(screen):
        grid = screen.grid()
        return grid[top - 1][left - 1].fg == BRIGHT_WHITE and all(
            grid[r][c].bg == RED for r in range(top - 1, top - 1 + rows) for c in range(left - 1, left - 1 + columns))

    return [(framed, "%s: the box" % name), (white_on_red, "%s: white on red" % name)]


def test_halt_report(binary, failures, directory):
    with Terminal([binary], cwd=directory) as term:
        term.settle("Main Menu")
        term.send_keys("Escape")
        term.wait_exit()
    path = os.path.join(directory, "VIDEO.DAT")
    damaged = damage_header(directory)
    stty = os.path.join(directory, "stty.txt")
    command = "%s; code=$?; stty -a > %s; (exit $code)" % (shlex.quote(binary), shlex.quote(stty))
    with Terminal(command, cwd=directory) as term:
        term.wait_for_text("Press any key to continue")

        def report(screen):
            text = [line[2:61].rstrip() for line in box_rows(screen, 8, 10, 12, 63)[2:10]]
            return text[next((i for i, t in enumerate(text) if t), 0):]  # scrolled up from the last row

        failures.expect_all(term, red_box("halt", 8, 10, 12, 63) + [
            (lambda s: box_rows(s, 8, 10, 12, 63)[1].strip("║ ") == "Program Halt", "halt: the title"),
            (lambda s: report(s)[0].startswith("REELKPR Version 1.01 ") and report(s)[1:4] == [
                "ERROR IN OPEN", "ERROR CODE:36 INVALID DATA FILE", "DOS ERROR :0"], "halt: the report's lines")])
        term.send_keys("Enter")
        code = term.wait_exit()
        failures.check(code == 255, "halt: exit code %r" % code)
        # The program has ended; what it wrote last may still be on its way
        # to the terminal.
        failures.expect_all(term, [
            (lambda s: s.has("reelkpr: program halt") and s.has("ERROR CODE:36 INVALID DATA FILE"),
             "halt: the report is left on the terminal"),
            (lambda s: s.cursor()[2], "halt: the cursor is shown again after the end")])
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
        before = term.wait_screen(lambda s: main_menu_on(s, 5), "the main menu drawn")
        term.send_keys("C-c")
        term.wait_for_text("Program Stop")
        failures.expect_all(term, red_box("stop", 10, 16, 7, 50) + [
            (lambda s: box_rows(s, 10, 16, 7, 50)[3].strip("║ ") == "Ctrl-Break", "stop: the reason"),
            (lambda s: box_rows(s, 10, 16, 7, 50)[5].strip("║ ") == "Press Esc to quit program, Enter to continue",
             "stop: the prompt")])
        # x beeps and the window stays: the Enter after it closes the window
        # and gives the menu back as it was; had x closed the window, the
        # Enter would have opened the menu's first item.
        term.send_keys("x")
        term.send_keys("Enter")
        failures.expect(term, lambda s: s.grid() == before.grid(),
                        "stop: x closed the window, or Enter did not give the main menu back")
        term.send_keys("Down")  # the menu reads keys again: the highlight moves
        failures.expect(term, lambda s: s.text() == before.text() and main_menu_on(s, 6),
                        "stop: the menu does not take keys after Enter")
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
        term._tmux("set-buffer", "-b", "stoptest", title)
        term._tmux("paste-buffer", "-p", "-d", "-b", "stoptest", "-t", "main")  # bracketed: the program asked
        failures.expect_all(term, [
            (lambda s: s.text_rows()[6][25:55] == title[:30], "paste: the title field shows the paste's start"),
            (lambda s: s.text_rows()[6][55:60].strip() == "", "paste: the paste ran past the field")])
        # What the paste left in the form is on disk: every byte of it came
        # before the Ctrl-Enter (checked below).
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
    listed = lambda s: s.has("[INDEX]") and not s.has("Record will be Added")
    screen = term.wait_screen(lambda s: s.has("Error on disk during write") or listed(s),
                              "the list or the device error window")
    return not listed(screen)


def add_until_device_window(term, typed, most):
    """From the add form, adds records 1, 2, ... until a save opens the
    device error window (True) or `most` records are saved (False)."""
    for n in range(1, most + 1):
        if add_record(term, n, typed):
            return True
        term.send_keys("Insert")
        term.settle("Record will be Added")
    return False


def check_device_window_then_retry(term, failures, name, free_space):
    box = lambda s: box_rows(s, 9, 21, 6, 40)
    failures.expect_all(term, red_box(name, 9, 21, 6, 40) + [
        (lambda s: "No space left on device" in box(s)[1], "%s: the cause" % name),
        (lambda s: box(s)[3].strip("║ ") == "General failure", "%s: the reason" % name),
        (lambda s: box(s)[4].strip("║ ").split() == ["Action:", "Retry", "Abort"], "%s: the choices" % name),
        (lambda s: s.cursor() == (12, 29, True), "%s: the cursor on Retry" % name)])
    # x beeps and the window stays: the r after it retries the write, which
    # now succeeds and brings the list back with the record (check_records);
    # had x closed the window, the record would be missing.
    term.send_keys("x")
    free_space()
    term.send_keys("r")
    term.settle("[INDEX]")
    failures.expect(term, lambda s: not s.has("Error on disk"), "%s: the window stayed after Retry" % name)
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
            shown = add_until_device_window(term, typed, 60)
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
