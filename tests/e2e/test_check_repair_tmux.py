#!/usr/bin/env python3
"""--check and --repair as a user meets them: a catalogue made by the
program itself in a real terminal, a key file lost, the check naming it,
the repair mending it with a backup, the program starting again; while the
program runs, both commands are refused by its lock and write nothing; on a
terminal the check draws its progress on standard error and clears it.

Usage: test_check_repair_tmux.py path/to/reelkpr
"""

import os
import sys
import tempfile

from tmux_harness import Checks, Terminal, file_contents, run_program


def main():
    binary = os.path.abspath(sys.argv[1])
    checks = Checks()
    check = checks.check

    with tempfile.TemporaryDirectory() as directory:
        directory = os.path.realpath(directory)
        # The first run makes the files; Esc on the main menu ends it.
        with Terminal([binary], cwd=directory) as term:
            term.wait_for_text("Main Menu")
            term.send_keys("Escape")
            check(term.wait_exit() == 0, "first run: exit code")

        result = run_program(binary, ["--check"], directory, text=True)
        check(result.returncode == 0 and "No problems found." in result.stdout,
              "sound files: %d %r %r" % (result.returncode, result.stdout, result.stderr))

        # While the program runs, neither command gets the files.
        with Terminal([binary], cwd=directory) as term:
            term.wait_for_text("Main Menu")
            before = file_contents(directory)
            for command in ("--check", "--repair"):
                result = run_program(binary, [command, directory], "/", text=True)
                check(result.returncode == 2, "%s while running: exit code %d" % (command, result.returncode))
                check("is in use by another program" in result.stderr,
                      "%s while running: %r" % (command, result.stderr))
            check(file_contents(directory) == before, "a refused command wrote")
            check(len(os.listdir(directory)) == len(before), "a refused command made a backup")
            term.send_keys("Escape")
            term.wait_exit()

        os.remove(os.path.join(directory, "VIDEO.K02"))
        result = run_program(binary, ["--check", directory], "/", text=True)
        check(result.returncode == 1, "lost key file: check exit code %d" % result.returncode)
        check("VIDEO.K02 (the BYTITLE order) is missing" in result.stdout, "lost key file: %r" % result.stdout)
        check("Run reelkpr --repair %s to mend them." % directory in result.stdout,
              "lost key file: no pointer to the repair: %r" % result.stdout)

        # The check on a terminal: the progress line is drawn on stderr and
        # cleared, so the report ends the screen without it.
        with Terminal(["sh", "-c", "%s --check; echo EXIT=$?" % binary], cwd=directory) as term:
            screen = term.wait_for_text("EXIT=1").text()
            check("checking " not in screen, "the progress line was left on the terminal: %s" % screen)

        result = run_program(binary, ["--repair"], directory, text=True)
        check(result.returncode == 0, "repair: exit code %d: %r %r" % (result.returncode, result.stdout,
                                                                       result.stderr))
        backups = [n for n in os.listdir(directory) if n.startswith("REPAIR-BACKUP-")]
        check(len(backups) == 1, "repair: backup folders %r" % backups)
        check("changed VIDEO.K02: rebuilt" in result.stdout, "repair: %r" % result.stdout)
        check("Done: a check of the files finds no problems now." in result.stdout, "repair: %r" % result.stdout)
        result = run_program(binary, ["--check"], directory, text=True)
        check(result.returncode == 0, "after the repair: %r" % result.stdout)

        with Terminal([binary], cwd=directory) as term:
            term.wait_for_text("Main Menu")
            term.send_keys("Escape")
            check(term.wait_exit() == 0, "the start after the repair")

    checks.finish()


if __name__ == "__main__":
    main()
