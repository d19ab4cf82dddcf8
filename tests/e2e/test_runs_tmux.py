#!/usr/bin/env python3
"""How a run starts and ends where the folder is not as usual, in a real
terminal (tmux): a halt whose dump file's name is taken by a FIFO, a
symbolic link or a directory still shows its report and ends; a second
copy on a catalogue in use refuses before its first screen, as the
commands do, and leaves the first copy working.

Usage: test_runs_tmux.py path/to/reelkpr
"""

import os
import shlex
import sys

from tmux_harness import Checks, Terminal, run_program, run_tests


def make_catalogue(binary, directory):
    """An empty catalogue made by a first run that quits from the menu."""
    with Terminal([binary], cwd=directory) as term:
        term.wait_for_text("Main Menu")
        term.send_keys("Escape")
        term.wait_exit()


def damage_header(directory):
    """VIDEO.DAT's header no longer matches its checksum: the next start halts."""
    path = os.path.join(directory, "VIDEO.DAT")
    with open(path, "r+b") as f:
        f.seek(40)
        byte = f.read(1)
        f.seek(40)
        f.write(bytes([byte[0] ^ 0x55]))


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
        with Terminal([binary], cwd=directory) as second:
            code = second.wait_exit()
            failures.check(code == 255, "second copy: exit code %r" % code, second.text())
            failures.check(sentence in joined(second), "second copy: the refusal", second.text())
            failures.check("Main Menu" not in second.text(), "second copy: a screen was left", second.text())
        command = run_program(binary, ["--export", "-"], directory, text=True)
        failures.check(command.returncode != 0 and sentence in command.stderr,
                       "second copy: the command's words differ: %r" % command.stderr)
        first.send_keys("Enter")  # the first copy goes on: the display tables menu
        first.wait_for_text("Display Video Database By:")
        first.send_keys("Escape")
        first.wait_for_text("Main Menu")
        first.send_keys("Escape")
        failures.check(first.wait_exit() == 0, "second copy: the first copy's exit", first.text())


def main():
    run_tests(os.path.abspath(sys.argv[1]), Checks(), (test_dump_name_taken, test_second_copy), prefix="rkruns")


if __name__ == "__main__":
    main()
