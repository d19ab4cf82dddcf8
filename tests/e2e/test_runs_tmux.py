#!/usr/bin/env python3
"""How a run starts and ends where the folder is not as usual, in a real
terminal (tmux): a halt whose dump file's name is taken by a FIFO, a
symbolic link or a directory still shows its report and ends; a second
copy on a catalogue in use refuses before its first screen, as the
commands do, and leaves the first copy working; under a file size limit
(ulimit -f) a save that would grow a file past it opens the device error
window, and Abort ends with the terminal given back and the catalogue
whole; --dir and REELKPR_DIR name the catalogue's folder for the screens
and the commands, wherever the program is started; and Ins with a digit
after it in one write opens the add form with the digit typed, as when
the two come apart.

Usage: test_runs_tmux.py path/to/reelkpr
"""

import os
import shlex
import subprocess
import sys

from tmux_harness import DEADLINE, Checks, Terminal, run_program, run_tests
from walks import damage_header
from test_catalogue_tmux import expected_line, read_files
from test_stop_tmux import add_record, add_until_device_window, box_rows, open_add_form, red_box


def make_catalogue(binary, directory):
    """An empty catalogue made by a first run that quits from the menu."""
    with Terminal([binary], cwd=directory) as term:
        term.wait_for_text("Main Menu")
        term.send_keys("Escape")
        term.wait_exit()


def halt_ends(binary, failures, name, directory, reason):
    """Starts the program on the damaged catalogue: the halt report shows,
    any key ends it with 255 and the terminal is given back; stderr names
    the dump and why it could not be written."""
    stty = os.path.join(directory, "stty.txt")
    command = "%s; code=$?; stty -a > %s; (exit $code)" % (shlex.quote(binary), shlex.quote(stty))
    with Terminal(command, cwd=directory) as term:
        term.wait_for_text("ERROR CODE:36 INVALID DATA FILE")
        term.wait_for_text("Press any key to continue")
        term.send_keys("Enter")
        code = term.wait_exit()
        failures.check(code == 255, "%s: exit code %r" % (name, code), term.text())
        after = joined(term)
        failures.check("The report could not be added to %s: %s." % (os.path.join(directory, "REELKPR.DMP"), reason)
                       in after, "%s: the note on the dump" % name, term.text())
    with open(stty) as f:
        modes = f.read().split()
    failures.check("icanon" in modes and "echo" in modes, "%s: the terminal is not given back" % name)


def test_dump_name_taken(binary, failures, directory):
    make_catalogue(binary, directory)
    damage_header(directory)
    dump = os.path.join(directory, "REELKPR.DMP")
    elsewhere = os.path.join(directory, "elsewhere.txt")
    cases = [
        ("a FIFO", lambda: os.mkfifo(dump), "it is a FIFO, not a regular file"),
        ("a symbolic link", lambda: os.symlink(elsewhere, dump),
         "it is a symbolic link, which the dump does not follow"),
        ("a directory", lambda: os.mkdir(dump), "it is a directory"),
    ]
    for name, make, reason in cases:
        make()
        halt_ends(binary, failures, "dump as %s" % name, directory, reason)
        failures.check(not os.path.exists(elsewhere), "dump as %s: the link was followed" % name)
        if os.path.isdir(dump) and not os.path.islink(dump):
            os.rmdir(dump)
        else:
            os.unlink(dump)


def joined(term):
    """The pane's text as one line, the rows run together (lines wrap)."""
    return " ".join("".join(row.ljust(term.width) for row in term.text_rows()).split())


def test_second_copy(binary, failures, directory):
    with Terminal([binary], cwd=directory) as first:
        first.wait_for_text("Main Menu")
        sentence = ("reelkpr: the catalogue in %s is open in another ReelKeeperMax (%s is locked); "
                    "nothing was read or written" % (directory, os.path.join(directory, "VIDEO.DAT")))
        written = os.path.join(directory, "second.out")
        # The second copy starts once the pane's output is recorded.
        with Terminal("read go; %s" % shlex.quote(binary), cwd=directory) as second:
            second.record_output(written)
            second.send_keys("Enter")
            code = second.wait_exit()
            failures.check(code == 255, "second copy: exit code %r" % code, second.text())
            failures.check(sentence in joined(second), "second copy: the refusal", second.text())
        with open(written, "rb") as f:
            output = f.read()
        failures.check(b"\x1b[?1049h" not in output and b"\x1b" not in output.split(b"reelkpr:")[0],
                       "second copy: the terminal was taken before the refusal: %r" % output[:200])
        command = run_program(binary, ["--export", "-"], directory, text=True)
        failures.check(command.returncode != 0 and sentence in command.stderr,
                       "second copy: the command's words differ: %r" % command.stderr)
        first.send_keys("Enter")  # the first copy goes on: the display tables menu
        first.wait_for_text("Display Video Database By:")
        first.send_keys("Escape")
        first.wait_for_text("Main Menu")
        first.send_keys("Escape")
        failures.check(first.wait_exit() == 0, "second copy: the first copy's exit", first.text())


def test_file_size_limit(binary, failures, directory):
    make_catalogue(binary, directory)  # its files made in full, without the limit
    stty = os.path.join(directory, "stty.txt")
    # 2 blocks of sh's ulimit: 1 KiB, past which the first save must write.
    command = "(ulimit -f 2; exec %s); code=$?; stty -a > %s; (exit $code)" % (shlex.quote(binary), shlex.quote(stty))
    typed = []
    with Terminal(command, cwd=directory) as term:
        open_add_form(term)
        shown = add_until_device_window(term, typed, 5)
        failures.check(shown, "file size limit: no device error window after %d records" % len(typed), term.text())
        if not shown:
            return
        box = lambda s: box_rows(s, 9, 21, 6, 40)
        screen = failures.expect_all(term, red_box("file size limit", 9, 21, 6, 40) + [
            (lambda s: box(s)[1].strip("║ ").endswith(": File too large"), "file size limit: the cause"),
            (lambda s: box(s)[3].strip("║ ") == "General failure", "file size limit: the reason")])
        if screen is not None:
            name = box(screen)[1].strip("║ ").split(":")[0]
            failures.check(os.path.exists(os.path.join(directory, name)),
                           "file size limit: the window names %r, no file of the catalogue" % name, screen.text())
        term.send_keys("a")
        code = term.wait_exit()
        failures.check(code == 255, "file size limit: exit code after Abort %r" % code, term.text())
        failures.check("The program ended at Abort; the change may be completed when the catalogue is next opened."
                       in joined(term), "file size limit: the message after Abort", term.text())
    with open(stty) as f:
        modes = f.read().split()
    failures.check("icanon" in modes and "echo" in modes, "file size limit: the terminal is not given back")
    # Without the limit the catalogue opens, with every video saved before
    # the failing one; the failing one is there whole or not at all.
    with Terminal([binary], cwd=directory) as term:
        term.wait_for_text("Main Menu")
        term.send_keys("Escape")
        failures.check(term.wait_exit() == 0, "file size limit: the next start", term.text())
    result, lines = read_files(binary, directory)
    failures.check(result.returncode == 0, "file size limit: the file check failed:\n" + result.stdout[-2000:])
    saved = sorted(expected_line(v) for v in typed[:-1])
    failures.check(sorted(lines) in (saved, sorted(saved + [expected_line(typed[-1])])),
                   "file size limit: the records on disk %r, typed %r" % (lines, [v["title"] for v in typed]))


def test_catalogue_folder(binary, failures, directory):
    started_in = os.path.join(directory, "started here")
    catalogue = os.path.join(directory, "Home videos")
    os.mkdir(started_in)
    os.mkdir(catalogue)
    typed = []
    with Terminal([binary, "--dir", "../Home videos"], cwd=started_in) as term:
        open_add_form(term)  # a new catalogue: the add form at once
        failures.check(not add_record(term, 7, typed), "--dir: the save failed", term.text())
        term.send_keys("Escape")
        term.settle("Display Video Database By:")
        term.send_keys("Escape")
        term.settle("Main Menu")
        term.send_keys("Escape")
        failures.check(term.wait_exit() == 0, "--dir: exit code", term.text())
    failures.check(os.listdir(started_in) == [], "--dir: files where it was started: %r" % os.listdir(started_in))
    failures.check(os.path.exists(os.path.join(catalogue, "VIDEO.DAT")), "--dir: no VIDEO.DAT in the folder")
    # The same catalogue through the setting, from the folder it was started in.
    with Terminal([binary], cwd=started_in, env={"REELKPR_DIR": catalogue}) as term:
        term.settle("Main Menu")
        term.send_keys("Enter")
        term.settle("Display Video Database By:")
        term.send_keys("Enter")
        term.wait_for_text(typed[0]["title"])
        term.send_keys("Escape")
        term.settle("Display Video Database By:")
        term.send_keys("Escape")
        term.settle("Main Menu")
        term.send_keys("Escape")
        failures.check(term.wait_exit() == 0, "REELKPR_DIR: exit code", term.text())
    failures.check(os.listdir(started_in) == [], "REELKPR_DIR: files where it was started")
    # Every command: --dir before or after it, or the setting.
    env = dict(os.environ, REELKPR_DIR=catalogue)
    for name, args, environment in (("--dir before", ["--dir", catalogue, "--export", "-"], None),
                                    ("--dir after", ["--export", "-", "--dir", catalogue], None),
                                    ("REELKPR_DIR", ["--export", "-"], env)):
        result = subprocess.run([binary] + args, cwd=started_in, capture_output=True, text=True, env=environment,
                                stdin=subprocess.DEVNULL, timeout=DEADLINE)
        failures.check(result.returncode == 0 and typed[0]["title"] in result.stdout,
                       "%s: the export %d %r" % (name, result.returncode, result.stdout + result.stderr))
    check = subprocess.run([binary, "--check"], cwd=started_in, capture_output=True, text=True, env=env,
                           stdin=subprocess.DEVNULL, timeout=DEADLINE)
    failures.check(check.returncode == 0 and catalogue in check.stdout,
                   "REELKPR_DIR: --check %d %r" % (check.returncode, check.stdout + check.stderr))
    failures.check(os.listdir(started_in) == [], "commands: files where they were started")
    # A folder that is not there: refused, nothing made.
    with Terminal([binary, "--dir", "Tapes"], cwd=started_in) as term:
        code = term.wait_exit()
        failures.check(code == 2 and "reelkpr: the catalogue's folder (--dir Tapes) cannot be used: "
                       "No such file or directory" in joined(term), "--dir missing: %r" % code, term.text())
    failures.check(os.listdir(started_in) == [], "--dir missing: files made")


def test_key_and_character_in_one_read(binary, failures, directory):
    typed = []
    with Terminal([binary], cwd=directory) as term:
        open_add_form(term)
        failures.check(not add_record(term, 1, typed), "one read: the first save failed", term.text())
        for name, send in (("one write", lambda: term.send_hex("1b 5b 32 7e 37")),
                           ("two writes", lambda: (term.send_hex("1b 5b 32 7e"), term.send_text("7")))):
            term.settle("[INDEX]", gone="Record will be Added")
            send()
            failures.expect_all(term, [
                (lambda s: s.has("Record will be Added"), "%s: Ins did not open the add form" % name),
                (lambda s: s.text_rows()[5][25:29] == "7000", "%s: the 7 is not in the index number" % name)])
            failures.check(not term.screen().text_rows()[21].strip("║ ").endswith("7"),
                           "%s: the 7 went to the search" % name, term.text())
            term.send_keys("C-]")  # leave the form unwritten
        term.settle("[INDEX]", gone="Record will be Added")
        term.send_keys("Escape")
        term.settle("Display Video Database By:")
        term.send_keys("Escape")
        term.settle("Main Menu")
        term.send_keys("Escape")
        failures.check(term.wait_exit() == 0, "one read: exit code", term.text())


def main():
    run_tests(os.path.abspath(sys.argv[1]), Checks(), (test_dump_name_taken, test_second_copy, test_file_size_limit,
               test_catalogue_folder, test_key_and_character_in_one_read), prefix="rkruns")


if __name__ == "__main__":
    main()
